// The setting of bench/drive-vs-curl.sh, as separate processes (not a Google Benchmark, so
// run-bench.sh leaves it alone):
//   DriveService serve <home> <file> <info-file> <entries>
//       runs the fake service on 127.0.0.1 until standard input closes. It holds <file> as
//       "large.bin" and a folder "big" of <entries> small files, opens an upload session of the
//       file's size for curl -T, and stores a signed-in session for the agent of <home> (the file
//       an unsigned build keeps it in). The info file gets one line:
//       <base URL> <token> <big folder id> <part address> <blob address>.
//   DriveService mount <home> <bundle>    adds the drive's domain: the bundle's tdDrive serves it
//                                          at <home>/Library/CloudStorage/tdDrive
//   DriveService unmount <home> <bundle>  removes the domain
// The host is started detached: systemctl is never asked, so no unit of the user's is touched.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BMEngine/Cloud/CloudCredentials.h"
#include "BMPlatform/Directory.h"
#include "BMProtocol/CloudConstants.h"
#include "CurlPeer.h"
#include "FakeCloud/FakeCloud.h"
#include "FileProvider/Manager.h"

namespace {

using namespace tidora;

int usage() {
    std::cerr << "usage: DriveService serve <home> <file> <info-file> <entries>\n"
                 "       DriveService mount <home> <bundle>\n"
                 "       DriveService unmount <home> <bundle>\n";
    return 64;
}

int serve(const std::filesystem::path& home, const std::string& file, const std::string& infoFile, long entries) {
    testing::FakeCloud fake;
    // Uploads are checked in full, then their bytes dropped: a gigabyte is not kept twice.
    fake.setKeepContents(false);
    const std::string token = fake.issueToken();
    const CloudItem big = fake.addFolder(std::nullopt, "big");
    for (long i = 0; i < entries; ++i) fake.addFile(big.id, "file-" + std::to_string(i) + ".txt", "x\n");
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
    return {.home = home, .application = bundle, .systemctl = "/bin/false", .startTimeout = std::chrono::seconds(60)};
}

const FileProvider::Domain drive{.identifier = std::string(CloudConstants::domainIdentifier),
                                 .displayName = std::string(CloudConstants::domainDisplayName)};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 5 && args[0] == "serve") return serve(args[1], args[2], args[3], std::stol(args[4]));
        if (args.size() == 3 && args[0] == "mount") {
            FileProvider::Manager::addDomain(environment(args[1], args[2]), drive);
            return 0;
        }
        if (args.size() == 3 && args[0] == "unmount") {
            FileProvider::Manager::removeDomain(environment(args[1], args[2]), drive,
                                                FileProvider::DomainRemovalMode::removeAll);
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << "DriveService: " << error.what() << '\n';
        return 1;
    }
    return usage();
}
