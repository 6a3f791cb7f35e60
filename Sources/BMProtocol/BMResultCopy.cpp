#include "BMProtocol/BMResult.h"

namespace tidora {

BMResult::BMResult(const BMResult&) = default;

BMResult& BMResult::operator=(const BMResult& other) {
    // Copy first, so that a failed copy leaves this result as it was.
    return *this = BMResult(other);
}

}  // namespace tidora
