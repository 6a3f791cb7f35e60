#include "BMProtocol/BMMethod.h"

namespace tidora {

BMMethod::BMMethod(const BMMethod&) = default;

BMMethod& BMMethod::operator=(const BMMethod& other) {
    // Copy first, so that a failed copy leaves this method as it was.
    return *this = BMMethod(other);
}

}  // namespace tidora
