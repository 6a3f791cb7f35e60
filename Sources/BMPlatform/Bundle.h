#pragma once
// Stand-in for the platform's bundle lookups: an application is a folder "<Name>.app" whose programs
// lie in Contents/MacOS, and whose plug-ins (app extensions, "<name>.appex", themselves bundles)
// lie in Contents/PlugIns with their program at Contents/MacOS/<name>. Each bundle describes itself
// in Contents/Info.plist (XML or binary).

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tidora::Bundle {

// The text at a key path of a bundle's Contents/Info.plist ({"CFBundleIdentifier"}, or
// {"NSExtension", "NSExtensionPrincipalClass"} inside a dictionary); nothing when the file cannot
// be read or holds no non-empty text there.
std::optional<std::string> infoString(const std::filesystem::path& bundle,
                                      std::initializer_list<std::string_view> keyPath);

// The application bundle ("<x>.app") a program belongs to: its own program in Contents/MacOS, or
// the program of one of its plug-ins (Contents/PlugIns/<name>.appex/Contents/MacOS/<name>);
// nothing for a program anywhere else.
std::optional<std::filesystem::path> applicationBundle(const std::filesystem::path& executable);

// Contents/PlugIns of an application bundle.
std::filesystem::path plugInsFolder(const std::filesystem::path& application);

// The program of a plug-in bundle "<name>.appex": Contents/MacOS/<name>.
std::filesystem::path plugInProgram(const std::filesystem::path& plugIn);

}  // namespace tidora::Bundle
