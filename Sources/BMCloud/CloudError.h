#pragma once
// The one failure of every cloud call: the REST core, the endpoints, the transfers and the
// fingerprints all throw it, and the agent's cloud service, the executor and the drive extension
// read its code, status and conflicting item to decide what to do.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "BMProtocol/Cloud.h"

namespace tidora {

// A code for programs, a sentence for people (also what() and the description wherever the error
// is shown), the HTTP status (0 without an HTTP answer) and the item a conflict names.
struct CloudError : std::exception {
    std::string code;
    std::string message;
    std::int64_t status = 0;
    std::optional<CloudItem> existing;

    CloudError() = default;
    CloudError(std::string code, std::string message, std::int64_t status = 0,
               std::optional<CloudItem> existing = std::nullopt)
        : code(std::move(code)), message(std::move(message)), status(status), existing(std::move(existing)) {}

    // A transport failure: "network", "tdDrive could not be reached: <description>", status 0.
    static CloudError network(const std::string& description) {
        return CloudError("network", "tdDrive could not be reached: " + description);
    }

    const char* what() const noexcept override { return message.c_str(); }

    // The service rejected the session: status 401, whatever the code.
    bool isUnauthorized() const { return status == 401; }
    // Worth another try: code "network", status 429, or status 500 and above.
    bool isTransient() const { return code == "network" || status == 429 || status >= 500; }

    friend bool operator==(const CloudError& a, const CloudError& b) {
        return a.code == b.code && a.message == b.message && a.status == b.status && a.existing == b.existing;
    }
};

}  // namespace tidora
