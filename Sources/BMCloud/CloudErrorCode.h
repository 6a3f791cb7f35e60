#pragma once
// The codes of a CloudError that callers act on, named once for every reader of the cloud
// client's failures (the transfers, the agent's cloud service and executor, the drive extension).
// The texts are the service's own and stay as they stand: they travel on the wire and in stored
// files. A code the service sends and no caller tells apart needs no name here.

#include <string_view>

namespace tidora::CloudErrorCode {

// No answer: the service or the storage could not be reached, or an exchange stalled.
inline constexpr std::string_view network = "network";
// The bytes sent or received do not match their size or checksum.
inline constexpr std::string_view integrity = "integrity";
// The local file changed while it was being uploaded.
inline constexpr std::string_view fileChanged = "file_changed";
// The item does not exist (any more) on the service.
inline constexpr std::string_view notFound = "not_found";
// An item of that name already exists in the folder.
inline constexpr std::string_view nameConflict = "name_conflict";
// The item changed on the service since the version the change was based on.
inline constexpr std::string_view versionConflict = "version_conflict";
// The change cursor of a listing is too old to go on from.
inline constexpr std::string_view cursorExpired = "cursor_expired";
// The account's storage is full.
inline constexpr std::string_view quotaExceeded = "quota_exceeded";
// Sign-in codes the service refused.
inline constexpr std::string_view invalidCode = "invalid_code";
inline constexpr std::string_view codeExpired = "code_expired";
inline constexpr std::string_view tooManyAttempts = "too_many_attempts";
// Requests the service refused as malformed.
inline constexpr std::string_view invalidRequest = "invalid_request";
inline constexpr std::string_view invalidEmail = "invalid_email";
inline constexpr std::string_view invalidName = "invalid_name";
// Coined by the agent, not the service: nobody is signed in to the drive.
inline constexpr std::string_view signedOut = "signed_out";

}  // namespace tidora::CloudErrorCode
