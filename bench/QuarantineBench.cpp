// The Quarantine screen's work for a list of 10,000 quarantined items (grouping them by clean and
// working out each row's title, subtitle and icon and each section's texts, as the screen fills its
// list) against the cost of decoding the agent's reply with that list, in one run: the screen
// should cost no more than the bytes it gets.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/Envelope.h"
#include "TidoraAppCore/QuarantineScreenState.h"

namespace {

using namespace tidora;

constexpr std::size_t itemCount = 10'000;

// 100 cleans of 100 items each, interleaved as the agent lists them; a tenth are Docker objects.
std::vector<QuarantinedItem> quarantine() {
    std::vector<QuarantinedItem> items;
    items.reserve(itemCount);
    const Date start = *Date::fromISO8601("2026-12-01T10:00:00Z");
    for (std::size_t i = 0; i < itemCount; ++i) {
        const std::size_t clean = i % 100;
        const std::string name = "com.example.app" + std::to_string(i);
        items.push_back(QuarantinedItem{
            .operationID = "OP" + std::to_string(clean),
            .itemID = std::to_string(100000000000 + i),
            .path = i % 10 == 0 ? "docker:volume/" + name
                                : "/home/me/Library/Application Support/" + name,
            .category = CleanCategory::appState,
            .sizeBytes = static_cast<std::int64_t>((i * 7919) % 100'000) * 4096,
            .quarantinedAt = start.addingSeconds(static_cast<double>(clean) * 3600),
            .purgeAt = start.addingSeconds(static_cast<double>(clean) * 3600 + 7 * 86'400)});
    }
    return items;
}

void groupAndFill(benchmark::State& state) {
    const std::vector<QuarantinedItem> items = quarantine();
    for (auto _ : state) {
        std::size_t characters = 0;
        for (const auto& group : app::QuarantineScreenState::groups(items)) {
            characters += app::QuarantineScreenState::sectionTitle(group).size();
            characters += app::QuarantineScreenState::sectionPurgeText(group).size();
            for (const QuarantinedItem& item : group.items) {
                characters += app::QuarantineScreenState::rowTitle(item).size();
                characters += app::QuarantineScreenState::subtitle(item, "/home/me").size();
                characters += app::QuarantineScreenState::rowIcon(item).symbol.size();
            }
        }
        benchmark::DoNotOptimize(characters);
    }
}

void decodeQuarantineReply(benchmark::State& state) {
    const std::string bytes = BMCoding::encoder(false).encode(
        BMResponse(UUID::random(), BMOutcome::success(BMResult::Quarantine{quarantine()})));
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::decoder().decode<BMResponse>(bytes));
    state.counters["replyBytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(groupAndFill)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeQuarantineReply)->Unit(benchmark::kMillisecond);

}  // namespace
