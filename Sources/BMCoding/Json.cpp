/*
 * Implements the parts of Json that need more than a line: storing unsigned integers in one form,
 * destroying deep trees without recursion, member lookup and type names.
 */
#include "BMCoding/Json.h"

#include <limits>
#include <vector>

namespace tidora {

Json::Json(std::uint64_t value) {
    // Values that fit int64 are stored signed, so Json(std::uint64_t{5}) and Json(std::int64_t{5})
    // hold the same alternative and compare equal.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        m_value = static_cast<std::int64_t>(value);
    } else {
        m_value = value;
    }
}

namespace {

bool isNonEmptyContainer(const Json& value) {
    return (value.isArray() && !value.array().empty()) ||
           (value.isObject() && !value.object().empty());
}

// Moves the children of value that hold further values into pending, leaving value shallow.
void detachNested(Json& value, std::vector<Json>& pending) {
    if (value.isArray()) {
        for (Json& child : value.array()) {
            if (isNonEmptyContainer(child)) pending.push_back(std::move(child));
        }
    } else if (value.isObject()) {
        for (auto& [key, child] : value.object()) {
            if (isNonEmptyContainer(child)) pending.push_back(std::move(child));
        }
    }
}

}  // namespace

Json::~Json() {
    // A value with no nested non-empty container takes the ordinary destruction, which recurses at
    // most one level.
    if (!isNonEmptyContainer(*this)) return;
    bool deep = false;
    if (isArray()) {
        for (const Json& child : array()) deep = deep || isNonEmptyContainer(child);
    } else {
        for (const auto& [key, child] : object()) deep = deep || isNonEmptyContainer(child);
    }
    if (!deep) return;
    // Nested containers are moved to a heap vector. Each one popped has its own nested children
    // moved out before it is destroyed at the end of the iteration, so every destructor run here
    // takes the shallow path.
    std::vector<Json> pending;
    detachNested(*this, pending);
    while (!pending.empty()) {
        Json next = std::move(pending.back());
        pending.pop_back();
        detachNested(next, pending);
    }
}

bool Json::isNumber() const {
    const Type t = type();
    return t == Type::integer || t == Type::unsignedInteger || t == Type::floating;
}

const Json* Json::find(std::string_view key) const {
    const auto& members = object();
    // object() requires this value to be an object; the transparent comparator lets the
    // string_view key be looked up without building a std::string.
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
    // Reached only for a Type value outside the enumerators.
    return "a value";
}

}  // namespace tidora
