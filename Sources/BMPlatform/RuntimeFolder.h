#pragma once
// Stand-in for the user's session namespace of the original platform: the folder holding the
// agent's socket. It must be found from the uid alone, because assistants start the tool with a
// bare environment:
//   1. $TIDORA_RUNTIME_DIR when set (tests run isolated agents this way): it must be a folder owned
//      by this user and closed to others;
//   2. else /run/user/<uid> when it is such a folder;
//   3. else /tmp/tidora-<uid>, created with mode 0700 when missing.
// A folder that is owned by someone else, open to others or not a folder is refused: anyone who can
// write there could put their own socket in the agent's place.

#include <filesystem>
#include <string_view>

namespace tidora::RuntimeFolder {

// Throws std::runtime_error with a message that names the folder and what is wrong with it.
std::filesystem::path locate();

// The socket of a service inside the runtime folder.
std::filesystem::path socketPath(std::string_view serviceName);

}  // namespace tidora::RuntimeFolder
