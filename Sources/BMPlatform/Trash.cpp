/*
 * Moves entries into a Trash made of files/ and info/ beneath one folder, and reads and removes
 * the .trashinfo records kept in info/. moveToTrash first claims a name by creating its record
 * with exclusive creation, then moves the entry into files/ with SafeMove, so two movers never end
 * up on the same name. On a clash it goes on to the next numbered name. parsedInfo skips comments,
 * blank lines and unknown keys, but requires the first group to be [Trash Info] and to hold an
 * absolute Path and a DeletionDate. Trash folders are opened without following links.
 */
#include "BMPlatform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "BMCoding/PathText.h"
#include "BMCoding/PercentEncoding.h"
#include "BMPlatform/PrivateFile.h"

namespace tidora {

namespace {

// Enough for any real collision run; beyond it the Trash is treated as full for that name.
constexpr int maxAttempts = 10'000;
constexpr std::string_view infoSuffix = ".trashinfo";
constexpr std::string_view infoGroup = "[Trash Info]";
// A ".trashinfo" is a few lines; anything longer is not one.
constexpr std::size_t maxInfoBytes = 64 * 1024;

std::string failureFor(const std::string& path) {
    return SafeMove::quotedName(path) + " couldn\u2019t be moved to the Trash.";
}

std::string infoName(std::string_view name) { return std::string(name) + std::string(infoSuffix); }

Directory::UniqueFd openMaking(const std::string& folder, const std::string& failure) {
    Directory::UniqueFd fd = Directory::makeFoldersNoFollow(folder, 0700);
    // The errno of the failed call goes into the error, under the message for the entry being
    // trashed.
    if (!fd.valid()) throw FileOperationError(failure, errno);
    return fd;
}

std::string_view trimmedLine(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    return line;
}

// What the ".trashinfo" of the entry `name` in the open info folder says; the file is not followed
// when it is a link.
std::optional<Trash::Info> infoIn(int folder, std::string_view name) {
    const Directory::UniqueFd file(
        ::openat(folder, infoName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A missing record, a link in its place, or a file that cannot be read all count as no record.
    if (!file.valid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each read, so at most maxInfoBytes plus one buffer is ever held.
        if (text.size() > maxInfoBytes) return std::nullopt;
    }
    return Trash::parsedInfo(text);
}

}  // namespace

std::string Trash::homeFolder(std::string_view home, std::optional<std::string_view> dataHome) {
    // A relative XDG_DATA_HOME is ignored. For example, "/data" gives "/data/Trash", while "data"
    // gives the home folder's ".local/share/Trash".
    if (dataHome && dataHome->starts_with('/')) return PathText::child(*dataHome, "Trash");
    return PathText::child(home, ".local/share/Trash");
}

std::string Trash::homeFolder(std::string_view home) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    return homeFolder(
        home, dataHome != nullptr ? std::optional<std::string_view>(dataHome) : std::nullopt);
}

std::string Trash::filesFolder() const { return PathText::child(m_folder, "files"); }

std::string Trash::infoFolder() const { return PathText::child(m_folder, "info"); }

std::string Trash::candidateName(std::string_view name, int attempt) {
    // Attempt 1 keeps the name; later attempts pass " <attempt>" to PathText::beforeExtension.
    if (attempt <= 1) return std::string(name);
    return PathText::beforeExtension(name, " " + std::to_string(attempt));
}

std::string Trash::infoText(std::string_view originalPath, std::time_t deletedAt) {
    std::tm local{};
    ::localtime_r(&deletedAt, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // The original path is percent-encoded, with "/" left as it is.
    return std::string(infoGroup) + "\nPath=" + PercentEncoding::encoded(originalPath, "/") +
           "\nDeletionDate=" + date + "\n";
}

std::optional<Trash::Info> Trash::parsedInfo(std::string_view text) {
    bool inGroup = false;
    std::optional<std::string> path;
    std::optional<std::string> date;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmedLine(text.substr(0, end));
        // Moves past the line; the last line may have no newline.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('[')) {
            // Only the first group counts; anything after it is another group's.
            if (inGroup) break;
            // A first group other than [Trash Info] rejects the whole record.
            if (line != infoGroup) return std::nullopt;
            inGroup = true;
            continue;
        }
        // A key line before any group rejects the record.
        if (!inGroup) return std::nullopt;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmedLine(line.substr(0, equals));
        const std::string_view value = trimmedLine(line.substr(equals + 1));
        // The first Path and the first DeletionDate win, and later duplicates are ignored.
        if (key == "Path" && !path) {
            path = PercentEncoding::decoded(value);
            // A Path that cannot be decoded, or is not absolute, rejects the record.
            if (!path || !path->starts_with('/')) return std::nullopt;
        } else if (key == "DeletionDate" && !date) {
            date = std::string(value);
        }
    }
    if (!path || !date) return std::nullopt;
    return Info{.originalPath = std::move(*path), .deletionDate = std::move(*date)};
}

std::optional<std::string> Trash::moveToTrash(const Directory::Place& entry,
                                              const BeforeMove& beforeMove) const {
    const std::string failure = failureFor(entry.path);
    const Directory::UniqueFd files = openMaking(filesFolder(), failure);
    const Directory::UniqueFd info = openMaking(infoFolder(), failure);
    // One record text serves every attempt; only the name it is filed under changes.
    const std::string text = infoText(entry.path, std::time(nullptr));
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const std::string name = candidateName(entry.name, attempt);
        // Taken in files/ without a ".trashinfo" (left by another program): passed over, so that
        // no claim is made that the move would only give up again.
        if (Directory::entryStatus(files.get(), name)) continue;
        const std::string claim = infoName(name);
        // Whole or not at all: a crash while it is written leaves no record a file manager cannot
        // read.
        if (const int error = PrivateFile::write(info.get(), claim, text, PrivateFile::Replace::no,
                                                 PrivateFile::Sync::no)) {
            // EEXIST means another record already claims this name, so the next name is tried.
            if (error == EEXIST) continue;
            throw FileOperationError(failure, error);
        }
        const auto unclaim = [&] { ::unlinkat(info.get(), claim.c_str(), 0); };
        const std::string destination = PathText::child(filesFolder(), name);
        // beforeMove sees the final destination and can cancel; the claim is then withdrawn and
        // nothing is returned.
        if (beforeMove && !beforeMove(destination)) {
            unclaim();
            return std::nullopt;
        }
        try {
            // SafeMove never replaces, so a name taken after the entryStatus check fails with
            // EEXIST instead of being overwritten.
            SafeMove::move(entry, Directory::Place{files.get(), name, destination});
            return destination;
        } catch (const FileOperationError& error) {
            // An entry that landed is in the Trash: its ".trashinfo" stays with it.
            if (error.landed()) throw FileOperationError(failure, error.error(), error.landedAt());
            unclaim();
            // Taken between the look and the move: the next name is tried.
            if (error.error() != EEXIST) throw FileOperationError(failure, error.error());
        }
    }
    // All maxAttempts names were taken, which is reported as EEXIST.
    throw FileOperationError(failure, EEXIST);
}

std::string Trash::moveToTrash(const std::string& path) const {
    const Directory::UniqueFd folder =
        Directory::openFolderNoFollow(std::string(PathText::parent(path)));
    if (!folder.valid()) throw FileOperationError(failureFor(path), errno);
    return *moveToTrash(
        Directory::Place{folder.get(), std::string(PathText::lastComponent(path)), path});
}

std::optional<Trash::Info> Trash::info(std::string_view name) const {
    const Directory::UniqueFd folder = Directory::openFolderNoFollow(infoFolder());
    if (!folder.valid()) return std::nullopt;
    return infoIn(folder.get(), name);
}

void Trash::forget(std::string_view name) const {
    const Directory::UniqueFd folder = Directory::openFolderNoFollow(infoFolder());
    // A missing info folder means there is nothing to forget, and a failed unlink is ignored.
    if (folder.valid()) ::unlinkat(folder.get(), infoName(name).c_str(), 0);
}

// Removes a record only when its entry is absent from files/ and cameFrom accepts what the record
// says. Returns whether the record was removed.
bool Trash::forgetUnfilled(std::string_view name,
                           const std::function<bool(const Info&)>& cameFrom) const {
    const Directory::UniqueFd files = Directory::openFolderNoFollow(filesFolder());
    // A files/ folder that does not exist counts as empty; any other failure to open it keeps the
    // record.
    if (!files.valid() && errno != ENOENT) return false;
    if (files.valid() && Directory::entryStatus(files.get(), std::string(name))) return false;
    const Directory::UniqueFd info = Directory::openFolderNoFollow(infoFolder());
    if (!info.valid()) return false;
    const std::optional<Info> record = infoIn(info.get(), name);
    if (!record || !cameFrom(*record)) return false;
    // True only when the unlink itself succeeded.
    return ::unlinkat(info.get(), infoName(name).c_str(), 0) == 0;
}

}  // namespace tidora
