#pragma once
// What the curl side of a benchmark against the fake cloud service is given, shared by the
// service programs of bench/cloud-vs-curl.sh and bench/drive-vs-curl.sh.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "BMCloud/CloudAPI.h"
#include "FakeCloud/FakeCloud.h"

namespace tidora::bench {

// Writes one line to `infoFile`: <base URL> <token> <item id> <part address> <blob address>. The
// part address is part 1 of an upload session of one part of `file`'s size, which takes the same
// PUT again and again; the blob address downloads `stored`. The fake's part size is `partSize`
// again afterwards. Then serves until standard input closes.
inline void publishAndServe(testing::FakeCloud& fake, const std::string& token,
                            const std::string& itemID, const CloudItem& stored,
                            const std::string& file, std::int64_t partSize,
                            const std::string& infoFile) {
    const CloudAPI api(fake.baseURL(), token, std::make_shared<HttpSession>());
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    fake.setPartSize(std::max(partSize, size));
    const CloudUploadSession forCurl = api.startUpload({.parentId = std::nullopt,
                                                        .name = "curl.bin",
                                                        .size = size,
                                                        .sha256 = std::string(64, '0'),
                                                        .mtime = 0});
    fake.setPartSize(partSize);
    const CloudDownload blob = api.download(stored.id);
    std::ofstream(infoFile) << fake.baseURL() << ' ' << token << ' ' << itemID << ' '
                            << forCurl.parts.at(0).url << ' ' << blob.url << '\n';
    char ignored;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
}

}  // namespace tidora::bench
