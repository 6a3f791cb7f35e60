/*
 * Compiles EnumerationCoder<BMResult>::encode once, for the extern declaration in BMResult.h.
 */
#include "BMProtocol/BMResult.h"

namespace tidora {

template Json EnumerationCoder<BMResult>::encode(const BMResult&, EncodeContext&);

}  // namespace tidora
