#pragma once
// Path texts as the safety policy sees them: a list of components, and a comparison key that
// ignores letter case and Unicode composition. Keys are compared component by component, never by
// raw text prefix, so /Users/meg never lies under /Users/me.

#include <string>
#include <string_view>
#include <vector>

namespace tidora {

using PathKey = std::vector<std::string>;

namespace PathText {

// The path split at "/", empty and "." pieces dropped; ".." is kept. "/" alone gives no components.
std::vector<std::string> components(std::string_view path);
// Each component in canonical composition, then fully lower-cased. A component that is not valid
// UTF-8 is kept as its bytes.
PathKey key(const std::vector<std::string>& components);

// True when prefix has no more components than key and they equal key's first ones.
bool startsWith(const PathKey& key, const PathKey& prefix);

// "/" followed by the components joined with "/".
std::string join(const std::vector<std::string>& components);

}  // namespace PathText

}  // namespace tidora
