#pragma once
// The user's home folder, as every process of the system finds it: the stand-in for the original
// platform's home-folder lookup. Tests point it elsewhere by setting HOME.

#include <optional>
#include <string>
#include <string_view>

namespace tidora::HomeFolder {

// $HOME when it is set and absolute, otherwise the home folder of the real user id in the user
// database (getpwuid_r). Trailing "/" are dropped ("/" itself stays "/"). Nothing is resolved:
// callers that need the real path resolve it themselves. Throws std::runtime_error when neither
// gives an absolute path.
std::string path();

// path() with every symbolic link resolved (realpath), as the agent names the paths below it;
// path() itself when it cannot be resolved. Throws as path() does.
std::string resolvedPath();

// The home folder of the user with that name in the user database (getpwnam_r), trailing "/"
// dropped; nothing when there is no such user or the entry has no absolute home.
std::optional<std::string> ofUser(std::string_view name);

}  // namespace tidora::HomeFolder
