/*
 * Emits the ScanProgress coder once, for the extern declaration in the header.
 */
#include "BMProtocol/ScanProgress.h"

namespace tidora {

template struct RecordCoder<ScanProgress>;

}  // namespace tidora
