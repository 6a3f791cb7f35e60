#pragma once
// The cloud drive's records: its files and folders, where an uploaded item came from, a running
// transfer, the account's state, sign-in answers, the extension's session and restore outcomes.
// The agent's cloud service makes them; the tool, the drive screens and the extension read them.
// The drive's constants and stored-path form are in CloudConstants.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

// Where an uploaded item came from.
struct CloudOrigin {
    // Device name of the machine that uploaded the item.
    std::string device;
    // The absolute path the item had there.
    std::string path;

    friend bool operator==(const CloudOrigin&, const CloudOrigin&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("device", &CloudOrigin::device), field("path", &CloudOrigin::path)};
    }
};

// One file or folder of the cloud drive, identified by id. Its times are milliseconds since
// 1970 and travel as plain JSON integers on every wire, never as date texts.
struct CloudItem {
    struct KindCases {
        enum Value : int { file, folder };
        static constexpr std::array<std::string_view, 2> raws{"file", "folder"};
        static constexpr std::string_view typeName = "Kind";
    };
    using Kind = RawEnum<KindCases>;

    std::string id;
    // Absent for an item at the top level of the drive.
    std::optional<std::string> parentId;
    std::string name;
    Kind kind;
    // Bytes.
    std::int64_t size = 0;
    // Hexadecimal SHA-256 of the content, as the service reports it.
    std::optional<std::string> sha256;
    // Permission bits given at upload.
    std::optional<std::int64_t> mode;
    std::int64_t mtime = 0;
    std::int64_t createdAt = 0;
    // Sent back as the base version of a change or deletion.
    std::int64_t version = 0;
    // The service's sequence number, carried as received.
    std::int64_t seq = 0;
    // True while the item lies in the drive's Recently deleted.
    bool deleted = false;
    std::optional<std::int64_t> deletedAt;
    std::optional<CloudOrigin> origin;

    bool isFolder() const { return kind == Kind::folder; }
    // mtime and createdAt as instants.
    Date modified() const;
    Date created() const;

    friend bool operator==(const CloudItem&, const CloudItem&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &CloudItem::id),
                         field("parentId", &CloudItem::parentId),
                         field("name", &CloudItem::name),
                         field("kind", &CloudItem::kind),
                         field("size", &CloudItem::size),
                         field("sha256", &CloudItem::sha256),
                         field("mode", &CloudItem::mode),
                         field("mtime", &CloudItem::mtime),
                         field("createdAt", &CloudItem::createdAt),
                         field("version", &CloudItem::version),
                         field("seq", &CloudItem::seq),
                         field("deleted", &CloudItem::deleted),
                         field("deletedAt", &CloudItem::deletedAt),
                         field("origin", &CloudItem::origin)};
    }
};

// One running upload or download of the agent's cloud service.
struct CloudTransfer {
    struct DirectionCases {
        enum Value : int { upload, download };
        static constexpr std::array<std::string_view, 2> raws{"upload", "download"};
        static constexpr std::string_view typeName = "Direction";
    };
    using Direction = RawEnum<DirectionCases>;

    Direction direction;
    // Name of the file or folder being transferred.
    std::string name;
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;
    Date startedAt;

    // doneBytes / totalBytes, capped at 1 but not below 0; 0 when totalBytes is not positive.
    double fraction() const;

    friend bool operator==(const CloudTransfer&, const CloudTransfer&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("direction", &CloudTransfer::direction),
                         field("name", &CloudTransfer::name),
                         field("doneBytes", &CloudTransfer::doneBytes),
                         field("totalBytes", &CloudTransfer::totalBytes),
                         field("startedAt", &CloudTransfer::startedAt)};
    }
};

// The cloud account as the agent sees it.
struct CloudStatus {
    bool signedIn = false;
    std::optional<std::string> email;
    // The name under which this machine is signed in.
    std::optional<std::string> deviceName;
    // Both absent until the account's details have been fetched.
    std::optional<std::int64_t> quotaBytes;
    std::optional<std::int64_t> usedBytes;
    // Absolute address of the service in use.
    std::string serviceURL;
    std::optional<CloudTransfer> transfer;
    // The last failure the agent's cloud service met.
    std::optional<std::string> lastError;

    // quotaBytes - usedBytes, never below 0; absent unless both are known.
    std::optional<std::int64_t> freeBytes() const;

    friend bool operator==(const CloudStatus&, const CloudStatus&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("signedIn", &CloudStatus::signedIn),
                         field("email", &CloudStatus::email),
                         field("deviceName", &CloudStatus::deviceName),
                         field("quotaBytes", &CloudStatus::quotaBytes),
                         field("usedBytes", &CloudStatus::usedBytes),
                         field("serviceURL", &CloudStatus::serviceURL),
                         field("transfer", &CloudStatus::transfer),
                         field("lastError", &CloudStatus::lastError)};
    }
};

// The answer to starting a sign-in by e-mail code.
struct CloudSignInStarted {
    // Where the code was sent.
    std::string email;
    // The code itself, only from a development deployment of the service; shown to the user then.
    std::optional<std::string> devCode;

    friend bool operator==(const CloudSignInStarted&, const CloudSignInStarted&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("email", &CloudSignInStarted::email),
                         field("devCode", &CloudSignInStarted::devCode)};
    }
};

// What the drive extension needs to talk to the cloud service on its own. The token is the
// account's bearer token: it travels only in the answer to cloudSession and is never printed.
struct CloudSession {
    std::string serviceURL;
    std::string token;
    std::string deviceName;

    friend bool operator==(const CloudSession&, const CloudSession&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("serviceURL", &CloudSession::serviceURL),
                         field("token", &CloudSession::token),
                         field("deviceName", &CloudSession::deviceName)};
    }
};

// Shows serviceURL and deviceName; the token is written as "<redacted>", for logs and test output.
std::ostream& operator<<(std::ostream& out, const CloudSession& session);

// The outcome of restoring one cloud item to this machine. A result without path is a failure,
// whether or not error says why.
struct CloudRestoreResult {
    std::string itemID;
    std::string name;
    // Where the item now lies; present exactly when the restore succeeded.
    std::optional<std::string> path;
    std::optional<std::string> error;

    friend bool operator==(const CloudRestoreResult&, const CloudRestoreResult&) = default;

    static constexpr auto codingFields() {
        return FieldList{
            field("itemID", &CloudRestoreResult::itemID), field("name", &CloudRestoreResult::name),
            field("path", &CloudRestoreResult::path), field("error", &CloudRestoreResult::error)};
    }
};

// Coded once, in Cloud.cpp (see Coder.h).
extern template struct RecordCoder<CloudOrigin>;
extern template struct RecordCoder<CloudItem>;
extern template struct RecordCoder<CloudTransfer>;
extern template struct RecordCoder<CloudStatus>;
extern template struct RecordCoder<CloudSignInStarted>;
extern template struct RecordCoder<CloudSession>;
extern template struct RecordCoder<CloudRestoreResult>;

}  // namespace tidora

// Items and origins are hashed over all their fields.
template <>
struct std::hash<tidora::CloudOrigin> {
    std::size_t operator()(const tidora::CloudOrigin& origin) const noexcept;
};
template <>
struct std::hash<tidora::CloudItem> {
    std::size_t operator()(const tidora::CloudItem& item) const noexcept;
};
