#include "BMCoding/Json.h"

#include <limits>

namespace tidora {

Json::Json(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        m_value = static_cast<std::int64_t>(value);
    } else {
        m_value = value;
    }
}

bool Json::isNumber() const {
    const Type t = type();
    return t == Type::integer || t == Type::unsignedInteger || t == Type::floating;
}

const Json* Json::find(std::string_view key) const {
    const auto& members = object();
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

std::string_view Json::describe(Type type) {
    switch (type) {
    case Type::null: return "null";
    case Type::boolean: return "a boolean";
    case Type::integer:
    case Type::unsignedInteger:
    case Type::floating: return "a number";
    case Type::string: return "a string";
    case Type::array: return "an array";
    case Type::object: return "an object";
    }
    return "a value";
}

}  // namespace tidora
