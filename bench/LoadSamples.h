#pragma once
// What the agent load runs share: client threads that call the agent over its socket in a loop
// while some long work runs, and the report of their calls' latencies (percentiles, failures, calls
// slower than 1 s).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace tidora::bench {

struct Sample {
    double milliseconds = 0;
    bool failed = false;
};

inline double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Runs `clients` threads, each calling `call(thread, random)` again and again while `running` holds;
// a call that throws counts as failed. Returns every call's sample once the threads have ended.
template <class Call>
std::vector<Sample> callWhile(int clients, const std::atomic<bool>& running, Call call) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Sample> samples;
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<Sample> mine;
            while (running) {
                const auto started = Clock::now();
                Sample sample;
                try {
                    call(t, random);
                } catch (const std::exception&) {
                    sample.failed = true;
                }
                sample.milliseconds =
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                mine.push_back(sample);
            }
            const std::lock_guard lock(mutex);
            samples.insert(samples.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads) thread.join();
    return samples;
}

// Prints the run's figures; true when every call was answered within 1 s.
inline bool report(const std::vector<Sample>& samples, double seconds) {
    std::vector<double> latencies;
    std::size_t failures = 0;
    for (const Sample& sample : samples) {
        latencies.push_back(sample.milliseconds);
        if (sample.failed) ++failures;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto slow = static_cast<std::size_t>(
        std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 1'000; }));
    std::printf("calls %zu, failed %zu, slower than 1 s %zu, throughput %.0f calls/s\n",
                latencies.size(), failures, slow, static_cast<double>(latencies.size()) / seconds);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f  max %.2f\n",
                percentile(latencies, 0.5), percentile(latencies, 0.9), percentile(latencies, 0.99),
                percentile(latencies, 0.999), latencies.empty() ? 0.0 : latencies.back());
    return failures == 0 && slow == 0;
}

}  // namespace tidora::bench
