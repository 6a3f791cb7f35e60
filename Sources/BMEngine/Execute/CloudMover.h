#pragma once
// How the executor moves an item to the cloud drive without knowing the cloud service: the one
// operation the agent's cloud service offers it, and the receipt of a finished upload, which the
// executor asks before it removes the local copy.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "BMEngine/Execute/CloudError.h"
#include "BMEngine/Execute/Fingerprint.h"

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

// Called with the bytes sent so far; may be called on any thread, any number of times.
using CloudProgress = std::function<void(std::int64_t bytesSent)>;

using CloudMoveResult = std::variant<CloudOffloadReceipt, CloudError>;

class CloudMover {
public:
    virtual ~CloudMover() = default;

    // Uploads the file or folder tree at path (a canonical path) to the signed-in account, blocking
    // until it is done. Never changes the local copy and never throws: every failure comes back as
    // the CloudError ("signed_out", "Sign in to tdDrive in Tidora.app first" when nobody is signed
    // in).
    virtual CloudMoveResult moveToCloud(const std::string& path, const CloudProgress& progress) = 0;
};

}  // namespace tidora
