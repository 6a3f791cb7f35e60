#pragma once
// Folder listings and names for the application finders, which work from entry names alone: the
// names in one folder, a bundle's file name without its extension, and the plain text order in
// which the finders sort names and paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidora::FolderListing {

// The entry names of a folder ("." and ".." left out), in the order the file system lists them; a
// symbolic link naming the folder itself is followed. Absent when the folder cannot be listed.
// Names that are not valid UTF-8 are left out: no application, leftover or orphan can be made of
// a path that cannot travel as text.
std::optional<std::vector<std::string>> names(const std::string& folder);

// The last component of a path (a trailing "/" ignored) without its extension: the part from the
// last "." on, unless that "." starts the name ("/Applications/Notes Pro.app" gives "Notes Pro").
std::string fileNameWithoutExtension(std::string_view path);

// Plain text order: code points of the canonically composed forms, letter case kept. The key
// compares in that order as bytes.
std::string plainKey(std::string_view text);
void sortPlain(std::vector<std::string>& texts);

}  // namespace tidora::FolderListing
