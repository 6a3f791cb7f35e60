// The part loop of an upload against storage that answers each part after 50 ms: 256 MiB in
// 8 MiB parts, at concurrency 1, 3 and 8. Shows how much the parts in flight hide the storage's
// latency. The fake service runs in this process, on loopback.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BMCloud/CloudTransfers.h"
#include "FakeCloud/FakeCloud.h"

namespace {

using namespace tidora;
namespace fs = std::filesystem;

constexpr std::int64_t kFileBytes = 256 * 1024 * 1024;
constexpr std::int64_t kPartBytes = 8 * 1024 * 1024;

// A 256 MiB file of varied bytes in a temporary folder, removed at the end.
class BenchFile {
public:
    BenchFile() {
        std::string pattern = (fs::temp_directory_path() / "tidora-cloud-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
        m_path = (m_folder / "upload.bin").string();
        std::string block(1024 * 1024, '\0');
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (std::int64_t written = 0; written < kFileBytes;
             written += static_cast<std::int64_t>(block.size())) {
            for (std::size_t i = 0; i < block.size(); i += 64)
                block[i] = static_cast<char>(std::rand());
            if (::write(fd, block.data(), block.size()) < 0) break;
        }
        ::close(fd);
    }
    ~BenchFile() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    fs::path m_folder;
    std::string m_path;
};

void BM_UploadWithSlowParts(benchmark::State& state) {
    static BenchFile file;
    testing::FakeCloud fake;
    fake.setPartSize(kPartBytes);
    fake.setKeepContents(false);
    const auto session = std::make_shared<HttpSession>();
    const CloudTransfers transfers(CloudAPI(fake.baseURL(), fake.issueToken(), session), session,
                                   static_cast<int>(state.range(0)), 3);
    for (auto _ : state) {
        fake.queue("PUT /storage/part",
                   testing::FakeAnswer{.served = true, .delay = std::chrono::milliseconds(50)},
                   static_cast<int>(kFileBytes / kPartBytes));
        benchmark::DoNotOptimize(transfers.upload({.fileURL = file.path(),
                                                   .parentID = std::nullopt,
                                                   .name = "bench.bin",
                                                   .origin = std::nullopt,
                                                   .replaceItemID = std::nullopt,
                                                   .baseVersion = std::nullopt,
                                                   .onConflict = "rename"}));
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_UploadWithSlowParts)
    ->Arg(1)
    ->Arg(3)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
