#pragma once
// The one failure of every cloud call. The executor reads its code ("signed_out" skips an item,
// anything else fails it) and shows its message.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "BMProtocol/Cloud.h"

namespace tidora {

// A code for programs, a sentence for people, the HTTP status (0 without an answer) and the item a
// conflict names.
struct CloudError : std::exception {
    std::string code;
    std::string message;
    std::int64_t status = 0;
    std::optional<CloudItem> existing;

    CloudError() = default;
    CloudError(std::string code, std::string message, std::int64_t status = 0,
               std::optional<CloudItem> existing = std::nullopt)
        : code(std::move(code)), message(std::move(message)), status(status), existing(std::move(existing)) {}

    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const CloudError& a, const CloudError& b) {
        return a.code == b.code && a.message == b.message && a.status == b.status && a.existing == b.existing;
    }
};

}  // namespace tidora
