#include "BMEngine/Settings/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Store/StoreCalls.h"
#include "BMPlatform/Directory.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

constexpr double secondsPerDay = 86'400;

// "//", "." and ".." parts and a trailing "/" taken out by the text alone; ".." at the root
// stays at the root. Absolute paths only.
std::string standardized(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string_view part : parts) result.append("/").append(part);
    return result.empty() ? "/" : result;
}

// The path with its links resolved when it exists; otherwise as given.
std::string resolvedIfExists(const std::string& path) {
    if (!Directory::entryExists(path)) return path;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : path;
}

std::int64_t clamped(std::int64_t value, const CleaningSettings::DayRange& range) {
    return std::clamp(value, range.lowerBound, range.upperBound);
}

}  // namespace

Settings::Settings(Collaborators collaborators) : m_with(std::move(collaborators)) {}

AutomationSettings Settings::automationSettings() const {
    if (!m_with.store) return AutomationSettings::default_;
    try {
        return m_with.store->automationSettings().value_or(AutomationSettings::default_);
    } catch (const std::exception&) {
        // A damaged setting row means the defaults.
        return AutomationSettings::default_;
    }
}

AutomationSettings Settings::setAutomationSettings(const AutomationSettings& settings) const {
    OperationStore& store = StoreCalls::require(m_with.store);
    StoreCalls::run([&] { store.saveAutomationSettings(settings); });
    return settings;
}

void Settings::requireWritable(const std::string& action) const {
    if (automationSettings().level != AutomationLevel::readOnly) return;
    throw BMError(BMErrorCode::notPermitted,
                  "Automation is set to read only, so " + action +
                      " is not allowed. The user can change this in Tidora \u203a Settings.");
}

CleaningSettings Settings::cleaningSettings() const {
    if (!m_with.store) return CleaningSettings::default_;
    try {
        return m_with.store->cleaningSettings().value_or(CleaningSettings::default_);
    } catch (const std::exception&) {
        // A row that cannot be read or decoded counts as the defaults.
        return CleaningSettings::default_;
    }
}

CleaningSettings Settings::normalize(const CleaningSettings& settings) const {
    // Folders as the user means them: "~" expanded, absolute, standardised, links resolved; the
    // root and case-insensitive repeats dropped. Repeats are compared as the exclusion test
    // compares (composition ignored too), so that two spellings of one folder cannot both survive
    // only to drop each other as lying "inside" the other below.
    std::vector<std::string> taken;
    std::set<std::string> keys;
    for (const std::string& entry : settings.excludedFolders) {
        std::string path = PathText::expandingTilde(entry, m_with.home).value_or(entry);
        if (!path.starts_with("/")) continue;
        path = resolvedIfExists(standardized(path));
        if (path == "/") continue;
        if (!keys.insert(Unicode::foldedKey(path)).second) continue;
        taken.push_back(std::move(path));
    }

    // A folder inside another one adds nothing. Standardised paths end without "/", so the folders
    // above a path are exactly its prefixes that end before one of its "/".
    std::vector<std::string> kept;
    for (const std::string& path : taken) {
        const std::string key = Unicode::foldedKey(path);
        bool inside = false;
        for (std::size_t slash = key.find('/', 1); slash != std::string::npos && !inside;
             slash = key.find('/', slash + 1)) {
            inside = keys.contains(key.substr(0, slash));
        }
        if (!inside) kept.push_back(path);
    }
    std::vector<std::pair<std::string, std::string>> sorted;
    for (std::string& path : kept) sorted.emplace_back(Unicode::lowercased(path), std::move(path));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Cutting the list would silently drop folders the user asked to keep out of every clean.
    if (static_cast<std::int64_t>(sorted.size()) > CleaningSettings::maxExcludedFolders) {
        throw BMError(BMErrorCode::invalidRequest,
                      "At most " + std::to_string(CleaningSettings::maxExcludedFolders) +
                          " excluded folders");
    }
    CleaningSettings result = settings;
    result.excludedFolders.clear();
    for (auto& [key, path] : sorted) result.excludedFolders.push_back(std::move(path));
    result.quarantineDays = clamped(settings.quarantineDays, CleaningSettings::quarantineDayRange);
    result.staleProjectDays =
        clamped(settings.staleProjectDays, CleaningSettings::staleProjectDayRange);
    return result;
}

CleaningSettings Settings::setCleaningSettings(const CleaningSettings& settings) const {
    const CleaningSettings previous = cleaningSettings();
    const CleaningSettings normalized = normalize(settings);
    OperationStore& store = StoreCalls::require(m_with.store);
    StoreCalls::run([&] { store.saveCleaningSettings(normalized); });
    if (normalized.schedule != previous.schedule && normalized.schedule != CleanSchedule::off) {
        // Turning the schedule on (or to another interval) counts the next run from now.
        StoreCalls::run([&] {
            ScheduleStatus state = store.scheduleState().value_or(ScheduleStatus{});
            state.enabledAt = m_with.clock();
            store.saveScheduleState(state);
        });
    }
    // A shorter period applies at once to what the quarantine holds already.
    if (normalized.quarantineDays < previous.quarantineDays && m_with.retentionShortened)
        m_with.retentionShortened();
    return normalized;
}

double Settings::quarantineRetention() const {
    // Clamped like stored settings are: a damaged row must never make the purge take everything.
    const std::int64_t days =
        clamped(cleaningSettings().quarantineDays, CleaningSettings::quarantineDayRange);
    return static_cast<double>(days) * secondsPerDay;
}

}  // namespace tidora
