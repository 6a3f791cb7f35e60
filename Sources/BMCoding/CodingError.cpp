/*
 * Builds the readable text of a coding path and the messages of the two coding exceptions. Each
 * message joins the description and the path once, at construction, so what() only returns stored
 * text.
 */
#include "BMCoding/CodingError.h"

namespace tidora {

namespace {

std::string withPath(const std::string& description, const std::string& path) {
    return path.empty() ? description : description + " (at " + path + ")";
}

}  // namespace

std::string CodingPath::text() const {
    std::string out;
    for (const auto& element : m_elements) {
        // Keys are joined with dots and positions are bracketed without one. Key "a", index 0, key
        // "b" gives "a[0].b", and a path that starts with an index gives "[0].b".
        if (const auto* key = std::get_if<std::string_view>(&element)) {
            if (!out.empty()) out += '.';
            out += *key;
        } else {
            out += '[';
            out += std::to_string(std::get<std::size_t>(element));
            out += ']';
        }
    }
    return out;
}

// m_message is declared last, so it is built from the members after the moved-from parameters have
// been stored there.
CodingError::CodingError(Kind kind, std::string codingPath, std::string description)
    : m_kind(kind),
      m_codingPath(std::move(codingPath)),
      m_description(std::move(description)),
      m_message(withPath(m_description, m_codingPath)) {}

std::string_view toString(CodingError::Kind kind) {
    switch (kind) {
    case CodingError::Kind::typeMismatch: return "type mismatch";
    case CodingError::Kind::missingKey: return "missing key";
    case CodingError::Kind::missingValue: return "missing value";
    case CodingError::Kind::corruptData: return "corrupt data";
    }
    // Reached only for a value outside the four enumerators.
    return "coding error";
}

EncodingError::EncodingError(std::string codingPath, std::string description)
    : m_codingPath(std::move(codingPath)),
      m_description(std::move(description)),
      m_message(withPath(m_description, m_codingPath)) {}

}  // namespace tidora
