/*
 * Compiles the RecordCoders of CleaningRule and ScanOptions once, for the extern declarations in
 * CleaningRule.h.
 */
#include "BMProtocol/CleaningRule.h"

namespace tidora {

template struct RecordCoder<CleaningRule>;
template struct RecordCoder<ScanOptions>;

}  // namespace tidora
