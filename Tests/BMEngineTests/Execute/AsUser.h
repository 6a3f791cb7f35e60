#pragma once
// Runs a piece of a test in a child process under another user id, for the paths that root would
// walk straight through (root ignores permission bits). The child hands back one line of text.

#include <grp.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "Support/ChildProcess.h"

namespace tidora::testing {

// Ids that no account here uses; 65534 is "nobody".
constexpr uid_t otherUser = 65533;
constexpr uid_t nobodyUser = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Forks, drops to uid/gid `user` and returns what `body` returned there; nothing when the child
// could not change user or died.
inline std::optional<std::string> runAs(uid_t user, const std::function<std::string()>& body) {
    return runInChild(
        [user] {
            return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
        },
        body);
}

}  // namespace tidora::testing
