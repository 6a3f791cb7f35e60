#pragma once
// The answers of the cloud drive service that stand on their own (sign-in, account, change feed,
// download address, upload session), read by the REST core with the field-table codec: keys the
// record does not name are ignored; a required key that is missing, null or of another JSON type
// makes the whole answer unreadable. The records private to the REST client are in CloudAPI.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/Cloud.h"

namespace tidora {

struct CloudAccount {
    struct User {
        std::string id;
        std::string email;

        friend bool operator==(const User&, const User&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("id", &User::id), field("email", &User::email)};
        }
    };
    struct Device {
        std::string id;
        std::string name;

        friend bool operator==(const Device&, const Device&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("id", &Device::id), field("name", &Device::name)};
        }
    };

    User user;
    Device device;
    std::int64_t quotaBytes = 0;
    std::int64_t usedBytes = 0;
    // The change feed's current position, as `since` of CloudAPI::changes takes it.
    std::int64_t cursor = 0;

    friend bool operator==(const CloudAccount&, const CloudAccount&) = default;
    static constexpr auto codingFields() {
        return FieldList{field("user", &CloudAccount::user), field("device", &CloudAccount::device),
                         field("quotaBytes", &CloudAccount::quotaBytes),
                         field("usedBytes", &CloudAccount::usedBytes),
                         field("cursor", &CloudAccount::cursor)};
    }
};

// The answer to a verified sign-in code.
struct CloudSignIn {
    // The bearer token of the new session; never logged.
    std::string token;
    CloudAccount::User user;
    CloudAccount::Device device;

    friend bool operator==(const CloudSignIn&, const CloudSignIn&) = default;
    static constexpr auto codingFields() {
        return FieldList{field("token", &CloudSignIn::token), field("user", &CloudSignIn::user),
                         field("device", &CloudSignIn::device)};
    }
};

// One batch of the change feed; deleted items come with `deleted` set.
struct CloudChanges {
    std::vector<CloudItem> items;
    std::int64_t cursor = 0;
    bool hasMore = false;

    friend bool operator==(const CloudChanges&, const CloudChanges&) = default;
    static constexpr auto codingFields() {
        return FieldList{field("items", &CloudChanges::items),
                         field("cursor", &CloudChanges::cursor),
                         field("hasMore", &CloudChanges::hasMore)};
    }
};

// Where one file's contents can be fetched with a plain GET.
struct CloudDownload {
    std::string url;
    // Required on the wire, never used.
    std::int64_t expiresAt = 0;
    std::int64_t size = 0;
    // Hexadecimal, either letter case.
    std::optional<std::string> sha256{};

    friend bool operator==(const CloudDownload&, const CloudDownload&) = default;
    static constexpr auto codingFields() {
        return FieldList{
            field("url", &CloudDownload::url), field("expiresAt", &CloudDownload::expiresAt),
            field("size", &CloudDownload::size), field("sha256", &CloudDownload::sha256)};
    }
};

// An opened upload: its layout and the storage addresses of some or all of its parts.
struct CloudUploadSession {
    struct Part {
        // From 1.
        std::int64_t partNumber = 0;
        std::string url;

        friend bool operator==(const Part&, const Part&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("partNumber", &Part::partNumber), field("url", &Part::url)};
        }
    };

    std::string uploadId;
    // False: the whole file goes as part 1 and partSize and partCount are not used.
    bool multipart = false;
    std::int64_t partSize = 0;
    std::int64_t partCount = 0;
    std::vector<Part> parts;

    friend bool operator==(const CloudUploadSession&, const CloudUploadSession&) = default;
    static constexpr auto codingFields() {
        return FieldList{field("uploadId", &CloudUploadSession::uploadId),
                         field("multipart", &CloudUploadSession::multipart),
                         field("partSize", &CloudUploadSession::partSize),
                         field("partCount", &CloudUploadSession::partCount),
                         field("parts", &CloudUploadSession::parts)};
    }
};

}  // namespace tidora
