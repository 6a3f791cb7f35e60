#include "BMPlatform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BMCoding/PathText.h"
#include "BMPlatform/SafeMove.h"

namespace tidora {

namespace {

// Enough for any real collision run; beyond it the Trash is treated as full for that name.
constexpr int maxAttempts = 10'000;

}  // namespace

std::string Trash::candidateName(std::string_view name, int attempt) {
    std::string result(name);
    if (attempt <= 1) return result;
    // Built by appending: GCC 12 misreads the same built with "+" (-Wrestrict).
    std::string number(" ");
    number.append(std::to_string(attempt));
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return result.append(number);
    return result.insert(dot, number);
}

std::string Trash::moveToTrash(const std::string& path) const {
    const std::string failure = SafeMove::quotedName(path) + " couldn\u2019t be moved to the Trash.";
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileOperationError(failure, errno);
    struct stat status {};
    if (::lstat(m_folder.c_str(), &status) != 0) throw FileOperationError(failure, errno);
    if (!S_ISDIR(status.st_mode)) throw FileOperationError(failure, S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR);

    const std::string name(PathText::lastComponent(path));
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const std::string destination = m_folder + "/" + candidateName(name, attempt);
        try {
            SafeMove::move(path, destination);
            return destination;
        } catch (const FileOperationError& error) {
            if (error.error() != EEXIST || error.landed()) {
                throw FileOperationError(failure, error.error(), error.landedAt());
            }
        }
    }
    throw FileOperationError(failure, EEXIST);
}

}  // namespace tidora
