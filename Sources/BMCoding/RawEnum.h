#pragma once
// Enumerations with text raw values, the form every enumeration of the protocol takes.
//
// A definition names the cases and their raw values in declaration order:
//
//     struct CleanTierCases {
//         enum Value { safe, review };
//         static constexpr std::array<std::string_view, 2> raws{"safe", "review"};
//         static constexpr std::string_view typeName = "CleanTier";
//     };
//     using CleanTier = RawEnum<CleanTierCases>;
//
// `CleanTier::safe` then names a case, a value converts to its case for `switch`, `raw()` gives the
// text and `fromRaw` reads it back exactly (letter case included). Cases compare by declaration
// order. A default-constructed value is the first case.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

namespace tidora {

template <class Cases>
class RawEnum : public Cases {
public:
    using Value = typename Cases::Value;
    static constexpr std::size_t caseCount = Cases::raws.size();

    constexpr RawEnum() = default;
    constexpr RawEnum(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    constexpr std::string_view raw() const { return Cases::raws[static_cast<std::size_t>(m_value)]; }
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
