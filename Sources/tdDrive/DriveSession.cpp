/*
 * Caches the cloud session the agent last handed out and turns it into CloudAPI clients. api()
 * reuses the cached session unless a refresh is asked for; otherwise it calls the agent and stores
 * the answer. client() refuses a session whose service address HttpSession does not allow, and
 * drops that session from the cache. The mutex only guards copying into and out of m_cached, never
 * the agent call or client building. providerError is the single translation from any caught
 * exception to the FileProvider::Error the host receives.
 */
#include "tdDrive/DriveSession.h"

#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/BMError.h"

namespace tidora::drive {

using FileProvider::ErrorCode;

const Logger& driveLog() {
    // Made on first use; a logger holds no state beyond its prefix and sink.
    static const Logger logger(std::string(BMConstants::logSubsystem), "drive");
    return logger;
}

DriveSession::DriveSession(AgentClient agent, std::shared_ptr<const HttpSession> http)
    : m_agent(std::move(agent)), m_http(std::move(http)) {}

AgentClient DriveSession::agentClient() {
    return AgentClient(std::string(BMConstants::agentMachServiceName),
                       ClientInfo{ClientKind::drive, "tdDrive", std::string(BMConstants::version)},
                       20);
}

CloudAPI DriveSession::api(Refresh refresh, const Cancellation& cancellation) {
    if (refresh == Refresh::no) {
        // The cache is copied under the lock and the client is built after the lock is released,
        // because client() takes the same non-recursive mutex when it must drop a session.
        std::optional<CloudSession> cached;
        {
            std::lock_guard lock(m_mutex);
            cached = m_cached;
        }
        if (cached) return client(*cached, cancellation);
    }
    CloudSession fresh;
    try {
        fresh = m_agent.call(BMMethod::CloudSession{});
    } catch (const BMError& error) {
        // A failed agent call also forgets the old session, so the next Refresh::no call asks the
        // agent again instead of reusing a stale one.
        clear();
        driveLog().error("No cloud session from the agent: " + error.message);
        // Rethrown through providerError, so callers of api() only ever see a FileProvider::Error.
        throw providerError(std::current_exception());
    }
    {
        std::lock_guard lock(m_mutex);
        m_cached = fresh;
    }
    return client(fresh, cancellation);
}

CloudAPI DriveSession::client(const CloudSession& session, const Cancellation& cancellation) {
    if (!HttpSession::isAllowedAddress(session.serviceURL)) {
        // Kept, the unusable session would fail every later step without the agent being asked
        // again, even after the agent has a usable one. A session another step has put in its
        // place meanwhile stays.
        {
            std::lock_guard lock(m_mutex);
            if (m_cached == session) m_cached.reset();
        }
        throw FileProvider::Error::fileProvider(ErrorCode::notAuthenticated);
    }
    return CloudAPI(session.serviceURL, session.token, m_http, cancellation);
}

void DriveSession::clear() {
    std::lock_guard lock(m_mutex);
    m_cached.reset();
}

std::string DriveSession::deviceName() const {
    {
        std::lock_guard lock(m_mutex);
        // An empty cached name is returned as it is; the machine name is used only when no session
        // is cached, and it is read after the lock is let go.
        if (m_cached) return m_cached->deviceName;
    }
    return ProcessInfo::machineName();
}

FileProvider::Error providerError(std::exception_ptr error) {
    using FileProvider::Error;
    try {
        std::rethrow_exception(error);
    } catch (const Error& fileProviderError) {
        return fileProviderError;
    } catch (const BMError& agentError) {
        return Error::fileProvider(agentError.code == BMErrorCode::cloudSignedOut
                                       ? ErrorCode::notAuthenticated
                                       : ErrorCode::serverUnreachable);
    } catch (const CloudError& cloudError) {
        // 401 is checked before the table, so an unauthorized error whose code is also not_found
        // still becomes notAuthenticated.
        if (cloudError.isUnauthorized()) return Error::fileProvider(ErrorCode::notAuthenticated);
        const struct {
            std::string_view code;
            ErrorCode mapped;
        } table[] = {
            {CloudErrorCode::network, ErrorCode::serverUnreachable},
            {CloudErrorCode::notFound, ErrorCode::noSuchItem},
            {CloudErrorCode::quotaExceeded, ErrorCode::insufficientQuota},
            {CloudErrorCode::nameConflict, ErrorCode::filenameCollision},
            {CloudErrorCode::cursorExpired, ErrorCode::syncAnchorExpired},
        };
        // The codes are compared as strings, and the first matching row wins.
        for (const auto& row : table) {
            if (cloudError.code == row.code) return Error::fileProvider(row.mapped);
        }
        // Codes outside the table keep the cloud error's own message under the generic
        // write-unknown code.
        return Error::cocoa(FileProvider::CocoaErrorCode::fileWriteUnknown, cloudError.message);
    } catch (const std::exception& other) {
        // The host's errors carry a domain and a code; a failure of no known kind is a write error
        // that says what happened.
        return Error::cocoa(FileProvider::CocoaErrorCode::fileWriteUnknown, other.what());
    } catch (...) {
        // Exceptions not derived from std::exception carry no text, so a fixed message stands in.
        return Error::cocoa(FileProvider::CocoaErrorCode::fileWriteUnknown, "Unknown failure");
    }
}

}  // namespace tidora::drive
