#include "BMProtocol/BMResult.h"

#include <memory>
#include <type_traits>
#include <utility>

// As with BMMethod, each dear special member of the variant has a file of its own: moving and
// destroying here, copying in BMResultCopy.cpp, the coding in BMResultEncode.cpp and
// BMResultDecode.cpp (its cases in BMResultCases*.cpp); assignments reuse the constructors.

namespace tidora {

BMResult::BMResult(BMResult&&) noexcept = default;
BMResult::~BMResult() = default;

static_assert(std::is_nothrow_move_constructible_v<decltype(BMResult::value)>,
              "the move assignment below rebuilds the value in place");

BMResult& BMResult::operator=(BMResult&& other) noexcept {
    // Moving every alternative cannot throw, so the value is never left empty.
    if (this != &other) {
        std::destroy_at(&value);
        std::construct_at(&value, std::move(other.value));
    }
    return *this;
}

}  // namespace tidora
