#pragma once
// The receipt of a finished move to the cloud drive: which cloud item now holds the bytes, and the
// fingerprint the local entry had before they were read. The executor asks it before it removes
// the local copy.

#include <string>
#include <variant>

#include "BMCloud/Fingerprint.h"

namespace tidora {

// Proof of a finished upload: the new cloud item and the local item's fingerprint taken before
// its bytes were read (`FileFingerprint` for a file, `TreeFingerprint` for a folder).
struct CloudOffloadReceipt {
    using Snapshot = std::variant<FileFingerprint, TreeFingerprint>;

    std::string itemID;
    Snapshot snapshot;

    // True when the entry at path still has the recorded fingerprint (a folder: the same files,
    // unchanged; folder times do not count). False when it differs or cannot be read.
    bool matches(const std::string& path) const;

    friend bool operator==(const CloudOffloadReceipt&, const CloudOffloadReceipt&) = default;
};

}  // namespace tidora
