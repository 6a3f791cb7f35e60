/*
 * Compiles BMMethod's defaulted equality: same alternative held, equal fields.
 */
#include "BMProtocol/BMMethod.h"

namespace tidora {

bool operator==(const BMMethod&, const BMMethod&) = default;

}  // namespace tidora
