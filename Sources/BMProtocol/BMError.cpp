/*
 * Compiles BMError's record coder once, for the extern declaration in BMError.h.
 */
#include "BMProtocol/BMError.h"

namespace tidora {

template struct RecordCoder<BMError>;

}  // namespace tidora
