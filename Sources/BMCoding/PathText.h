#pragma once
// The one module for path texts. Everything here is lexical: nothing reads the disk, so a link on
// the way is never seen (the platform library's Directory module is where the disk is asked).
//
// Two views of a path live here. As the safety policy sees it: a list of components and a
// comparison key that ignores letter case and Unicode composition, compared component by
// component. As the finders, the executor and the clients handle it: the bytes it is, with the
// small steps every library needs (last component, parent, child, at-or-under, "~" expansion and
// the "~" display of a home folder). Both views agree that "/Users/meg" never lies under
// "/Users/me".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

using PathKey = std::vector<std::string>;

namespace PathText {

// ---- components and keys ---------------------------------------------------------------------

// The path split at "/", empty and "." pieces dropped; ".." is kept. "/" alone gives no components.
std::vector<std::string> components(std::string_view path);
// Each component in canonical composition, then fully lower-cased. A component that is not valid
// UTF-8 is kept as its bytes.
PathKey key(const std::vector<std::string>& components);

// True when prefix has no more components than key and they equal key's first ones.
bool startsWith(const PathKey& key, const PathKey& prefix);

// "/" followed by the components joined with "/".
std::string join(const std::vector<std::string>& components);
// An absolute path as a canonical path writes it: empty and "." components dropped, no trailing
// "/". A relative path is returned unchanged.
std::string normalized(std::string_view path);

// ---- the path as bytes ---------------------------------------------------------------------
// The views returned point into the argument: keep the argument alive while they are used.

// Without trailing "/" ("/" itself stays "/"; "" stays "").
std::string_view trimmed(std::string_view path);

// The last component, a trailing "/" ignored: "/a/b/" -> "b", "name" -> "name", "/" -> "/".
std::string_view lastComponent(std::string_view path);

// The folder holding the last component, a trailing "/" ignored: "/a/b" -> "/a", "/a" -> "/",
// "/" -> "/", "name" -> ".".
std::string_view parent(std::string_view path);

// A file name's extension: the text after its last ".", when that dot neither begins nor ends the
// name ("a.tar.gz" -> "gz"); none ("") for "notes", ".profile" and "notes.".
std::string_view extension(std::string_view name);

// The name with `suffix` put before its extension: ("a.txt", " 2") -> "a 2.txt", ("notes", " 2")
// -> "notes 2".
std::string beforeExtension(std::string_view name, std::string_view suffix);

// folder, "/" and name, without doubling a "/" that ends the folder ("/" + "x" -> "/x").
std::string child(std::string_view folder, std::string_view name);

// Whether path is folder itself (isAtOrUnder) or lies below it (both), compared as bytes and
// component by component: "/a/bc" is not under "/a/b". Trailing "/" are ignored on both sides;
// every absolute path but "/" lies under "/".
bool isAtOrUnder(std::string_view path, std::string_view folder);
bool isUnder(std::string_view path, std::string_view folder);

// ---- the home folder -----------------------------------------------------------------------

// The home folder of another user by name; nothing when there is no such user.
using UserHome = std::function<std::optional<std::string>(std::string_view user)>;

// "~" is home and "~/x" is home + "/x" (home "/" gives "/x", not "//x"); "~name" and "~name/x"
// are that user's home through userHome. Nothing for a "~name" form that userHome does not know
// (or without userHome); any path not starting with "~" comes back unchanged.
std::optional<std::string> expandingTilde(std::string_view path, std::string_view home,
                                          const UserHome& userHome = {});

// A path strictly below home, shown with "~" in place of home ("~/Documents/x"); any other path,
// home itself included, unchanged. An empty home leaves every path unchanged.
std::string shownPath(std::string_view path, std::string_view home);

}  // namespace PathText

}  // namespace tidora
