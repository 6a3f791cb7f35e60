// The setting of bench/drive-vs-curl.sh and bench/drive-vs-local.sh, as separate processes (not a
// Google Benchmark, so run-bench.sh does not run it as one):
//   DriveService serve <home> <file> <info-file> <entries>
//       runs the fake service on 127.0.0.1 until standard input closes. It holds <file> as
//       "large.bin" and a folder "big" of <entries> small files, opens an upload session of the
//       file's size for curl -T, and stores a signed-in session for the agent of <home> (the file
//       an unsigned build keeps it in). The info file gets one line:
//       <base URL> <token> <big folder id> <part address> <blob address>.
//   DriveService mount <home> <bundle>    adds the drive's domain: the bundle's tdDrive serves it
//                                          at <home>/Library/CloudStorage/tdDrive
//   DriveService unmount <home> <bundle>  removes the domain
//   DriveService idle                     returns once the host has nothing left to do
//   DriveService lookup <info-file> <path>
//       prints "<id> <kind> <size> <version> <mode> <mtime>" of the live item at the path under
//       the drive's top level (mode in octal, "-" when none; mtime in milliseconds), or "none"
//   DriveService count <info-file> <path>  prints the live files under the folder, all levels down
//   DriveService trash <info-file> [<folder>]
//       prints the number of items in Recently deleted (its first page), or of those whose folder
//       is the one at that path
//   DriveService read <file>
//       reads the file to its end in 1 MiB pieces; prints the seconds from open to the first MiB
//       and to the end
// The host is started detached: systemctl is never asked, so no unit of the user's is touched.
// The control socket and the host share the runtime folder of TIDORA_RUNTIME_DIR.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "BMCloud/CloudAPI.h"
#include "BMCoding/PathText.h"
#include "BMEngine/Cloud/CloudCredentials.h"
#include "BMPlatform/Directory.h"
#include "BMProtocol/CloudConstants.h"
#include "CurlPeer.h"
#include "FakeCloud/FakeCloud.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Manager.h"

namespace {

using namespace tidora;

int usage() {
    std::cerr << "usage: DriveService serve <home> <file> <info-file> <entries>\n"
                 "       DriveService mount <home> <bundle>\n"
                 "       DriveService unmount <home> <bundle>\n"
                 "       DriveService idle\n"
                 "       DriveService lookup <info-file> <path>\n"
                 "       DriveService count <info-file> <path>\n"
                 "       DriveService trash <info-file> [<folder>]\n"
                 "       DriveService read <file>\n";
    return 64;
}

int serve(const std::filesystem::path& home, const std::string& file, const std::string& infoFile,
          long entries) {
    testing::FakeCloud fake;
    // Large uploads are checked in full, then their bytes dropped: a gigabyte is not kept twice.
    // Small ones are kept, so that what the drive wrote can be read back once the replica is gone.
    fake.setDropContentsAbove(64 * 1024 * 1024);
    const std::string token = fake.issueToken();
    const CloudItem big = fake.addFolder(std::nullopt, "big");
    for (long i = 0; i < entries; ++i)
        fake.addFile(big.id, "file-" + std::to_string(i) + ".txt", "x\n");
    const CloudItem stored = fake.addFileCopy(std::nullopt, "large.bin", file);

    const std::string support = (home / "Library/Application Support/Tidora").string();
    Directory::makeFolders(support, 0700);
    FileCredentialStore(support + "/cloud-session.dev.json")
        .save(CloudCredentials{.token = token,
                               .email = "me@example.com",
                               .userID = "bench",
                               .deviceID = "bench",
                               .deviceName = "Bench",
                               .serviceURL = fake.baseURL()});

    bench::publishAndServe(fake, token, big.id, stored, file, 8 * 1024 * 1024, infoFile);
    return 0;
}

FileProvider::Manager::Environment environment(const std::string& home, const std::string& bundle) {
    return {.home = home,
            .application = bundle,
            .systemctl = "/bin/false",
            .startTimeout = std::chrono::seconds(60)};
}

const FileProvider::Domain drive{.identifier = std::string(CloudConstants::domainIdentifier),
                                 .displayName = std::string(CloudConstants::domainDisplayName)};

int idle() {
    // A host that is busy for longer than this has stopped making progress.
    const std::string answer = FileProvider::ControlSocket::send(
        FileProvider::ControlSocket::path(drive.identifier), "idle", std::chrono::hours(1));
    if (answer != "ok") throw std::runtime_error("the host answered " + answer);
    return 0;
}

// A client of the service `serve` runs, from the first two words of its info file.
CloudAPI serviceClient(const std::string& infoFile) {
    std::ifstream info(infoFile);
    std::string base;
    std::string token;
    if (!(info >> base >> token)) throw std::runtime_error("no service in " + infoFile);
    return CloudAPI(base, token, std::make_shared<HttpSession>());
}

// The live item at a path under the top level; none when a component is missing.
std::optional<CloudItem> itemAt(const CloudAPI& api, const std::string& path) {
    std::optional<CloudItem> found;
    for (const std::string& name : PathText::components(path)) {
        if (found && !found->isFolder()) return std::nullopt;
        std::optional<CloudItem> child;
        for (CloudItem& item : api.allChildren(found ? std::optional(found->id) : std::nullopt)) {
            if (item.name == name) child = std::move(item);
        }
        if (!child) return std::nullopt;
        found = std::move(child);
    }
    return found;
}

int lookup(const std::string& infoFile, const std::string& path) {
    const auto item = itemAt(serviceClient(infoFile), path);
    if (!item) {
        std::cout << "none\n";
        return 0;
    }
    char mode[24] = "-";
    if (item->mode)
        std::snprintf(mode, sizeof mode, "%llo", static_cast<unsigned long long>(*item->mode));
    std::cout << item->id << ' ' << (item->isFolder() ? "folder" : "file") << ' ' << item->size
              << ' ' << item->version << ' ' << mode << ' ' << item->mtime << '\n';
    return 0;
}

int count(const std::string& infoFile, const std::string& path) {
    const CloudAPI api = serviceClient(infoFile);
    const auto top = itemAt(api, path);
    if (!top || !top->isFolder()) throw std::runtime_error("no folder at " + path);
    std::int64_t files = 0;
    std::vector<std::string> folders{top->id};
    while (!folders.empty()) {
        const std::string id = folders.back();
        folders.pop_back();
        for (const CloudItem& item : api.allChildren(id)) {
            if (item.isFolder())
                folders.push_back(item.id);
            else
                ++files;
        }
    }
    std::cout << files << '\n';
    return 0;
}

int trash(const std::string& infoFile, const std::optional<std::string>& folder) {
    const CloudAPI api = serviceClient(infoFile);
    std::optional<std::string> parent;
    if (folder) {
        const auto found = itemAt(api, *folder);
        if (!found || !found->isFolder()) throw std::runtime_error("no folder at " + *folder);
        parent = found->id;
    }
    std::size_t deleted = 0;
    for (const CloudItem& item : api.trash()) deleted += !folder || item.parentId == parent ? 1 : 0;
    std::cout << deleted << '\n';
    return 0;
}

int read(const std::string& file) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration duration) {
        return std::chrono::duration<double>(duration).count();
    };
    constexpr std::int64_t piece = 1 << 20;
    const auto opened = Clock::now();
    Directory::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw std::runtime_error("cannot open " + file);
    std::string buffer(piece, '\0');
    std::int64_t total = 0;
    std::optional<Clock::time_point> firstPiece;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0)
            throw std::runtime_error("cannot read " + file + " after " + std::to_string(total) +
                                     " bytes");
        if (got == 0) break;
        total += got;
        if (!firstPiece && total >= piece) firstPiece = Clock::now();
    }
    const auto end = Clock::now();
    std::cout << "first-mib " << seconds(firstPiece.value_or(end) - opened) << " end "
              << seconds(end - opened) << " bytes " << total << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 5 && args[0] == "serve")
            return serve(args[1], args[2], args[3], std::stol(args[4]));
        if (args.size() == 3 && args[0] == "mount") {
            FileProvider::Manager::addDomain(environment(args[1], args[2]), drive);
            return 0;
        }
        if (args.size() == 3 && args[0] == "unmount") {
            FileProvider::Manager::removeDomain(environment(args[1], args[2]), drive,
                                                FileProvider::DomainRemovalMode::removeAll);
            return 0;
        }
        if (args.size() == 1 && args[0] == "idle") return idle();
        if (args.size() == 3 && args[0] == "lookup") return lookup(args[1], args[2]);
        if (args.size() == 3 && args[0] == "count") return count(args[1], args[2]);
        if ((args.size() == 2 || args.size() == 3) && args[0] == "trash") {
            return trash(args[1], args.size() == 3 ? std::optional(args[2]) : std::nullopt);
        }
        if (args.size() == 2 && args[0] == "read") return read(args[1]);
    } catch (const std::exception& error) {
        std::cerr << "DriveService: " << error.what() << '\n';
        return 1;
    }
    return usage();
}
