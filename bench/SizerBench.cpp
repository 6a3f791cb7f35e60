// The directory sizer's speed. Without arguments: Google Benchmark figures over a generated tree
// of about 20,000 files. With arguments it serves bench/sizer-vs-peers.sh:
//   SizerBench --generate <folder> [files]   builds a developer-home-shaped tree (once)
//   SizerBench --measure <folder> [threads]  prints "<bytes> <files>" of one measurement

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BMEngine/Scan/DirectorySizer.h"

namespace {

namespace fs = std::filesystem;
using tidora::DirectorySizer::measure;

// prefix followed by n ("pkg" 7 -> "pkg7"); appended rather than added, which GCC 12 misreads.
std::string numbered(const char* prefix, long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

void writeFile(const fs::path& path, std::size_t bytes) {
    static const std::string content(1 << 16, 'x');
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t chunk = std::min(left, content.size());
        if (::write(fd, content.data(), chunk) <= 0) break;
        left -= chunk;
    }
    ::close(fd);
}

void sparseFile(const fs::path& path, off_t length) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)::ftruncate(fd, length);
    (void)::pwrite(fd, "data", 4, length / 2);
    ::close(fd);
}

// A tree shaped like a developer's home: deep package folders full of small files, content-
// addressed caches, application caches, git objects, a few large and sparse files, hard links from
// a package store and links between packages. `files` is the approximate number of regular files.
void generate(const fs::path& root, long files) {
    std::mt19937 random(42);
    const auto smallSize = [&] { return static_cast<std::size_t>(random() % 6000); };
    long made = 0;
    const auto file = [&](const fs::path& path) {
        writeFile(path, smallSize());
        ++made;
    };
    const long perShare = files / 100;

    // 55 %: projects with node_modules, packages nested three levels deep.
    std::vector<fs::path> storeFiles;
    for (int project = 0; made < perShare * 55; ++project) {
        const fs::path modules = root / "Projects" / numbered("app", project) / "node_modules";
        for (int package = 0; package < 120 && made < perShare * 55; ++package) {
            const fs::path base = modules / numbered("pkg", package);
            for (const char* part : {"lib/internal/util", "dist/esm", "dist/cjs", "src"}) {
                fs::create_directories(base / part);
                for (int f = 0; f < 9; ++f) file(base / part / (numbered("m", f) + ".js"));
            }
            file(base / "package.json");
            fs::create_directories(modules / ".bin");
            std::error_code ignored;
            const fs::path target = fs::path("..") / numbered("pkg", package) / "dist/cjs/m0.js";
            fs::create_symlink(target, modules / ".bin" / numbered("pkg", package), ignored);
            if (storeFiles.size() < 20000) storeFiles.push_back(base / "src/m1.js");
        }
    }
    // 5 %: hard links into a package store.
    const fs::path store = root / "Library/pnpm/store/v3/files";
    for (std::size_t i = 0; i < storeFiles.size() && made < perShare * 60; ++i) {
        const fs::path folder = store / std::to_string(i % 256);
        fs::create_directories(folder);
        std::error_code ignored;
        fs::create_hard_link(storeFiles[i], folder / std::to_string(i), ignored);
        ++made;
    }
    // 15 %: npm's content-addressed cache, two levels of hexadecimal folders.
    for (long i = 0; made < perShare * 75; ++i) {
        char a[8], b[8];
        std::snprintf(a, sizeof a, "%02lx", i % 256);
        std::snprintf(b, sizeof b, "%02lx", (i / 256) % 256);
        const fs::path folder = root / ".npm/_cacache/content-v2/sha512" / a / b;
        fs::create_directories(folder);
        file(folder / numbered("c", i));
    }
    // 15 %: application caches.
    for (int app = 0; made < perShare * 90; ++app) {
        const fs::path folder =
            root / "Library/Caches" / numbered("com.example.app", app) / "Cache.db-wal";
        fs::create_directories(folder);
        for (int f = 0; f < 150 && made < perShare * 90; ++f) file(folder / numbered("entry", f));
    }
    // The rest: git objects.
    for (long i = 0; made < files; ++i) {
        char a[8];
        std::snprintf(a, sizeof a, "%02lx", i % 256);
        const fs::path folder = root / "Projects/app0/.git/objects" / a;
        fs::create_directories(folder);
        file(folder / numbered("obj", i));
    }
    // Large and sparse files.
    fs::create_directories(root / ".cache/huggingface/hub");
    for (int i = 0; i < 8; ++i)
        writeFile(root / ".cache/huggingface/hub" / numbered("model", i), 16 << 20);
    fs::create_directories(root / "Downloads");
    for (int i = 0; i < 6; ++i)
        sparseFile(root / "Downloads" / (numbered("disk", i) + ".img"), off_t(4) << 30);
}

// Made on first use, removed at the end of the run.
fs::path generatedTree;

const fs::path& smallTree() {
    if (generatedTree.empty()) {
        std::string pattern = (fs::temp_directory_path() / "tidora-sizer-bench-XXXXXX").string();
        generatedTree = ::mkdtemp(pattern.data());
        generate(generatedTree, 20000);
    }
    return generatedTree;
}

void measureTree(benchmark::State& state) {
    const std::string root = smallTree().string();
    const int threads = static_cast<int>(state.range(0));
    std::int64_t files = 0;
    for (auto _ : state) {
        const auto size = measure(root, threads);
        files = size.files;
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * files);
}
BENCHMARK(measureTree)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0) {
        generate(argv[2], argc >= 4 ? std::atol(argv[3]) : 1000000);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) {
        const auto size = measure(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0);
        std::printf("%lld %lld\n", static_cast<long long>(size.bytes),
                    static_cast<long long>(size.files));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!generatedTree.empty()) fs::remove_all(generatedTree, ignored);
    return 0;
}
