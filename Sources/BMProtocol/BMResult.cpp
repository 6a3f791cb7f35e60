#include "BMProtocol/BMResult.h"

#include <utility>

#include "BMProtocol/MoveInPlace.h"

// As with BMMethod, each dear special member of the variant has a file of its own: moving and
// destroying here, copying in BMResultCopy.cpp, the coding in BMResultEncode.cpp and
// BMResultDecode.cpp (its cases in BMResultCases*.cpp); assignments reuse the constructors.

namespace tidora {

BMResult::BMResult(BMResult&&) noexcept = default;
BMResult::~BMResult() = default;

BMResult& BMResult::operator=(BMResult&& other) noexcept {
    moveInPlace(value, std::move(other.value));
    return *this;
}

}  // namespace tidora
