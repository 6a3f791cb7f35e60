// AgentLoad's cloud mode: 64 client threads call cloudStatus and cleanProgress over the socket while
// a clean moves one 1 GiB file to the loopback fake cloud service. Every call must be answered,
// none slower than 1 s.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BMEngine/Cloud/CloudCredentials.h"
#include "BMEngine/Engine.h"
#include "BMXPC/AgentClient.h"
#include "FakeCloud/FakeCloud.h"
#include "LoadSamples.h"
#include "TidoraAgent/AgentProcess.h"

namespace tidora::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 1 << 30 is 1,073,741,824 bytes, so the write loop below runs 1,024 times with 1 MiB blocks.
constexpr std::int64_t fileBytes = std::int64_t{1} << 30;

// A 1 GiB file of varied bytes (a file of zeros would flatter the hashing).
void writeBigFile(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string block(std::size_t{1} << 20, '\0');
    // Each byte is (i × 131) mod 251, giving values 0 to 250 that vary along the block.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) % 251);
    for (std::int64_t written = 0; written < fileBytes;
         written += static_cast<std::int64_t>(block.size())) {
        // written >> 20 is the block's index (0 to 1023, truncated to a char), so consecutive
        // blocks differ in their first byte rather than repeating exactly.
        block[0] = static_cast<char>(written >> 20);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

}  // namespace

// Returns 0 when the move finishes one item and the call report passes, 1 when either fails, and 2
// when the temporary folder cannot be made.
int runCloudLoad(int clients) {
    testing::FakeCloud fake;
    fake.setKeepContents(false);

    std::string pattern = (fs::temp_directory_path() / "tidora-load-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path root = fs::canonical(pattern);
    const fs::path home = root / "home";
    const fs::path support = home / "Library/Application Support/Tidora";
    fs::create_directories(support);
    fs::create_directories(home / "Documents");
    const fs::path big = home / "Documents/big.bin";
    writeBigFile(big);
    // The credentials file and the HOME and BM_CLOUD_URL variables are all in place before the
    // agent is constructed below.
    FileCredentialStore(support.string() + "/cloud-session.dev.json")
        .save(CloudCredentials{fake.issueToken(), "me@example.com", "user-1", "device-1",
                               "Load Mac", fake.baseURL()});
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("BM_CLOUD_URL", fake.baseURL().c_str(), 1);

    int status = 0;
    {
        agent::AgentProcess::Options options;
        options.home = home.string();
        options.socket = root / "agent.sock";
        options.logSink = [](std::string_view) {};
        // The agent runs inside this process, so its engine can be driven directly while the
        // clients reach it through its socket.
        agent::AgentProcess agent(std::move(options));
        Engine& engine = agent.engine();

        // The plan covers only the big file, and every one of its items goes into the request.
        const CleanPlan plan = engine.scans().cloudOffloadPlan({big.string()});
        CleanRequest request;
        request.planID = plan.id;
        request.mode = CleanMode::cloud;
        request.userConfirmed = true;
        for (const PlanItem& item : plan.items) request.itemIDs.push_back(item.id);

        std::atomic<bool> moving = true;
        const auto started = Clock::now();
        // status is written by this thread and read only after join. moving turns false whether
        // the move succeeded or threw, which ends the callers' loop either way.
        std::thread move([&] {
            try {
                const OperationSummary summary =
                    engine.cleaning().clean(request, {ClientKind::app, "Tidora", "0.1.0"});
                std::printf("move %s: %lld done, %lld failed\n", summary.id.c_str(),
                            static_cast<long long>(summary.doneCount),
                            static_cast<long long>(summary.failedCount));
                // Exactly one item must be done: the single big file.
                if (summary.doneCount != 1) status = 1;
            } catch (const std::exception& error) {
                std::printf("move failed: %s\n", error.what());
                status = 1;
            }
            moving = false;
        });
        const std::vector<Sample> samples =
            callWhile(clients, moving, [&](int, std::mt19937& random) {
                const AgentClient caller("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"},
                                         30, agent.socketPath());
                if (random() % 2 == 0) {
                    caller.call(BMMethod::CloudStatus{});
                } else {
                    caller.call(BMMethod::CleanProgress{plan.id});
                }
            });
        move.join();
        // Measured after join, so the seconds cover the whole move.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("%d clients during a %.1f s move of 1 GiB to the cloud drive\n", clients,
                    seconds);
        if (!report(samples, seconds)) status = 1;
    }
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing, so the status is still
    // returned.
    fs::remove_all(root, ignored);
    return status;
}

}  // namespace tidora::bench
