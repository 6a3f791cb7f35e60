#pragma once
// Enumerations with text raw values, the form every enumeration of the protocol takes.
//
// A definition names the cases and their raw values in declaration order:
//
//     struct CleanTierCases {
//         enum Value : int { safe, review };
//         static constexpr std::array<std::string_view, 2> raws{"safe", "review"};
//         static constexpr std::string_view typeName = "CleanTier";
//     };
//     using CleanTier = RawEnum<CleanTierCases>;
//
// `CleanTier::safe` then names a case, a value converts to its case for `switch`, `raw()` gives the
// text and `fromRaw` reads it back exactly (letter case included). Cases compare by declaration
// order. A default-constructed value is the first case. The raw-value table is checked against the
// enumeration when the type is instantiated: every case has a raw value and every raw value a case
// (the enumeration needs its underlying type written, ": int", for the check to probe past it).

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

namespace tidora {

namespace RawEnumCheck {

// Whether V is one of its enumeration's named cases: GCC and Clang spell a named value by its name
// in a function's signature, and any other value as a cast, "(Enum)2".
template <auto V>
constexpr bool isNamed() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::size_t at = signature.find("V = ");
    return at != std::string_view::npos && signature[at + 4] != '(';
}

// The values 0 to count - 1 are all named cases, and count is none: the table covers the
// enumeration exactly, when its cases take the values 0, 1, 2, ... in order.
template <class Value, std::size_t... I>
constexpr bool coversExactly(std::index_sequence<I...>) {
    return (isNamed<static_cast<Value>(I)>() && ...) &&
           !isNamed<static_cast<Value>(sizeof...(I))>();
}

}  // namespace RawEnumCheck

template <class Cases>
class RawEnum : public Cases {
public:
    using Value = typename Cases::Value;
    static constexpr std::size_t caseCount = Cases::raws.size();
    static_assert(RawEnumCheck::coversExactly<Value>(std::make_index_sequence<caseCount>()),
                  "the raw values must name every case of the enumeration, one each, in order");

    constexpr RawEnum() = default;
    constexpr RawEnum(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    constexpr std::string_view raw() const {
        return Cases::raws[static_cast<std::size_t>(m_value)];
    }
    constexpr std::size_t index() const { return static_cast<std::size_t>(m_value); }

    static constexpr std::optional<RawEnum> fromRaw(std::string_view text) {
        for (std::size_t i = 0; i < caseCount; ++i) {
            if (Cases::raws[i] == text) return RawEnum(static_cast<Value>(i));
        }
        return std::nullopt;
    }

    static constexpr std::array<RawEnum, caseCount> allCases() {
        std::array<RawEnum, caseCount> all{};
        for (std::size_t i = 0; i < caseCount; ++i) all[i] = RawEnum(static_cast<Value>(i));
        return all;
    }

    friend std::ostream& operator<<(std::ostream& out, RawEnum value) { return out << value.raw(); }

private:
    Value m_value = static_cast<Value>(0);
};

template <class T>
struct IsRawEnum : std::false_type {};
template <class Cases>
struct IsRawEnum<RawEnum<Cases>> : std::true_type {};

}  // namespace tidora

template <class Cases>
struct std::hash<tidora::RawEnum<Cases>> {
    std::size_t operator()(tidora::RawEnum<Cases> value) const noexcept { return value.index(); }
};
