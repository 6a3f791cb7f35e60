#pragma once
// Moves that never replace what lies at the destination (renameat2 with RENAME_NOREPLACE), for the
// Trash, the quarantine, restores and purge detachment; the stand-in for the platform's file moves.
// A move between two open folders acts on those folders whatever has happened to their paths since
// they were opened; the move by paths opens both folders by path first.

#include <stdexcept>
#include <string>
#include <utility>

#include "BMPlatform/Directory.h"

namespace tidora {

// A file operation that failed: a sentence for people (without the system's reason) and the errno
// behind it. `landedAt` is set when the entry did arrive at that destination but could not be
// fully removed at its source, so the caller must remember where it went.
class FileOperationError : public std::runtime_error {
public:
    FileOperationError(const std::string& description, int error, std::string landedAt = {})
        : std::runtime_error(description), m_error(error), m_landedAt(std::move(landedAt)) {}
    const char* description() const { return what(); }
    int error() const { return m_error; }
    bool landed() const { return !m_landedAt.empty(); }
    const std::string& landedAt() const { return m_landedAt; }

private:
    int m_error;
    std::string m_landedAt;
};

// Within one file system a move is one renameat2(RENAME_NOREPLACE); across file systems the entry
// is copied into a temporary name beside the destination, renamed into place without replacing,
// and only then removed at its source. Symbolic links are moved and copied as links, never followed.
namespace SafeMove {

// Moves the entry `from.name` of the folder `from.folder` to `to.name` in `to.folder`, failing as
// move() below does.
void move(const Directory::Place& from, const Directory::Place& to);

// Moves the entry at `from` (not followed when it is a link) to `to`. Fails with
// FileOperationError: EEXIST when anything, even a dangling link, is at `to`; the errno of the
// failing call otherwise. On failure nothing has changed, except in the one case marked `landed`.
// Blocks while a cross-device copy runs.
void move(const std::string& from, const std::string& to);

// "“<last component of path>”", the way error sentences name an entry.
std::string quotedName(const std::string& path);

}  // namespace SafeMove

}  // namespace tidora
