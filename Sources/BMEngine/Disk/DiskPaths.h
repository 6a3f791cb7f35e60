#pragma once
// The one path form of the disk finders (the disk-usage index, git, project artefacts): paths are
// handled as the bytes they are, since the file system tells apart names that differ only in their
// Unicode composition. The small lexical steps are BMCoding's PathText.

#include <optional>
#include <string>
#include <string_view>

namespace tidora::DiskPaths {

// `path` without doubled "/", "." parts and a trailing "/"; absent for a path that is not absolute
// or has ".." parts (which a link on the way could send elsewhere).
std::optional<std::string> canonical(std::string_view path);

}  // namespace tidora::DiskPaths
