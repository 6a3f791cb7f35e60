// The cloud transfers as separate processes, for bench/cloud-vs-curl.sh (not a Google Benchmark,
// so run-bench.sh leaves it alone):
//   CloudTransfer serve <file> <info-file> [part-size]
//       runs the fake service on 127.0.0.1 until standard input closes; it serves <file> as a
//       stored item and opens an upload session of the file's size for curl -T. The info file
//       gets one line: <base URL> <token> <item id> <part address> <blob address>.
//   CloudTransfer upload <base URL> <token> <file>      uploads the file (concurrency 3, retries 3)
//   CloudTransfer download <base URL> <token> <item id> <destination>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudTransfers.h"
#include "CurlPeer.h"
#include "FakeCloud/FakeCloud.h"

namespace {

using namespace tidora;

int usage() {
    std::cerr << "usage: CloudTransfer serve <file> <info-file> [part-size]\n"
                 "       CloudTransfer upload <base> <token> <file>\n"
                 "       CloudTransfer download <base> <token> <item> <destination>\n";
    return 64;
}

int serve(const std::string& file, const std::string& infoFile, std::int64_t partSize) {
    testing::FakeCloud fake;
    fake.setPartSize(partSize);
    // Every upload is checked in full; its bytes are then dropped, so that runs do not pile up.
    fake.setKeepContents(false);
    const std::string token = fake.issueToken();
    const CloudItem stored = fake.addFileCopy(std::nullopt, "served.bin", file);

    bench::publishAndServe(fake, token, stored.id, stored, file, partSize, infoFile);
    return 0;
}

CloudTransfers engine(const std::string& base, const std::string& token) {
    const auto session = std::make_shared<HttpSession>();
    return CloudTransfers(CloudAPI(base, token, session), session, 3, 3);
}

int upload(const std::string& base, const std::string& token, const std::string& file) {
    (void)engine(base, token)
        .upload({.fileURL = file,
                 .parentID = std::nullopt,
                 .name = "bench.bin",
                 .origin = std::nullopt,
                 .replaceItemID = std::nullopt,
                 .baseVersion = std::nullopt,
                 .onConflict = "rename"});
    return 0;
}

int download(const std::string& base, const std::string& token, const std::string& id,
             const std::string& to) {
    const CloudTransfers transfers = engine(base, token);
    transfers.download(transfers.api().item(id), to);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "serve") {
            return serve(args[1], args[2], args.size() > 3 ? std::stoll(args[3]) : 8 * 1024 * 1024);
        }
        if (args.size() == 4 && args[0] == "upload") return upload(args[1], args[2], args[3]);
        if (args.size() == 5 && args[0] == "download")
            return download(args[1], args[2], args[3], args[4]);
    } catch (const CloudError& error) {
        std::cerr << "CloudTransfer: " << error.code << ": " << error.message << '\n';
        return 1;
    }
    return usage();
}
