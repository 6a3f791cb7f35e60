#pragma once
// What the cloud wire needs of the field-table codec beyond the agent protocol: a text that is
// always written, as null when it has none (the `parentId` of upload and folder bodies), and the
// unsigned widths of a fingerprint (inode, mode).

#include <cstdint>
#include <limits>
#include <optional>

#include "BMCoding/Coder.h"

namespace tidora {

// An optional that a field table always writes: its value, or null when it has none. Read with
// `fieldWithDefault`, so that a missing key or null reads as none.
template <class T>
struct NullWhenAbsent : std::optional<T> {
    using std::optional<T>::optional;
    using std::optional<T>::operator=;
    NullWhenAbsent(std::optional<T> value) : std::optional<T>(std::move(value)) {}
};

template <class T>
struct Coder<NullWhenAbsent<T>> {
    static Json encode(const NullWhenAbsent<T>& value, EncodeContext& context) {
        return value ? Coder<T>::encode(*value, context) : Json(nullptr);
    }
    static NullWhenAbsent<T> decode(const Json& json, DecodeContext& context) {
        if (json.isNull()) return std::nullopt;
        return NullWhenAbsent<T>(Coder<T>::decode(json, context));
    }
};

// Unsigned integers: a JSON integer from 0 to the type's largest value, nothing else.
template <class U>
requires(std::same_as<U, std::uint64_t> || std::same_as<U, std::uint16_t>) struct Coder<U> {
    static Json encode(U value, EncodeContext&) {
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Json(static_cast<std::int64_t>(value));
        }
        return Json(static_cast<std::uint64_t>(value));
    }
    static U decode(const Json& json, DecodeContext& context) {
        switch (json.type()) {
        case Json::Type::integer:
            if (json.integer() >= 0 &&
                static_cast<std::uint64_t>(json.integer()) <= std::numeric_limits<U>::max()) {
                return static_cast<U>(json.integer());
            }
            break;
        case Json::Type::unsignedInteger:
            if (json.unsignedInteger() <= std::numeric_limits<U>::max())
                return static_cast<U>(json.unsignedInteger());
            break;
        case Json::Type::floating: break;
        default: context.typeMismatch("a number", json);
        }
        context.fail(CodingError::Kind::corruptData,
                     "The number does not fit in an unsigned integer field.");
    }
};

}  // namespace tidora
