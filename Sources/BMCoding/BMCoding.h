#pragma once
// BMCoding owns the one JSON coding of the system and the small value helpers every library
// shares: the Json value with its exact writer and strict reader, the field-table codec that
// every record declares into, CodingError and EncodingError, Date, UUID, Unicode text helpers and
// the byte-count text, and the SHA-256 and MD5 digests (Digest, and BackgroundDigest beside a
// transfer). It depends on nothing of the project.
//
// Every request and reply between a client and the agent is written and read here:
//
//     const std::string text = BMCoding::encoder(false).encode(request);
//     const auto back = BMCoding::decoder().decode<BMRequest>(text);
//
// Coders are values made for one use; they hold no shared state.

#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"

namespace tidora {

class JSONEncoder {
public:
    explicit JSONEncoder(JsonLayout layout, DateForm dates = DateForm::iso8601)
        : m_layout(layout), m_dates(dates) {}

    // Throws EncodingError for a value JSON cannot hold (NaN, infinity, text that is not UTF-8).
    template <class T>
    std::string encode(const T& value) const {
        return writeJson(toJson(value), m_layout);
    }

    template <class T>
    Json toJson(const T& value) const {
        EncodeContext context{m_dates};
        return Coder<T>::encode(value, context);
    }

private:
    JsonLayout m_layout;
    DateForm m_dates;
};

class JSONDecoder {
public:
    explicit JSONDecoder(DateForm dates = DateForm::iso8601) : m_dates(dates) {}

    // Throws CodingError with its kind and coding path.
    template <class T>
    T decode(std::string_view text) const {
        return fromJson<T>(readJson(text));
    }

    template <class T>
    T fromJson(const Json& json) const {
        DecodeContext context(m_dates);
        return Coder<T>::decode(json, context);
    }

private:
    DateForm m_dates;
};

namespace BMCoding {

// Compact when pretty is false (requests and replies), pretty for the tool's JSON output.
inline JSONEncoder encoder(bool pretty) {
    return JSONEncoder(pretty ? JsonLayout::pretty : JsonLayout::compact);
}
inline JSONDecoder decoder() { return JSONDecoder(); }

}  // namespace BMCoding

}  // namespace tidora
