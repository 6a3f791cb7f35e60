#pragma once
// Docker objects whose space can be reclaimed (unused images, stopped containers, unattached volumes,
// the build cache), found by running the Docker program once and reading its JSON report, and removed
// one at a time by running it again. The engine scans with it; the executor and the purge remove.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/DockerItem.h"

namespace tidora {

struct DockerFinder {
    // What one run of the program gave: its exit status (the signal number when a signal ended it)
    // and both streams as UTF-8 text.
    struct RunResult {
        std::int32_t status = 0;
        std::string output;
        std::string error;

        friend bool operator==(const RunResult&, const RunResult&) = default;
    };
    // Runs a program with its arguments and waits for it; called from any thread.
    using Runner = std::function<RunResult(const std::string& executable,
                                           const std::vector<std::string>& arguments)>;

    // One reclaimable object.
    struct Found {
        DockerItem::Kind kind;
        // The operand that remove hands to the program.
        std::string reference;
        // The object's identity within a plan; starts "docker:".
        std::string key;
        std::string name;
        std::int64_t sizeBytes = 0;
        // Why it can go and what removing it means, for the user.
        std::string reason;
        bool preselect = false;

        friend bool operator==(const Found&, const Found&) = default;
    };

    // The outcome of a scan; every failure is one of its cases.
    struct Availability {
        enum class Case { found, notRunning, notInstalled };
        Case which = Case::notInstalled;
        // Case found: what the program reported as reclaimable (possibly nothing).
        std::vector<Found> items;
        // Case notRunning: why, for the user.
        std::string message;

        static Availability found(std::vector<Found> items) {
            return {Case::found, std::move(items), {}};
        }
        static Availability notRunning(std::string message) {
            return {Case::notRunning, {}, std::move(message)};
        }
        static Availability notInstalled() { return {}; }

        friend bool operator==(const Availability&, const Availability&) = default;
    };

    // The per-user candidate path of the program lies under it.
    std::string home;
    Runner runner;
    // A program path given instead of the search; an empty one means there is no program.
    std::optional<std::string> executableOverride;

    // A runner left empty selects run.
    explicit DockerFinder(std::string home, std::optional<std::string> executable = std::nullopt,
                          Runner runner = {});

    // The program to run, looked up afresh on every read; absent when there is none.
    std::optional<std::string> executable() const;

    Availability scan() const;
    // Absent on success, otherwise a message for the user.
    std::optional<std::string> remove(const DockerItem& item) const;

    // Starts the program (no shell) and waits for it; after 180 s it is terminated. A program that
    // cannot be started gives status 127 and the reason as the error text.
    static RunResult run(const std::string& executable, const std::vector<std::string>& arguments);
    // The rows of a `docker system df -v` JSON report; anything but one JSON object gives none.
    static std::vector<Found> parse(std::string_view data);
    // Docker's decimal size text ("1.5GB") in bytes; 0 when it cannot be read, also for a number that
    // is not finite or a product outside the 64-bit range.
    static std::int64_t parseSize(std::string_view text);
    // Docker's "k=v,k2=v2" label text; an absent text gives an empty map.
    static std::map<std::string, std::string> labelMap(const std::optional<std::string>& labels);
};

}  // namespace tidora
