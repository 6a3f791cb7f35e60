/*
 * Builds a short identifier from a random UUID's string: hyphens skipped, capitals lowered, first
 * ten kept.
 */
#include "BMEngine/ShortID.h"

#include "BMCoding/UUID.h"

namespace tidora {

std::string shortID() {
    std::string id;
    for (const char c : UUID::random().uuidString()) {
        if (c == '-') continue;
        id.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (id.size() == 10) break;
    }
    return id;
}

}  // namespace tidora
