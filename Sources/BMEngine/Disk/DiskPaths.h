#pragma once
// Path text helpers of the disk finders (the disk-usage index, git, project artefacts): paths are
// handled as the bytes they are, since the file system tells apart names that differ only in their
// Unicode composition.

#include <optional>
#include <string>
#include <string_view>

namespace tidora::DiskPaths {

// `path` without doubled "/", "." parts and a trailing "/"; absent for a path that is not absolute
// or has ".." parts (which a link on the way could send elsewhere).
std::optional<std::string> canonical(std::string_view path);

// `folder`, "/" and `name` (no doubled "/" after the folder "/").
std::string child(std::string_view folder, std::string_view name);

// The path without its last component ("/a/b" -> "/a", "/a" -> "/", "/" -> "/").
std::string_view parentOf(std::string_view path);

// The last component ("/" for "/").
std::string_view lastComponent(std::string_view path);

}  // namespace tidora::DiskPaths
