#pragma once
// The assistants' configuration files as the configurator reads and rewrites them: read whole or
// refused, JSON objects read and written in the system's pretty form, and the one way a file is
// replaced (backup first, atomic, permission bits and links kept). Every failure is an
// AssistantConfigurator::Failure whose text names the path; nothing here prints.

#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Json.h"

namespace tidora::mcp::AssistantFiles {

// The failure text for a file that is there but cannot be taken as it is:
// "<path> could not be read: <reason>; not modifying it." (a final "." of the reason dropped).
std::string unreadable(const std::string& path, std::string_view reason);

// The file's text; nothing when nothing is at the path. Throws when it cannot be read or is not
// UTF-8.
std::optional<std::string> readText(const std::string& path);

// The file's JSON object; an empty object when the file is missing or empty. Throws when it cannot
// be read or parsed, or its top level is not an object. `text` receives what was read (nothing
// for a missing file).
Json readObject(const std::string& path, std::optional<std::string>& text);

// Pretty, keys sorted, "/" unescaped, integers exact, and a final line feed.
std::string jsonText(const Json& object);

// Replaces the file with `text`. `old` is the file's text as read (nothing when it was missing):
// it is first written to <path>.tidora-backup. Missing folders are created. A path that is a
// symbolic link is written through to its target; the replacement and the backup keep the
// target's permission bits (a new file gets the creation mask's). A failed backup leaves the file
// untouched; a failed replacement leaves it whole.
void write(const std::string& path, std::string_view text, const std::optional<std::string>& old);

}  // namespace tidora::mcp::AssistantFiles
