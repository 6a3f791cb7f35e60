/*
 * Compiles the BMMethod encoder once, for the extern declaration in BMMethod.h.
 */
#include "BMProtocol/BMMethod.h"

namespace tidora {

template Json EnumerationCoder<BMMethod>::encode(const BMMethod&, EncodeContext&);

}  // namespace tidora
