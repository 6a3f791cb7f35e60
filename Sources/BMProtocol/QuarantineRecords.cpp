/*
 * Emits the coders for the clean progress, purge and quarantine records once, for the extern
 * declarations in the header.
 */
#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

template struct RecordCoder<CleanProgress>;
template struct RecordCoder<PurgeStatus>;
template struct RecordCoder<QuarantineReference>;
template struct RecordCoder<QuarantinedItem>;

}  // namespace tidora
