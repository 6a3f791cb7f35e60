/*
 * Explicitly instantiates the RecordCoders of eleven BMResult cases, from verdicts and plans to
 * quarantine and clean progress. BMResultCasesService.cpp holds the other fifteen, and each case
 * belongs in exactly one of the two files.
 */
#include "BMProtocol/BMResult.h"

namespace tidora {

template struct RecordCoder<BMResult::PathVerdict>;
template struct RecordCoder<BMResult::Rules>;
template struct RecordCoder<BMResult::Plan>;
template struct RecordCoder<BMResult::Operation>;
template struct RecordCoder<BMResult::History>;
template struct RecordCoder<BMResult::Apps>;
template struct RecordCoder<BMResult::Usage>;
template struct RecordCoder<BMResult::ScanProgress>;
template struct RecordCoder<BMResult::Quarantine>;
template struct RecordCoder<BMResult::PurgeStatus>;
template struct RecordCoder<BMResult::CleanProgress>;

}  // namespace tidora
