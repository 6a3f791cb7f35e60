#include "BMProtocol/BMMethod.h"

#include <memory>
#include <type_traits>
#include <utility>

// The special members of a variant of 46 records are dear to compile (each one a visitation
// table over every alternative), so each lives in a file of its own: moving and destroying here,
// copying in BMMethodCopy.cpp, comparing in BMMethodEquality.cpp, the coding in BMMethodEncode.cpp
// and BMMethodDecode.cpp. Assignments reuse the constructors instead of the variant's own
// assignments, which would be two more such tables.

namespace tidora {

BMMethod::BMMethod(BMMethod&&) noexcept = default;
BMMethod::~BMMethod() = default;

static_assert(std::is_nothrow_move_constructible_v<decltype(BMMethod::value)>,
              "the move assignment below rebuilds the value in place");

BMMethod& BMMethod::operator=(BMMethod&& other) noexcept {
    // Moving every alternative cannot throw, so the value is never left empty.
    if (this != &other) {
        std::destroy_at(&value);
        std::construct_at(&value, std::move(other.value));
    }
    return *this;
}

}  // namespace tidora
