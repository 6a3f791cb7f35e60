// The cloud service's set-up, session, account status, drive session and the reaction to failed
// calls. Listing and polling are in CloudServiceBrowse.cpp, moves in CloudServiceMove.cpp, restores
// in CloudServiceRestore.cpp.

#include "BMEngine/Cloud/CloudService.h"

#include "BMCoding/Unicode.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/CloudConstants.h"

namespace tidora {

namespace {

// A refreshing status fetches the account at most this often.
constexpr double accountMaxAge = 20;
// startSignIn counts this limit in graphemes, not bytes, so an address of 255 user-perceived
// characters is refused before any request is made.
constexpr std::size_t maxEmailCharacters = 254;
// Both limits go to every CloudTransfers that transferEngine builds, and a new engine is built for
// each upload or download.
constexpr int transferConcurrency = 3;
constexpr int transferRetries = 3;

// note stores this text as the last error on a 401, and bmError uses it for cloudSignedOut, so a
// status and a failing call show the same words.
const std::string sessionEnded = "Your tdDrive session ended \u2014 sign in again";

// Without a sink, the Logger is built with only its subsystem and category and writes to its
// default destination.
Logger makeLogger(const Logger::Sink& sink) {
    const std::string subsystem(BMConstants::logSubsystem);
    return sink ? Logger(subsystem, "cloud", sink) : Logger(subsystem, "cloud");
}

// The stored session, when it was issued by this service address (a record without an address
// belongs to the built-in one).
std::optional<CloudCredentials> sessionFor(const std::optional<CloudCredentials>& stored,
                                           const std::string& serviceURL) {
    if (!stored) return std::nullopt;
    // The comparison is exact text. A record with no address is treated as one from
    // CloudConstants::defaultServiceURL, so it loads only when that is the configured address.
    if (stored->serviceURL.value_or(std::string(CloudConstants::defaultServiceURL)) != serviceURL)
        return std::nullopt;
    return stored;
}

std::string normalizedEmail(const std::string& email) {
    return Unicode::lowercased(Unicode::trimmed(email, Unicode::Blanks::whiteSpace));
}

}  // namespace

CloudService::CloudService(Services services)
    : m_serviceURL(std::move(services.serviceURL)),
      m_store(std::move(services.store)),
      m_deviceName(std::move(services.deviceName)),
      m_home(services.safety.policy().home()),
      m_safety(std::move(services.safety)),
      m_session(std::move(services.session)),
      m_signalDrive(std::move(services.signalDrive)),
      m_history(std::move(services.history)),
      m_clock(services.clock ? std::move(services.clock) : Clock(Date::now)),
      m_log(makeLogger(services.logSink)),
      m_credentials(sessionFor(m_store->load(), m_serviceURL)),
      m_transfer(m_clock) {}

// The destructor stops first, so calls still running on other threads are cancelled before the
// members they use go away.
CloudService::~CloudService() { stop(); }

// Every client that api builds shares m_stop. Cancelling it reaches calls already running and
// every later one, and nothing resets it.
void CloudService::stop() { m_stop.cancel(); }

bool CloudService::isSignedIn() const {
    const std::lock_guard lock(m_mutex);
    return m_credentials.has_value();
}

// A fresh client is built for each call, so no lock is held while it talks to the service.
CloudAPI CloudService::api(const std::optional<std::string>& token) const {
    return CloudAPI(m_serviceURL, token, m_session, m_stop);
}

CloudTransfers CloudService::transferEngine(const std::optional<std::string>& token) const {
    return CloudTransfers(api(token), m_session, transferConcurrency, transferRetries);
}

// This returns a copy. The caller uses it without the lock and later hands it to note, which
// compares it with the token held then.
std::optional<std::string> CloudService::heldToken() const {
    const std::lock_guard lock(m_mutex);
    if (!m_credentials) return std::nullopt;
    return m_credentials->token;
}

void CloudService::requireSignedIn() const {
    // This is only a snapshot. The session can still end before the call, which is why callers
    // read heldToken separately.
    if (!isSignedIn()) {
        throw BMError(BMErrorCode::cloudSignedOut,
                      "Not signed in to tdDrive \u2014 sign in from Tidora.app");
    }
}

void CloudService::signalDrive() const {
    if (m_signalDrive) m_signalDrive();
}

// ---- status and account ---------------------------------------------------------------------

CloudStatus CloudService::status(bool refresh) {
    if (refresh) {
        bool due = false;
        {
            const std::lock_guard lock(m_mutex);
            // For example, with a fetch at t=100, a status at t=115 is 15 s old and is not due,
            // while one at t=121 is 21 s old and is due. Exactly 20 s is not due.
            due = m_credentials && (!m_accountFetchedAt ||
                                    m_clock().secondsSince(*m_accountFetchedAt) > accountMaxAge);
        }
        // refreshAccount takes m_mutex itself and calls the network, so it runs only after the
        // scope above has released the lock.
        if (due) refreshAccount();
    }
    // The status is read after the fetch, so it already reflects a session that a 401 during that
    // fetch forgot.
    const std::lock_guard lock(m_mutex);
    CloudStatus status;
    status.signedIn = m_credentials.has_value();
    status.serviceURL = m_serviceURL;
    if (m_credentials) {
        status.email = m_credentials->email;
        status.deviceName = m_credentials->deviceName;
    }
    if (m_account) {
        status.quotaBytes = m_account->quotaBytes;
        status.usedBytes = m_account->usedBytes;
    }
    status.transfer = m_transfer.current();
    status.lastError = m_lastError;
    return status;
}

std::optional<CloudAccount> CloudService::refreshAccount() {
    const std::optional<std::string> token = heldToken();
    if (!token) return std::nullopt;
    try {
        CloudAccount account = api(token).account();
        const std::lock_guard lock(m_mutex);
        // A session changed while the fetch ran keeps its own (empty) cache.
        if (m_credentials && m_credentials->token == *token) {
            m_account = account;
            m_accountFetchedAt = m_clock();
            // A successful fetch for the current session clears the problem shown, such as an
            // earlier transient failure.
            m_lastError.reset();
        }
        // The fetched account is returned even when the cache was left alone because the session
        // changed.
        return account;
    } catch (const CloudError& error) {
        // note decides whether this failure ends the session or only becomes the last error.
        note(error, token);
        return std::nullopt;
    }
}

// ---- sign-in and sign-out -----------------------------------------------------------------------

CloudSignInStarted CloudService::startSignIn(const std::string& email) {
    const std::string normalized = normalizedEmail(email);
    // Only the presence of '@' is checked; "a@b" passes and the service judges the rest.
    if (normalized.find('@') == std::string::npos ||
        Unicode::graphemeCount(normalized) > maxEmailCharacters) {
        throw BMError(BMErrorCode::invalidRequest, "Enter a valid email address");
    }
    try {
        const CloudAPI::StartResult started = api(std::nullopt).startSignIn(normalized);
        return CloudSignInStarted{.email = normalized, .devCode = started.devCode};
    } catch (const CloudError& error) {
        // The sign-in start is made without a token, so the held session is not touched; the
        // failure is only translated.
        throw bmError(error);
    }
}

CloudStatus CloudService::verifySignIn(const std::string& email, const std::string& code) {
    CloudSignIn signIn;
    try {
        signIn = api(std::nullopt)
                     .verifySignIn(normalizedEmail(email), Unicode::numerals(code), m_deviceName);
    } catch (const CloudError& error) {
        throw bmError(error);
    }
    // The record carries m_serviceURL, so sessionFor loads it at the next start only for this same
    // address.
    const CloudCredentials record{.token = signIn.token,
                                  .email = signIn.user.email,
                                  .userID = signIn.user.id,
                                  .deviceID = signIn.device.id,
                                  .deviceName = signIn.device.name,
                                  .serviceURL = m_serviceURL};
    {
        const std::lock_guard lock(m_mutex);
        try {
            // The save happens under the lock and before memory changes. If the store refuses, the
            // earlier session stays as it was, and a concurrent sign-out cannot slip in between
            // storing and holding.
            m_store->save(record);
        } catch (const std::exception& error) {
            // The session held before, if any, stays in memory; nothing is stored any more.
            throw BMError(BMErrorCode::internalError, error.what());
        }
        m_credentials = record;
        // The new session starts with no cached account and no cursor, so poll does not compare a
        // cursor that belongs to the previous account.
        m_account.reset();
        m_lastCursor.reset();
        m_lastError.reset();
    }
    m_log.info("Signed in to tdDrive");
    // The lock is released first, because status takes m_mutex itself.
    return status(true);
}

CloudStatus CloudService::signOut() {
    if (const std::optional<std::string> token = heldToken()) {
        try {
            // Any service failure is ignored, and the local session is forgotten below in every
            // case.
            api(token).signOut();
        } catch (const CloudError&) {
            // Signing out always completes here, whatever the service answered.
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        // forgetSessionLocked requires m_mutex to be held, which this scope provides.
        forgetSessionLocked();
    }
    return status(false);
}

void CloudService::forgetSessionLocked() {
    try {
        // The stored copy is cleared first. Memory is cleared even when that fails, so the session
        // is gone for this run either way.
        m_store->save(std::nullopt);
    } catch (const std::exception&) {
        // Deleting never fails a sign-out or a session loss.
    }
    m_credentials.reset();
    m_account.reset();
    m_accountFetchedAt.reset();
    // m_lastError is left as it was; note sets sessionEnded right after calling this.
    m_lastCursor.reset();
}

CloudSession CloudService::driveSession() const {
    const std::lock_guard lock(m_mutex);
    if (!m_credentials) throw BMError(BMErrorCode::cloudSignedOut, "Not signed in to tdDrive");
    // This is a copy of the token taken under the lock, valid even if the session ends later.
    return CloudSession{.serviceURL = m_serviceURL,
                        .token = m_credentials->token,
                        .deviceName = m_credentials->deviceName};
}

// ---- failures -----------------------------------------------------------------------------------

void CloudService::note(const CloudError& error, const std::optional<std::string>& usedToken) {
    const std::lock_guard lock(m_mutex);
    if (error.isUnauthorized()) {
        // Only the session that made the call can have ended; a late answer to an older token
        // (or a call without one) leaves a newer session alone.
        if (!usedToken || !m_credentials || m_credentials->token != *usedToken) return;
        m_log.notice("tdDrive session rejected; signing out locally");
        forgetSessionLocked();
        m_lastError = sessionEnded;
        return;
    }
    // Other failures, such as quota or not found, leave the last error unchanged; they reach the
    // caller only through bmError.
    if (error.isTransient()) m_lastError = error.message;
}

BMError CloudService::bmError(const CloudError& error) {
    // A 401 always maps to cloudSignedOut, whatever its code. Codes are compared as exact text,
    // and any code not listed below, including an unknown one, becomes cloudUnavailable.
    if (error.isUnauthorized()) return BMError(BMErrorCode::cloudSignedOut, sessionEnded);
    const std::string& code = error.code;
    if (code == CloudErrorCode::quotaExceeded)
        return BMError(BMErrorCode::cloudQuotaExceeded, error.message);
    if (code == CloudErrorCode::invalidCode || code == CloudErrorCode::codeExpired ||
        code == CloudErrorCode::tooManyAttempts) {
        return BMError(BMErrorCode::cloudInvalidCode, error.message);
    }
    if (code == CloudErrorCode::notFound)
        return BMError(BMErrorCode::cloudItemNotFound, error.message);
    if (code == CloudErrorCode::invalidRequest || code == CloudErrorCode::invalidEmail ||
        code == CloudErrorCode::invalidName) {
        return BMError(BMErrorCode::invalidRequest, error.message);
    }
    return BMError(BMErrorCode::cloudUnavailable, error.message);
}

}  // namespace tidora
