#pragma once
// The settings the user keeps in the history database: the automation policy (what clients other
// than the application may change and clean on their own) and the cleaning settings (excluded
// folders, quarantine period, stale projects, the automatic clean's interval). Keeps nothing of
// its own and may be used from any thread.

#include <functional>
#include <memory>
#include <string>

#include "BMCoding/Date.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleaningSettings.h"

namespace tidora {

class Settings {
public:
    struct Collaborators {
        // Absent when the history database could not be opened.
        std::shared_ptr<OperationStore> store;
        // The home folder "~" stands for in excluded folders.
        std::string home;
        std::function<Date()> clock;
        // Called after a shorter quarantine period was stored, to purge what it expires at once.
        std::function<void()> retentionShortened;
    };

    explicit Settings(Collaborators collaborators);

    // The stored settings, or the defaults when they cannot be read.
    AutomationSettings automationSettings() const;
    AutomationSettings setAutomationSettings(const AutomationSettings& settings) const;
    // Throws not_permitted at level read_only; `action` completes the message ("cleaning").
    void requireWritable(const std::string& action) const;

    // The stored settings, or the defaults when they cannot be read.
    CleaningSettings cleaningSettings() const;
    // Normalises and stores the settings and returns them as stored; a shorter quarantine period
    // purges what it expires at once. Throws storage_unavailable, and normalize's refusal
    // (nothing is stored then).
    CleaningSettings setCleaningSettings(const CleaningSettings& settings) const;
    // The settings with the day counts clamped and the excluded folders expanded, resolved,
    // de-duplicated and sorted. Throws invalid_request "At most 200 excluded folders" when more
    // than 200 remain.
    CleaningSettings normalize(const CleaningSettings& settings) const;
    // Seconds a quarantined item is kept: the stored day count (clamped to its range) or 7 days.
    double quarantineRetention() const;

private:
    const Collaborators m_with;
};

}  // namespace tidora
