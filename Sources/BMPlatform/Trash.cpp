#include "BMPlatform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BMCoding/PathText.h"

namespace tidora {

namespace {

// Enough for any real collision run; beyond it the Trash is treated as full for that name.
constexpr int maxAttempts = 10'000;

std::string failureFor(const std::string& path) {
    return SafeMove::quotedName(path) + " couldn\u2019t be moved to the Trash.";
}

}  // namespace

std::string Trash::candidateName(std::string_view name, int attempt) {
    if (attempt <= 1) return std::string(name);
    return PathText::beforeExtension(name, " " + std::to_string(attempt));
}

Directory::UniqueFd Trash::open(const std::string& failure) const {
    Directory::UniqueFd trash = Directory::openFolderNoFollow(m_folder);
    if (!trash.valid() && errno == ENOENT) {
        const Directory::UniqueFd home = Directory::openFolderNoFollow(std::string(PathText::parent(m_folder)));
        if (!home.valid()) throw FileOperationError(failure, errno);
        const std::string name(PathText::lastComponent(m_folder));
        if (::mkdirat(home.get(), name.c_str(), 0700) != 0 && errno != EEXIST) throw FileOperationError(failure, errno);
        trash = Directory::openFolderNoFollow(m_folder);
    }
    if (!trash.valid()) throw FileOperationError(failure, errno);
    return trash;
}

std::optional<std::string> Trash::moveToTrash(const Directory::Place& entry, const BeforeMove& beforeMove) const {
    const std::string failure = failureFor(entry.path);
    const Directory::UniqueFd trash = open(failure);
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const std::string name = candidateName(entry.name, attempt);
        if (Directory::entryStatus(trash.get(), name)) continue;
        const std::string destination = PathText::child(m_folder, name);
        if (beforeMove && !beforeMove(destination)) return std::nullopt;
        try {
            SafeMove::move(entry, Directory::Place{trash.get(), name, destination});
            return destination;
        } catch (const FileOperationError& error) {
            // Taken between the look and the move: the next name is tried.
            if (error.error() != EEXIST || error.landed()) {
                throw FileOperationError(failure, error.error(), error.landedAt());
            }
        }
    }
    throw FileOperationError(failure, EEXIST);
}

std::string Trash::moveToTrash(const std::string& path) const {
    const Directory::UniqueFd folder = Directory::openFolderNoFollow(std::string(PathText::parent(path)));
    if (!folder.valid()) throw FileOperationError(failureFor(path), errno);
    return *moveToTrash(Directory::Place{folder.get(), std::string(PathText::lastComponent(path)), path});
}

}  // namespace tidora
