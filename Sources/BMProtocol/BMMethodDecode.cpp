/*
 * Compiles the BMMethod decoder once, for the extern declaration in BMMethod.h.
 */
#include "BMProtocol/BMMethod.h"

namespace tidora {

template BMMethod EnumerationCoder<BMMethod>::decode(const Json&, DecodeContext&);

}  // namespace tidora
