#pragma once
// The field-table codec: how each kind of value becomes a Json value and back.
//
// A record declares its fields once, in declaration order, and gets both directions:
//
//     struct ClientInfo {
//         ClientKind kind; std::string name; std::string version;
//         static constexpr auto codingFields() {
//             return FieldList{field("kind", &ClientInfo::kind), field("name", &ClientInfo::name),
//                              field("version", &ClientInfo::version)};
//         }
//     };
//
// Fields are read in declaration order and the first value that does not fit fails the whole
// document with a CodingError naming its path. An std::optional field is left out when absent and
// reads a missing member or null as absent; every other field is required, unless declared with
// `fieldWithDefault`, which keeps the member's default initialiser when the member is missing or
// null. Members a record does not declare are ignored. A record that contains itself declares
// `static constexpr std::size_t maxCodingDepth`, the deepest coding path at which it may appear.
// Types with their own JSON shape (the method and result catalogues) specialise Coder<T>.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "BMCoding/CodingError.h"
#include "BMCoding/Date.h"
#include "BMCoding/Json.h"
#include "BMCoding/RawEnum.h"
#include "BMCoding/UUID.h"

namespace tidora {

// How dates are written: the wire form, or the number form of the history database's settings.
enum class DateForm { iso8601, secondsSinceReferenceDate };

struct EncodeContext {
    DateForm dates = DateForm::iso8601;
};

class DecodeContext {
public:
    explicit DecodeContext(DateForm dates = DateForm::iso8601) : m_dates(dates) {}

    DateForm dates() const { return m_dates; }
    CodingPath& path() { return m_path; }

    [[noreturn]] void fail(CodingError::Kind kind, const std::string& description) const {
        throw CodingError(kind, m_path.text(), description);
    }
    [[noreturn]] void typeMismatch(std::string_view expected, const Json& found) const {
        fail(CodingError::Kind::typeMismatch, "Expected " + std::string(expected) + " but found " +
                                                  std::string(Json::describe(found.type())) + ".");
    }

private:
    DateForm m_dates;
    CodingPath m_path;
};

template <class T>
struct Coder;  // specialised below for each kind of value

// ---- field tables -------------------------------------------------------------------------

enum class WhenMissing { fail, keepDefault };

template <class Owner, class Member>
struct Field {
    std::string_view key;
    Member Owner::*member;
    WhenMissing whenMissing;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
    return {key, member, WhenMissing::fail};
}

template <class Owner, class Member>
constexpr Field<Owner, Member> fieldWithDefault(std::string_view key, Member Owner::*member) {
    return {key, member, WhenMissing::keepDefault};
}

// The fields of a record, in order. A small struct rather than a std::tuple: every file that
// includes a record header deduces the type of its field list, and std::tuple's constructors make
// that deduction cost far more compile time than the record itself.
template <std::size_t Index, class F>
struct FieldSlot {
    F field;
};

template <class Indices, class... Fs>
struct FieldSlots;

template <std::size_t... Indices, class... Fs>
struct FieldSlots<std::index_sequence<Indices...>, Fs...> : FieldSlot<Indices, Fs>... {
    constexpr explicit FieldSlots(Fs... fields) : FieldSlot<Indices, Fs>{fields}... {}

    // Calls `visit` with each field, in declaration order.
    template <class Visit>
    constexpr void forEach(Visit&& visit) const {
        (visit(static_cast<const FieldSlot<Indices, Fs>&>(*this).field), ...);
    }
};

template <class... Fs>
struct FieldList : FieldSlots<std::index_sequence_for<Fs...>, Fs...> {
    using FieldSlots<std::index_sequence_for<Fs...>, Fs...>::FieldSlots;
};

template <class... Fs>
FieldList(Fs...) -> FieldList<Fs...>;

template <class T>
concept CodableRecord = requires {
    T::codingFields();
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---- scalars ------------------------------------------------------------------------------

template <>
struct Coder<bool> {
    static Json encode(bool value, EncodeContext&) { return Json(value); }
    static bool decode(const Json& json, DecodeContext& context) {
        if (json.type() != Json::Type::boolean) context.typeMismatch("a boolean", json);
        return json.boolean();
    }
};

template <class I>
requires(std::same_as<I, std::int64_t> || std::same_as<I, std::int32_t>) struct Coder<I> {
    static Json encode(I value, EncodeContext&) { return Json(static_cast<std::int64_t>(value)); }
    static I decode(const Json& json, DecodeContext& context) {
        constexpr auto lo = std::numeric_limits<I>::min();
        constexpr auto hi = std::numeric_limits<I>::max();
        switch (json.type()) {
        case Json::Type::integer:
            if (json.integer() >= lo && json.integer() <= hi) return static_cast<I>(json.integer());
            break;
        case Json::Type::floating: {
            // 10.0 is the integer 10; 10.5 is not, and neither is a number beyond 2^53, where a
            // double no longer tells neighbouring integers apart.
            constexpr double exact = 9007199254740992.0;
            const double d = json.floating();
            if (std::trunc(d) == d && d >= static_cast<double>(lo) &&
                d <= static_cast<double>(hi) && std::fabs(d) <= exact) {
                return static_cast<I>(d);
            }
            break;
        }
        case Json::Type::unsignedInteger: break;
        default: context.typeMismatch("a number", json);
        }
        context.fail(CodingError::Kind::corruptData,
                     "The number does not fit in an integer field.");
    }
};

template <>
struct Coder<double> {
    static Json encode(double value, EncodeContext&) { return Json(value); }
    static double decode(const Json& json, DecodeContext& context) {
        switch (json.type()) {
        case Json::Type::integer: return static_cast<double>(json.integer());
        case Json::Type::unsignedInteger: return static_cast<double>(json.unsignedInteger());
        case Json::Type::floating: return json.floating();
        default: context.typeMismatch("a number", json);
        }
    }
};

template <>
struct Coder<std::string> {
    static Json encode(const std::string& value, EncodeContext&) { return Json(value); }
    static std::string decode(const Json& json, DecodeContext& context) {
        if (!json.isString()) context.typeMismatch("a string", json);
        return json.string();
    }
};

template <>
struct Coder<Date> {
    static Json encode(Date value, EncodeContext& context) {
        if (context.dates == DateForm::secondsSinceReferenceDate)
            return Json(value.secondsSinceReferenceDate());
        return Json(value.iso8601());
    }
    static Date decode(const Json& json, DecodeContext& context) {
        if (context.dates() == DateForm::secondsSinceReferenceDate) {
            return Date::fromSecondsSinceReferenceDate(Coder<double>::decode(json, context));
        }
        if (!json.isString()) context.typeMismatch("a date string", json);
        const auto date = Date::fromISO8601(json.string());
        if (!date)
            context.fail(CodingError::Kind::corruptData,
                         "Expected date string to be ISO8601-formatted.");
        return *date;
    }
};

template <>
struct Coder<UUID> {
    static Json encode(const UUID& value, EncodeContext&) { return Json(value.uuidString()); }
    static UUID decode(const Json& json, DecodeContext& context) {
        if (!json.isString()) context.typeMismatch("a UUID string", json);
        const auto id = UUID::fromString(json.string());
        if (!id)
            context.fail(CodingError::Kind::corruptData,
                         "Attempted to decode UUID from invalid UUID string.");
        return *id;
    }
};

template <class Cases>
struct Coder<RawEnum<Cases>> {
    using E = RawEnum<Cases>;
    static Json encode(E value, EncodeContext&) { return Json(value.raw()); }
    static E decode(const Json& json, DecodeContext& context) {
        if (!json.isString()) context.typeMismatch("a string", json);
        const auto value = E::fromRaw(json.string());
        if (!value) {
            context.fail(CodingError::Kind::corruptData,
                         "Cannot initialize " + std::string(Cases::typeName) +
                             " from invalid String value " + json.string());
        }
        return *value;
    }
};

// ---- containers ---------------------------------------------------------------------------

template <class T>
struct Coder<std::optional<T>> {
    static Json encode(const std::optional<T>& value, EncodeContext& context) {
        return value ? Coder<T>::encode(*value, context) : Json(nullptr);
    }
    static std::optional<T> decode(const Json& json, DecodeContext& context) {
        if (json.isNull()) return std::nullopt;
        return Coder<T>::decode(json, context);
    }
};

template <class T>
struct Coder<std::vector<T>> {
    static Json encode(const std::vector<T>& values, EncodeContext& context) {
        Json::Array array;
        array.reserve(values.size());
        for (const auto& value : values) array.push_back(Coder<T>::encode(value, context));
        return Json(std::move(array));
    }
    static std::vector<T> decode(const Json& json, DecodeContext& context) {
        if (!json.isArray()) context.typeMismatch("an array", json);
        std::vector<T> values;
        values.reserve(json.array().size());
        std::size_t index = 0;
        for (const Json& element : json.array()) {
            context.path().pushIndex(index++);
            if (element.isNull() && !IsOptional<T>::value) {
                context.fail(CodingError::Kind::missingValue,
                             "Expected a value but found null instead.");
            }
            values.push_back(Coder<T>::decode(element, context));
            context.path().pop();
        }
        return values;
    }
};

template <class T>
struct Coder<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& values, EncodeContext& context) {
        Json::Object object;
        for (const auto& [key, value] : values)
            object.emplace(key, Coder<T>::encode(value, context));
        return Json(std::move(object));
    }
    static std::map<std::string, T> decode(const Json& json, DecodeContext& context) {
        if (!json.isObject()) context.typeMismatch("an object", json);
        std::map<std::string, T> values;
        for (const auto& [key, element] : json.object()) {
            context.path().pushKey(key);
            if (element.isNull() && !IsOptional<T>::value) {
                context.fail(CodingError::Kind::missingValue,
                             "Expected a value but found null instead.");
            }
            values.emplace(key, Coder<T>::decode(element, context));
            context.path().pop();
        }
        return values;
    }
};

// ---- records ------------------------------------------------------------------------------

namespace detail {

template <class Owner, class Member>
void encodeField(Json::Object& object, const Owner& owner, const Field<Owner, Member>& f,
                 EncodeContext& context) {
    const Member& value = owner.*(f.member);
    if constexpr (IsOptional<Member>::value) {
        if (!value) return;
        object.emplace(f.key, Coder<typename Member::value_type>::encode(*value, context));
    } else {
        object.emplace(f.key, Coder<Member>::encode(value, context));
    }
}

template <class Owner, class Member>
void decodeField(Owner& owner, const Json& json, const Field<Owner, Member>& f,
                 DecodeContext& context) {
    const Json* member = json.find(f.key);
    context.path().pushKey(f.key);
    if (member == nullptr || member->isNull()) {
        if constexpr (IsOptional<Member>::value) {
            owner.*(f.member) = std::nullopt;
        } else if (f.whenMissing == WhenMissing::fail) {
            if (member == nullptr) {
                context.fail(CodingError::Kind::missingKey,
                             "No value associated with key \"" + std::string(f.key) + "\".");
            }
            context.fail(CodingError::Kind::missingValue,
                         "Expected a value but found null instead.");
        }
    } else {
        owner.*(f.member) = Coder<Member>::decode(*member, context);
    }
    context.path().pop();
}

}  // namespace detail

// The field-table codec of a record. Its members are defined out of the class so that a record's
// header can declare `extern template struct RecordCoder<Record>;` and have its coding compiled
// once, in the record's own source file (`template struct RecordCoder<Record>;`), instead of in
// every file that codes a message holding it.
template <class T>
struct RecordCoder {
    static Json encode(const T& value, EncodeContext& context);
    static T decode(const Json& json, DecodeContext& context);
};

template <class T>
Json RecordCoder<T>::encode(const T& value, EncodeContext& context) {
    Json::Object object;
    T::codingFields().forEach(
        [&](const auto& entry) { detail::encodeField(object, value, entry, context); });
    return Json(std::move(object));
}

template <class T>
T RecordCoder<T>::decode(const Json& json, DecodeContext& context) {
    if (!json.isObject()) context.typeMismatch("an object", json);
    // A record that nests itself (a folder tree) names how deep its data may go, so that
    // decoding never recurses deeper than the stack allows.
    if constexpr (requires { T::maxCodingDepth; }) {
        if (context.path().depth() > T::maxCodingDepth) {
            context.fail(CodingError::Kind::corruptData, "The data is nested too deeply.");
        }
    }
    T value{};
    T::codingFields().forEach(
        [&](const auto& entry) { detail::decodeField(value, json, entry, context); });
    return value;
}

template <CodableRecord T>
struct Coder<T> : RecordCoder<T> {};

}  // namespace tidora
