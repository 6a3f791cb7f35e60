/*
 * Turns host-side errors into text, and into the errno a file-system call returns.
 */
#include "FileProvider/Error.h"

#include <cerrno>

namespace tidora::FileProvider {

std::string Error::describe() const {
    std::string text = domain + " " + std::to_string(code);
    if (!description.empty()) text += ": " + description;
    return text;
}

int errnoFor(const Error& error) {
    // Only a positive POSIX code passes through; a code of 0 or a negative one falls to EIO below.
    if (error.domain == Error::posixDomain && error.code > 0) return static_cast<int>(error.code);
    if (error.domain == Error::cocoaDomain && error.code == CocoaErrorCode::featureUnsupported)
        return EPERM;
    if (error.domain != Error::fileProviderDomain) return EIO;
    // The other File Provider codes, such as syncAnchorExpired or serverUnreachable, map to EIO.
    switch (static_cast<ErrorCode>(error.code)) {
    case ErrorCode::noSuchItem: return ENOENT;
    case ErrorCode::filenameCollision: return EEXIST;
    case ErrorCode::directoryNotEmpty: return ENOTEMPTY;
    case ErrorCode::insufficientQuota: return EDQUOT;
    case ErrorCode::notAuthenticated: return EACCES;
    default: return EIO;
    }
}

}  // namespace tidora::FileProvider
