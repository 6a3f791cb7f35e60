#pragma once
// How the executor moves an item to the cloud drive without knowing the cloud service: the one
// operation the agent's cloud service offers it. The receipt it gets back (BMCloud) is asked
// before the local copy is removed.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "BMCloud/CloudError.h"
#include "BMCloud/CloudOffloadReceipt.h"

namespace tidora {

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
