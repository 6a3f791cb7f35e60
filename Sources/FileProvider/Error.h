#pragma once
// The failures that cross between an extension and the host: a domain, a code and a sentence, the
// shape of the platform's errors. The File Provider domain's codes and the two file-system codes
// the drive uses are fixed here; an extension may hand over an error of any other domain, which
// the host then treats as an input/output error.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tidora::FileProvider {

// The File Provider domain's codes.
enum class ErrorCode : std::int64_t {
    notAuthenticated = -1000,
    filenameCollision = -1001,
    syncAnchorExpired = -1002,
    insufficientQuota = -1003,
    serverUnreachable = -1004,
    noSuchItem = -1005,
    directoryNotEmpty = -1007,
    // The Manager's: no extension in the application, the host could not start.
    providerNotFound = -2001,
    cannotSynchronize = -2005,
    excludedFromSync = -2010,
};

// Codes of the file-system (Cocoa) domain that the drive uses.
namespace CocoaErrorCode {
inline constexpr std::int64_t fileWriteUnknown = 512;
inline constexpr std::int64_t featureUnsupported = 3328;
}  // namespace CocoaErrorCode

struct Error : std::exception {
    static constexpr std::string_view fileProviderDomain = "NSFileProviderErrorDomain";
    static constexpr std::string_view cocoaDomain = "NSCocoaErrorDomain";
    // An errno value as an error, for failures of the host's own system calls.
    static constexpr std::string_view posixDomain = "NSPOSIXErrorDomain";

    std::string domain;
    std::int64_t code = 0;
    // The localized description; empty for the File Provider errors, which carry no user info.
    std::string description;

    Error() = default;
    Error(std::string_view domain, std::int64_t code, std::string description = {})
        : domain(domain), code(code), description(std::move(description)), m_what(describe()) {}

    // A File Provider error with empty user info.
    static Error fileProvider(ErrorCode code) {
        return Error(fileProviderDomain, static_cast<std::int64_t>(code));
    }
    static Error cocoa(std::int64_t code, std::string description) {
        return Error(cocoaDomain, code, std::move(description));
    }
    static Error posix(int error) { return Error(posixDomain, error); }

    bool is(ErrorCode fileProviderCode) const {
        return domain == fileProviderDomain && code == static_cast<std::int64_t>(fileProviderCode);
    }

    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain == b.domain && a.code == b.code && a.description == b.description;
    }

private:
    std::string describe() const;
    std::string m_what;
};

// The errno a file-system call reports for an error: no such item ENOENT, collision EEXIST,
// directory not empty ENOTEMPTY, insufficient quota EDQUOT, not authenticated EACCES, an
// unsupported feature EPERM, a POSIX error its own value, anything else EIO.
int errnoFor(const Error& error);

}  // namespace tidora::FileProvider
