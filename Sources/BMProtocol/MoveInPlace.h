#pragma once
// Move assignment of a catalogue's variant (BMMethod, BMResult) built from its move constructor.

#include <memory>
#include <type_traits>
#include <utility>

namespace tidora {

// Destroys `target` and moves `source` into its place. Every alternative moves without throwing,
// so the value is never left empty; the variant's own move assignment would compile one more
// visitation table over every alternative.
template <class Variant>
void moveInPlace(Variant& target, Variant&& source) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<Variant>,
                  "the value is rebuilt in place, so moving it must not throw");
    if (&target == &source) return;
    std::destroy_at(&target);
    std::construct_at(&target, std::move(source));
}

}  // namespace tidora
