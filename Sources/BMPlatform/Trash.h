#pragma once
// The user's Trash, the stand-in for the platform's: the folder ".Trash" in the home folder. It
// keeps no record of where an entry came from, so putting entries back is the caller's business.
// Used by the executor's trash action.

#include <string>
#include <string_view>

namespace tidora {

// An entry goes in under its own name or, when that is taken, under "name 2", "name 3", ... with
// any extension kept ("report 2.pdf"). Moves never replace anything (SafeMove).
class Trash {
public:
    // `folder` is the Trash folder itself (usually "<home>/.Trash").
    explicit Trash(std::string folder) : m_folder(std::move(folder)) {}

    const std::string& folder() const { return m_folder; }

    // Moves the entry at `path` (a link is moved, never followed) into the Trash and returns the
    // path it now has there. Creates the Trash folder (mode 0700) when it is missing, and refuses
    // one that is a symbolic link. Fails with FileOperationError (BMPlatform/SafeMove.h).
    std::string moveToTrash(const std::string& path) const;

    // The name tried for the given attempt: attempt 1 is the name itself, attempt n > 1 puts
    // " n" before the extension. A leading dot does not start an extension (".profile 2").
    static std::string candidateName(std::string_view name, int attempt);

private:
    std::string m_folder;
};

}  // namespace tidora
