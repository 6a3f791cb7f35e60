#pragma once
// Enumerations whose cases carry values (the method, result and outcome catalogues): one JSON object
// whose only counted key is the case name, holding an object of the case's values, "_0" for an
// unlabelled one.
//
// Each case is a type with `static constexpr std::string_view caseName` and a field table. An
// enumeration is a type holding `Value value`, a std::variant of its cases, and naming itself in
// `static constexpr std::string_view typeName`; it is then coded by CaseCoder. Reading counts only the keys that are
// case names (exactly, case-sensitively) and fails with a type mismatch "Invalid number of keys
// found, expected one." unless there is exactly one.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "BMCoding/Coder.h"

namespace tidora {

// A string usable as a template argument: the name of a case.
template <std::size_t N>
struct CaseName {
    char text[N]{};
    constexpr CaseName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A case without values: written as {"<name>":{}}; any keys inside are ignored when read.
template <CaseName Name>
struct NoValues {
    static constexpr std::string_view caseName = Name.view();
    friend bool operator==(const NoValues&, const NoValues&) = default;
    static constexpr auto codingFields() { return FieldList{}; }
};

// A case carrying one unlabelled value, written under "_0".
template <CaseName Name, class T>
struct UnlabelledCase {
    static constexpr std::string_view caseName = Name.view();
    T value{};
    friend bool operator==(const UnlabelledCase&, const UnlabelledCase&) = default;
    static constexpr auto codingFields() { return FieldList{field("_0", &UnlabelledCase::value)}; }
};

template <class Variant>
struct CaseCoder;

template <class... Cases>
struct CaseCoder<std::variant<Cases...>> {
    using Variant = std::variant<Cases...>;
    static constexpr std::array<std::string_view, sizeof...(Cases)> names{Cases::caseName...};

    static Json encode(const Variant& value, EncodeContext& context) {
        return std::visit(
            [&](const auto& chosen) {
                using Case = std::decay_t<decltype(chosen)>;
                Json::Object object;
                object.emplace(Case::caseName, Coder<Case>::encode(chosen, context));
                return Json(std::move(object));
            },
            value);
    }

    // Reads the case into `value`, which the caller has default-constructed. The case is built in
    // place: assigning a whole variant would compile one more table over every alternative.
    static void decodeInto(Variant& value, const Json& json, DecodeContext& context,
                           std::string_view typeName) {
        if (!json.isObject()) context.typeMismatch("an object for " + std::string(typeName), json);
        std::size_t found = names.size();
        std::size_t count = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (json.find(names[i]) != nullptr) {
                found = i;
                ++count;
            }
        }
        if (count != 1) {
            context.fail(CodingError::Kind::typeMismatch,
                         "Invalid number of keys found, expected one.");
        }
        context.path().pushKey(names[found]);
        using Decoder = void (*)(Variant&, const Json&, DecodeContext&);
        static constexpr Decoder decoders[] = {&decodeCase<Cases>...};
        decoders[found](value, *json.find(names[found]), context);
        context.path().pop();
    }

private:
    template <class Case>
    static void decodeCase(Variant& value, const Json& json, DecodeContext& context) {
        value.template emplace<Case>(Coder<Case>::decode(json, context));
    }
};

// Whether `Case` is one of the variant's alternatives, told without the overload resolution
// that std::is_constructible would run over every alternative.
template <class Case, class Variant>
inline constexpr bool isCaseOf = false;
template <class Case, class... Cases>
inline constexpr bool isCaseOf<Case, std::variant<Cases...>> = (std::is_same_v<Case, Cases> || ...);

template <class T>
concept CaseEnumeration = requires(const T& t) {
    T::typeName;
    CaseCoder<typename T::Value>::names;
    t.value;
};

// The coding of a case enumeration, defined out of the class as RecordCoder is, so that a
// catalogue is coded in one source file (`extern template struct EnumerationCoder<Catalogue>;`).
template <class T>
struct EnumerationCoder {
    static Json encode(const T& enumeration, EncodeContext& context);
    static T decode(const Json& json, DecodeContext& context);
};

template <class T>
Json EnumerationCoder<T>::encode(const T& enumeration, EncodeContext& context) {
    return CaseCoder<typename T::Value>::encode(enumeration.value, context);
}

template <class T>
T EnumerationCoder<T>::decode(const Json& json, DecodeContext& context) {
    T enumeration;
    CaseCoder<typename T::Value>::decodeInto(enumeration.value, json, context, T::typeName);
    return enumeration;
}

template <CaseEnumeration T>
struct Coder<T> : EnumerationCoder<T> {};

// The JSON key of the case a variant holds.
template <class... Cases>
std::string_view caseNameOf(const std::variant<Cases...>& value) {
    return CaseCoder<std::variant<Cases...>>::names[value.index()];
}

}  // namespace tidora
