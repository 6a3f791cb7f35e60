#pragma once
// A JSON document in memory: what the coders build before writing and after reading.
// Objects keep their members sorted by key bytes, which is the order the writer needs.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tidora {

class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json, std::less<>>;

    enum class Type { null, boolean, integer, unsignedInteger, floating, string, array, object };

    Json() = default;
    // Destroys nested containers one level at a time, so that no nesting depth can exhaust the
    // call stack.
    ~Json();
    Json(const Json&) = default;
    Json(Json&&) noexcept = default;
    Json& operator=(const Json&) = default;
    Json& operator=(Json&&) noexcept = default;
    Json(std::nullptr_t) {}
    Json(bool value) : m_value(value) {}
    Json(std::int64_t value) : m_value(value) {}
    Json(std::int32_t value) : m_value(std::int64_t{value}) {}
    // Only for integers above the 64-bit signed range; smaller ones are stored signed.
    Json(std::uint64_t value);
    Json(double value) : m_value(value) {}
    Json(std::string value) : m_value(std::move(value)) {}
    Json(std::string_view value) : m_value(std::string(value)) {}
    Json(const char* value) : m_value(std::string(value)) {}
    Json(Array value) : m_value(std::move(value)) {}
    Json(Object value) : m_value(std::move(value)) {}

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isObject() const { return type() == Type::object; }
    bool isArray() const { return type() == Type::array; }
    bool isString() const { return type() == Type::string; }
    bool isNumber() const;

    // Accessors; each one requires the matching type().
    bool boolean() const { return std::get<bool>(m_value); }
    std::int64_t integer() const { return std::get<std::int64_t>(m_value); }
    std::uint64_t unsignedInteger() const { return std::get<std::uint64_t>(m_value); }
    double floating() const { return std::get<double>(m_value); }
    const std::string& string() const { return std::get<std::string>(m_value); }
    const Array& array() const { return std::get<Array>(m_value); }
    Array& array() { return std::get<Array>(m_value); }
    const Object& object() const { return std::get<Object>(m_value); }
    Object& object() { return std::get<Object>(m_value); }

    // The member under key, or nullptr when this object has none.
    const Json* find(std::string_view key) const;

    // A short name of the type for error descriptions ("a string", "an array").
    static std::string_view describe(Type type);

    friend bool operator==(const Json&, const Json&) = default;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object>
        m_value;
};

}  // namespace tidora
