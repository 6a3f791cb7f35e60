/*
 * Compiles RecordCoder<CleanRequest> once, for the extern declaration in CleanRequest.h.
 */
#include "BMProtocol/CleanRequest.h"

namespace tidora {

template struct RecordCoder<CleanRequest>;

}  // namespace tidora
