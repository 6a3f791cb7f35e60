#pragma once
// The user's Trash, the stand-in for the platform's: the folder ".Trash" in the home folder. It
// keeps no record of where an entry came from, so putting entries back is the caller's business.
// Used by the executor's trash action.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"

namespace tidora {

// An entry goes in under its own name or, when that is taken, under "name 2", "name 3", ... with
// any extension kept ("report 2.pdf"). Moves never replace anything (SafeMove). The Trash folder is
// reached without following a symbolic link on the way; one that is a link is refused.
class Trash {
public:
    // Told the path an entry is about to get in the Trash, right before it is moved there (and
    // again with the next free name should that one be taken meanwhile); false leaves the entry
    // where it is.
    using BeforeMove = std::function<bool(const std::string& destination)>;

    // `folder` is the Trash folder itself (usually "<home>/.Trash"), an absolute path.
    explicit Trash(std::string folder) : m_folder(std::move(folder)) {}

    const std::string& folder() const { return m_folder; }

    // Opens the Trash folder, creating it (mode 0700) when it is missing. Fails with
    // FileOperationError (`failure` as its sentence): ELOOP when it, or a folder on its way, is a
    // symbolic link.
    Directory::UniqueFd open(const std::string& failure) const;

    // Moves the entry of an open folder (a link is moved, never followed) into the Trash and returns
    // the path it now has there, or nothing when beforeMove said no. Fails with FileOperationError
    // (BMPlatform/SafeMove.h).
    std::optional<std::string> moveToTrash(const Directory::Place& entry, const BeforeMove& beforeMove = {}) const;
    // The same for the entry at a path, whose folder is reached without following a link.
    std::string moveToTrash(const std::string& path) const;

    // The name tried for the given attempt: attempt 1 is the name itself, attempt n > 1 puts
    // " n" before the extension. A leading dot does not start an extension (".profile 2").
    static std::string candidateName(std::string_view name, int attempt);

private:
    std::string m_folder;
};

}  // namespace tidora
