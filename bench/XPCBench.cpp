// Round trips of ping-sized calls through the agent transport: one connection per call, a trivial
// handler, 1 and 8 client threads.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/Envelope.h"
#include "BMXPC/AgentClient.h"
#include "BMXPC/AgentListener.h"

namespace {

using namespace tidora;

// Serves a socket in a fresh temporary folder; the handler decodes each request and answers a Pong
// with fixed agent details under the request's own id, so the reply matches the call that sent it.
struct Agent {
    Agent() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tidora-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        AgentListener::Options options;
        options.socket = folder / "agent.sock";
        listener = std::make_unique<AgentListener>(
            "com.tidora.agent", std::nullopt,
            [](const std::string& bytes, const PeerIdentity&) {
                const auto request = BMCoding::decoder().decode<BMRequest>(bytes);
                AgentInfo info;
                info.version = "0.1.0";
                info.protocolVersion = 2;
                info.executablePath = "/opt/Tidora.app/Contents/MacOS/TidoraAgent";
                return BMCoding::encoder(false).encode(
                    BMResponse(request.id, BMOutcome::success(BMResult::Pong{info})));
            },
            options);
        listener->resume();
    }
    // The listener is destroyed first, then its folder and socket are removed.
    ~Agent() {
        listener.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::unique_ptr<AgentListener> listener;
};

Agent& agent() {
    // One agent per process, created on first call and shared by both registrations, including the
    // eight-thread run.
    static Agent shared;
    return shared;
}

void ping(benchmark::State& state) {
    // Each benchmark thread builds its own client, connected to the shared listener's socket.
    const AgentClient client("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 10,
                             agent().listener->socketPath());
    for (auto _ : state) benchmark::DoNotOptimize(client.call(BMMethod::Ping{}));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Five repetitions, with only their aggregates printed.
BENCHMARK(ping)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ping)->Threads(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
