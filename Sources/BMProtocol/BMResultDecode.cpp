/*
 * Compiles EnumerationCoder<BMResult>::decode once, for the extern declaration in BMResult.h.
 */
#include "BMProtocol/BMResult.h"

namespace tidora {

template BMResult EnumerationCoder<BMResult>::decode(const Json&, DecodeContext&);

}  // namespace tidora
