// libFuzzer target: request bytes through the request handler's decoding and dispatch, over an
// engine of a temporary home folder (never the user's data) with an in-memory history database.
// Inputs of even length come from the application, odd ones from another client, so that both
// sides of every caller rule are reached.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Engine.h"
#include "BMEngine/RequestHandler.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMPlatform/PermissionInspector.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace {

using namespace tidora;

struct Target {
    std::string home;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<RequestHandler> handler;
};

Target* target = nullptr;

void write(const std::filesystem::path& path, std::size_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tidora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    const std::string home = std::filesystem::canonical(pattern).string();
    // Everything the engine finds through the environment points at the temporary home too.
    ::setenv("HOME", home.c_str(), 1);
    write(home + "/Library/Caches/com.example.app/blob", 4096);
    write(home + "/Library/Logs/example.log", 512);
    write(home + "/Downloads/setup.dmg", 2048);
    write(home + "/Projects/site/node_modules/x/index.js", 100);
    write(home + "/Projects/site/package.json", 10);
    std::filesystem::create_directories(home + "/.Trash");

    target = new Target;
    target->home = home;
    const SafetyGuard safety(SafetyPolicy::standard(home));
    target->engine = std::make_unique<Engine>(Engine::Services{
        .rules = BuiltinRules::all(),
        .safety = safety,
        .quarantineRoot = home + "/Library/Application Support/Tidora/Quarantine",
        .store = std::make_shared<OperationStore>(),
        .inventory = AppInventory({home + "/Applications"}),
        // No Docker program: the finder gets one that does not exist.
        .docker = DockerFinder(home, home + "/no-docker"),
    });
    AgentInfo info;
    info.version = "0.1.0";
    info.protocolVersion = 2;
    info.pid = static_cast<std::int32_t>(::getpid());
    target->handler = std::make_unique<RequestHandler>(info, safety, PermissionInspector(home),
                                                       *target->engine, std::nullopt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PeerIdentity app{1, std::string("com.tidora.app"), std::nullopt};
    const PeerIdentity client{2, std::string("com.tidora.cli"), std::nullopt};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string reply = target->handler->handle(bytes, size % 2 == 0 ? app : client);
    // The agent always answers.
    if (reply.empty()) ::abort();
    return 0;
}
