#pragma once
// The failures of the JSON coding: CodingError when a document cannot be read into a value,
// EncodingError when a value cannot be written (NaN, infinities, text that is not UTF-8).

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tidora {

// The keys and array positions from the top of a document down to one value.
class CodingPath {
public:
    void pushKey(std::string_view key) { m_elements.emplace_back(key); }
    void pushIndex(std::size_t index) { m_elements.emplace_back(index); }
    void pop() { m_elements.pop_back(); }
    // Number of keys and positions from the top.
    std::size_t depth() const { return m_elements.size(); }
    // "items[1].size"; empty for the top of the document.
    std::string text() const;

private:
    // Keys point into the document being read or into static field tables; both outlive the path.
    std::vector<std::variant<std::string_view, std::size_t>> m_elements;
};

class CodingError : public std::exception {
public:
    enum class Kind { typeMismatch, missingKey, missingValue, corruptData };

    CodingError(Kind kind, std::string codingPath, std::string description);

    Kind kind() const { return m_kind; }
    const std::string& codingPath() const { return m_codingPath; }
    const std::string& description() const { return m_description; }
    // "<description> (at <path>)", or the description alone at the top of the document.
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    Kind m_kind;
    std::string m_codingPath;
    std::string m_description;
    std::string m_message;
};

std::string_view toString(CodingError::Kind kind);

class EncodingError : public std::exception {
public:
    EncodingError(std::string codingPath, std::string description);

    const std::string& codingPath() const { return m_codingPath; }
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_codingPath;
    std::string m_description;
    std::string m_message;
};

}  // namespace tidora
