#pragma once
// The extension's link to the agent and to the cloud service: the cached cloud session, the client
// made from it, the cloud step that is run once more after a 401 answer, and providerError, the one
// mapping from any failure to the error the host is given. Also the extension's logger.
//
// Thread-safe: a mutex guards the cached session and is never held across the agent call, so two
// steps that need a session at once may both ask the agent (the later answer wins the cache). The
// steps themselves run on their callers' threads, in parallel.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "BMCloud/Cancellation.h"
#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudError.h"
#include "BMCloud/HttpSession.h"
#include "BMPlatform/Logger.h"
#include "BMProtocol/Cloud.h"
#include "BMXPC/AgentClient.h"
#include "FileProvider/Error.h"

namespace tidora::drive {

// The extension's one logger: subsystem "com.tidora", category "drive".
const Logger& driveLog();

// Whether the agent must be asked for a fresh session.
enum class Refresh { no, yes };

class DriveSession {
public:
    // `agent` is asked for the session; `http` carries every cloud exchange of the extension.
    explicit DriveSession(AgentClient agent, std::shared_ptr<const HttpSession> http =
                                                 std::make_shared<const HttpSession>());

    // The agent client of the extension: the agent's service, client info {drive, "tdDrive"}, 20 s.
    static AgentClient agentClient();

    // A client for the cached session (Refresh::no with one cached), else for a session asked of
    // the agent, which replaces the cache. Throws FileProvider::Error: notAuthenticated when the
    // agent holds no account or the session's address cannot be used (the cache is then dropped,
    // so the next step asks the agent again), serverUnreachable for every other agent failure
    // (the cache is cleared). The client's exchanges end when `cancellation` is set.
    CloudAPI api(Refresh refresh, const Cancellation& cancellation);

    // One cloud step: `step(const CloudAPI&)` with the cached session's client; when it throws a
    // CloudError of status 401, once more with a refreshed session. Any other failure, and any
    // failure of the second run, is thrown unchanged. Runs on the caller's thread.
    template <class Step>
    std::invoke_result_t<Step&, const CloudAPI&> run(const Cancellation& cancellation,
                                                     Step&& step) {
        try {
            return step(static_cast<const CloudAPI&>(api(Refresh::no, cancellation)));
        } catch (const CloudError& error) {
            if (!error.isUnauthorized()) throw;
        }
        return step(static_cast<const CloudAPI&>(api(Refresh::yes, cancellation)));
    }

    // The cached session's device name (even when empty); else this host's name; else "Mac".
    std::string deviceName() const;

private:
    // Throws notAuthenticated, dropping the session from the cache, when its address cannot be used.
    CloudAPI client(const CloudSession& session, const Cancellation& cancellation);
    void clear();

    const AgentClient m_agent;
    const std::shared_ptr<const HttpSession> m_http;
    mutable std::mutex m_mutex;
    std::optional<CloudSession> m_cached;
};

// The error the host is given for a failure caught as `error`: File Provider errors unchanged; the
// agent's "cloud_signed_out" notAuthenticated and its other errors serverUnreachable; a cloud error
// of status 401 notAuthenticated (before its code is looked at), "network" serverUnreachable,
// "not_found" noSuchItem, "quota_exceeded" insufficientQuota, "name_conflict" filenameCollision,
// "cursor_expired" syncAnchorExpired, any other a Cocoa 512 with the cloud error's message; any
// other failure a Cocoa 512 with its text.
FileProvider::Error providerError(std::exception_ptr error);

}  // namespace tidora::drive
