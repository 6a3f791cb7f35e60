#include "BMProtocol/BMMethod.h"

#include <utility>

#include "BMProtocol/MoveInPlace.h"

// The special members of a variant of 46 records are dear to compile (each one a visitation
// table over every alternative), so each lives in a file of its own: moving and destroying here,
// copying in BMMethodCopy.cpp, comparing in BMMethodEquality.cpp, the coding in BMMethodEncode.cpp
// and BMMethodDecode.cpp. Assignments reuse the constructors instead of the variant's own
// assignments, which would be two more such tables.

namespace tidora {

BMMethod::BMMethod(BMMethod&&) noexcept = default;
BMMethod::~BMMethod() = default;

BMMethod& BMMethod::operator=(BMMethod&& other) noexcept {
    moveInPlace(value, std::move(other.value));
    return *this;
}

}  // namespace tidora
