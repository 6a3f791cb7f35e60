/*
 * Keeps each item as one file, named by itemName, in a single folder. Every operation asks the
 * failure hook first, then opens the folder through openFolder and works relative to that
 * descriptor, turning errno into a status. Only addItem creates the folder and narrows it to 0700;
 * reads and deletes never create it, so a missing folder reads as itemNotFound. Reading and
 * writing an item's bytes is left to PrivateFile.
 */
#include "BMPlatform/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BMPlatform/Directory.h"
#include "BMPlatform/PrivateFile.h"

namespace tidora {

namespace {

// The item folder, never through a link at its own name; made when asked. -1 with errno set.
int openFolder(const std::string& folder, bool create) {
    // makeFolders also succeeds when the folder is already there.
    if (create) {
        if (Directory::makeFolders(folder, 0700) != 0) return -1;
    }
    // O_NOFOLLOW refuses a link only at the folder's own name; links on the way to it are
    // followed.
    const int fd = ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // A folder that already existed with wider access is narrowed: the items are secrets.
    if (create && ::fstat(fd, &info) == 0 && (info.st_mode & 0777) != 0700) ::fchmod(fd, 0700);
    return fd;
}

}  // namespace

Keychain::Keychain(std::string folder, FailureHook failure)
    : m_folder(std::move(folder)), m_failure(std::move(failure)) {}

// An empty hook, or one answering nothing, lets the operation run.
std::optional<std::int32_t> Keychain::injected(Operation operation) const {
    return m_failure ? m_failure(operation) : std::nullopt;
}

std::string Keychain::itemName(const std::string& service, const std::string& account) {
    // Example: service "my app" and account "a@b" give "my%20app@a%40b". '@' and '/' are escaped
    // as well, so the joining "@" is the only unescaped one, different pairs get different names,
    // and a name is always one path component.
    const auto escape = [](const std::string& text) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string escaped;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                               (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' ||
                               byte == '-';
            if (plain) {
                escaped += c;
            } else {
                escaped += '%';
                // High nibble first: byte 0x2F gives "%2F".
                escaped += digits[byte >> 4];
                escaped += digits[byte & 0xF];
            }
        }
        return escaped;
    };
    return escape(service) + "@" + escape(account);
}

std::int32_t Keychain::copyMatching(const std::string& service, const std::string& account,
                                    std::string& data) const {
    if (const auto status = injected(Operation::copyMatching)) return *status;
    const Directory::UniqueFd folder(openFolder(m_folder, false));
    // No folder means nothing was ever added, hence itemNotFound rather than ioError.
    if (!folder.valid()) return errno == ENOENT ? itemNotFound : ioError;
    std::optional<std::string> bytes = PrivateFile::read(folder.get(), itemName(service, account));
    // ENOENT means there is no such item; any other failure is ioError.
    if (!bytes) return errno == ENOENT ? itemNotFound : ioError;
    data = std::move(*bytes);
    return success;
}

std::int32_t Keychain::deleteItems(const std::string& service, const std::string& account) const {
    if (const auto status = injected(Operation::deleteItems)) return *status;
    const Directory::UniqueFd folder(openFolder(m_folder, false));
    if (!folder.valid()) return errno == ENOENT ? itemNotFound : ioError;
    // Flags 0: only a non-folder entry is removed.
    if (::unlinkat(folder.get(), itemName(service, account).c_str(), 0) != 0) {
        return errno == ENOENT ? itemNotFound : ioError;
    }
    return success;
}

std::int32_t Keychain::addItem(const std::string& service, const std::string& account,
                               std::string_view data) const {
    if (const auto status = injected(Operation::addItem)) return *status;
    const Directory::UniqueFd folder(openFolder(m_folder, true));
    if (!folder.valid()) return ioError;
    const int error = PrivateFile::write(folder.get(), itemName(service, account), data,
                                         PrivateFile::Replace::no);
    // With Replace::no, an EEXIST from the write means the item is already there; any other
    // nonzero errno is ioError.
    if (error == EEXIST) return duplicateItem;
    return error == 0 ? success : ioError;
}

}  // namespace tidora
