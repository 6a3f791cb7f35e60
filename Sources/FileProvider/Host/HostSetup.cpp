/*
 * Keeps the list of domains a user has added as a JSON document in `domains.json` under
 * `Manager::stateFolder(home)`. Every change is a read-modify-write of the whole file. `read`
 * decodes it into `DomainsFile`. `write` encodes the whole list and replaces the file through a
 * `.new` sibling and `rename`. No locking is done here, so two processes or threads that change
 * the list at once can lose one another's change.
 */
#include "FileProvider/Host/HostSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/Directory.h"
#include "FileProvider/Error.h"
#include "FileProvider/Manager.h"

namespace tidora::FileProvider::HostSetup {

namespace {

// The coded form of one domain; `codingFields` names the JSON keys that `BMCoding` reads and
// writes.
struct RecordedDomain {
    std::string identifier;
    std::string displayName;
    static constexpr auto codingFields() {
        return FieldList{field("identifier", &RecordedDomain::identifier),
                         field("displayName", &RecordedDomain::displayName)};
    }
};

struct DomainsFile {
    std::vector<RecordedDomain> domains;
    static constexpr auto codingFields() {
        return FieldList{field("domains", &DomainsFile::domains)};
    }
};

std::filesystem::path filePath(const std::filesystem::path& home) {
    return Manager::stateFolder(home) / "domains.json";
}

DomainsFile read(const std::filesystem::path& home) {
    std::ifstream in(filePath(home), std::ios::binary);
    // A file that cannot be opened (usually one not made yet) reads as no domains rather than an
    // error.
    if (!in) return {};
    const std::string text(std::istreambuf_iterator<char>(in), {});
    try {
        return BMCoding::decoder().decode<DomainsFile>(text);
    } catch (const std::exception& error) {
        // A decode failure is turned into an EIO `Error` that names the path, so callers see one
        // error type for both unreadable and malformed files.
        throw Error(Error::posixDomain, EIO,
                    filePath(home).string() + " cannot be read: " + error.what());
    }
}

void write(const std::filesystem::path& home, const DomainsFile& file) {
    const auto path = filePath(home);
    // The state folder is made first, owner-only (0700), since it may not exist before the first
    // domain is recorded.
    if (const int error = Directory::makeFolders(path.parent_path().string(), 0700); error != 0)
        throw Error::posix(error);
    const std::string text = BMCoding::encoder(true).encode(file);
    const auto temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw Error(Error::posixDomain, EIO, "Cannot write " + temporary);
    }
    // `rename` replaces the old file in one step, so a reader sees the old list or the new one,
    // never a half-written file.
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw Error::posix(errno);
}

}  // namespace

std::vector<Domain> recordedDomains(const std::filesystem::path& home) {
    std::vector<Domain> domains;
    for (const auto& recorded : read(home).domains)
        domains.push_back(Domain{recorded.identifier, recorded.displayName});
    return domains;
}

void recordDomain(const std::filesystem::path& home, const Domain& domain) {
    DomainsFile file = read(home);
    for (auto& recorded : file.domains) {
        // The identifier is the key: recording it again only changes the display name and keeps
        // its place in the order.
        if (recorded.identifier == domain.identifier) {
            recorded.displayName = domain.displayName;
            write(home, file);
            return;
        }
    }
    file.domains.push_back({domain.identifier, domain.displayName});
    write(home, file);
}

void forgetDomain(const std::filesystem::path& home, const std::string& identifier) {
    DomainsFile file = read(home);
    // Removing an identifier that is not recorded still rewrites the file, unchanged.
    std::erase_if(file.domains, [&](const RecordedDomain& recorded) {
        return recorded.identifier == identifier;
    });
    write(home, file);
}

}  // namespace tidora::FileProvider::HostSetup
