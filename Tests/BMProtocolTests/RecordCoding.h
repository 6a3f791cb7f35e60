#pragma once
// Test helpers for the records' JSON forms: golden round trips, and decode-failure tables built by
// changing one member of a golden document.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMCoding/Date.h"

namespace tidora::recordtest {

// A date written in ISO 8601, for fixtures that read better with the date spelled out.
inline Date at(const char* iso) { return *Date::fromISO8601(iso); }

template <class T>
std::string encoded(const T& value) {
    return BMCoding::encoder(false).encode(value);
}

template <class T>
T decoded(const std::string& text) {
    return BMCoding::decoder().decode<T>(text);
}

// Encodes to exactly the golden text, and the golden text decodes back to the value.
template <class T>
void expectGolden(const T& value, const std::string& golden) {
    EXPECT_EQ(encoded(value), golden);
    EXPECT_EQ(decoded<T>(golden), value);
}

// `at` names a member with dots, array positions as numbers: "items.0.reason".
inline std::vector<std::string> steps(std::string_view at) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = at.find('.', start);
        result.emplace_back(at.substr(start, dot - start));
        if (dot == std::string_view::npos) return result;
        start = dot + 1;
    }
}

inline bool isIndex(const std::string& step) {
    return !step.empty() && step.find_first_not_of("0123456789") == std::string::npos;
}

// The coding path a failure at `at` reports: "items.0.reason" -> "items[0].reason".
inline std::string codingPathOf(std::string_view at) {
    std::string path;
    for (const std::string& step : steps(at)) {
        if (isIndex(step)) {
            path += "[" + step + "]";
        } else {
            if (!path.empty()) path += ".";
            path += step;
        }
    }
    return path;
}

// The document with the member at `at` removed (value absent) or set to the given JSON text; an
// array element can only be replaced.
inline std::string withMember(const std::string& text, std::string_view at,
                              const std::optional<std::string>& value) {
    Json document = readJson(text);
    const std::vector<std::string> path = steps(at);
    Json* parent = &document;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        parent = isIndex(path[i]) ? &parent->array().at(std::strtoul(path[i].c_str(), nullptr, 10))
                                  : &parent->object().at(path[i]);
    }
    if (isIndex(path.back())) {
        parent->array().at(std::strtoul(path.back().c_str(), nullptr, 10)) =
            readJson(value.value());
    } else if (value) {
        parent->object().insert_or_assign(path.back(), readJson(*value));
    } else {
        EXPECT_EQ(parent->object().erase(path.back()), 1u) << "no member " << at;
    }
    return writeJson(document, JsonLayout::compact);
}

struct DecodeFailure {
    const char* at;
    // Absent: the member is removed.
    std::optional<std::string> value;
    CodingError::Kind kind;
};

inline constexpr auto missingKey = CodingError::Kind::missingKey;
inline constexpr auto nullValue = CodingError::Kind::missingValue;
inline constexpr auto wrongType = CodingError::Kind::typeMismatch;
inline constexpr auto corrupt = CodingError::Kind::corruptData;

// Each change of the valid document fails with its kind, at the changed member's coding path.
template <class T>
void expectDecodeFailures(const std::string& valid, const std::vector<DecodeFailure>& cases) {
    ASSERT_NO_THROW(decoded<T>(valid));
    for (const DecodeFailure& c : cases) {
        const std::string text = withMember(valid, c.at, c.value);
        SCOPED_TRACE(text);
        try {
            decoded<T>(text);
            ADD_FAILURE() << "decoded";
        } catch (const CodingError& e) {
            EXPECT_EQ(toString(e.kind()), toString(c.kind));
            EXPECT_EQ(e.codingPath(), codingPathOf(c.at));
        }
    }
}

// Each listed optional member may be missing or null; either way the value decodes as expected.
template <class T>
void expectOptionalMembers(const std::string& valid, const std::vector<const char*>& members,
                           const T& expected) {
    std::string withoutAll = valid;
    std::string nullAll = valid;
    for (const char* member : members) {
        SCOPED_TRACE(member);
        EXPECT_NO_THROW(withoutAll = withMember(withoutAll, member, std::nullopt));
        nullAll = withMember(nullAll, member, "null");
    }
    EXPECT_EQ(decoded<T>(withoutAll), expected) << withoutAll;
    EXPECT_EQ(decoded<T>(nullAll), expected) << nullAll;
}

}  // namespace tidora::recordtest
