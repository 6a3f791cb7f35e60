/*
 * Writes and parses the colon-joined text form of a Docker object, and compiles its record coder
 * once.
 */
#include "BMProtocol/DockerItem.h"

namespace tidora {

namespace {
constexpr std::string_view prefix = "docker";
}

std::string DockerItem::storedPath(Kind kind, std::string_view reference) {
    std::string text(prefix);
    text += ':';
    text += kind.raw();
    text += ':';
    text += reference;
    return text;
}

std::optional<DockerItem> DockerItem::fromStoredPath(std::string_view storedPath) {
    // At most two splits from the left: everything after the second colon is the reference.
    const std::size_t first = storedPath.find(':');
    if (first == std::string_view::npos || storedPath.substr(0, first) != prefix)
        return std::nullopt;
    const std::size_t second = storedPath.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // For "docker:image:app:v2" the kind is "image" and the reference "app:v2"; "docker:image" has
    // no second colon and yields nothing.
    const auto kind = Kind::fromRaw(storedPath.substr(first + 1, second - first - 1));
    if (!kind) return std::nullopt;
    // An empty reference, as in "docker:volume:", is accepted.
    return DockerItem{*kind, std::string(storedPath.substr(second + 1))};
}

template struct RecordCoder<DockerItem>;

}  // namespace tidora
