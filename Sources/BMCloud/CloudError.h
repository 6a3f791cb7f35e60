#pragma once
// The one failure of every cloud call: the REST core, the endpoints, the transfers and the
// fingerprints all throw it, and the agent's cloud service, the executor and the drive extension
// read its code, status and conflicting item to decide what to do.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "BMCloud/CloudErrorCode.h"
#include "BMProtocol/Cloud.h"

namespace tidora {

// A code for programs, a sentence for people (also what() and the description wherever the error
// is shown), the HTTP status (0 without an HTTP answer) and the item a conflict names.
struct CloudError : std::exception {
    // Who gave the HTTP status: the service's REST calls, or the storage behind the addresses the
    // service hands out. The storage knows nothing of sessions, so its 401 ends none.
    enum class Source { service, storage };

    std::string code;
    std::string message;
    std::int64_t status = 0;
    std::optional<CloudItem> existing;
    // Not compared: two errors are equal by their four fields above.
    Source source = Source::service;

    CloudError() = default;
    CloudError(std::string code, std::string message, std::int64_t status = 0,
               std::optional<CloudItem> existing = std::nullopt)
        : code(std::move(code)),
          message(std::move(message)),
          status(status),
          existing(std::move(existing)) {}

    // A transport failure: "network", "tdDrive could not be reached: <description>", status 0.
    static CloudError network(const std::string& description) {
        return CloudError(std::string(CloudErrorCode::network),
                          "tdDrive could not be reached: " + description);
    }

    // A refusal of the storage: code and message as given, with the storage's HTTP status.
    static CloudError storage(std::string code, std::string message, std::int64_t status) {
        CloudError error(std::move(code), std::move(message), status);
        error.source = Source::storage;
        return error;
    }

    const char* what() const noexcept override { return message.c_str(); }

    // The service rejected the session: status 401 from the service, whatever the code.
    bool isUnauthorized() const { return status == 401 && source == Source::service; }
    // Worth another try: code "network", status 429, or status 500 and above.
    bool isTransient() const {
        return code == CloudErrorCode::network || status == 429 || status >= 500;
    }

    friend bool operator==(const CloudError& a, const CloudError& b) {
        return a.code == b.code && a.message == b.message && a.status == b.status &&
               a.existing == b.existing;
    }
};

}  // namespace tidora
