/*
 * Runs HTTP exchanges through libcurl, using one easy handle per call. The DNS, TLS-session and
 * connection caches are shared by every call of a session, guarded by one mutex per cache kind. A
 * data call gathers a bounded answer in memory, a put streams a byte range of a file read with
 * pread, and a get writes the body to a file in megabyte blocks while enforcing a minimum download
 * rate. Each call builds an Exchange on its stack that curl's callbacks update; the first failure
 * noted there wins, and result turns it, or curl's own code, into a thrown HttpError. Only https
 * addresses, or http to a loopback host, are ever sent.
 */
#include "BMCloud/HttpSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// Called from every constructor, so this set-up comes before the share handle and any easy handle
// of any session.
void initialiseCurlOnce() {
    // libcurl's global set-up is not thread-safe and must happen before any handle exists.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lengths must match first; the bytes are then compared through std::tolower, so this is a plain
// ASCII case fold.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isLoopbackHost(std::string_view host) {
    if (equalsIgnoringCase(host, "localhost")) return true;
    if (host == "[::1]" || host == "::1") return true;
    in_addr address{};
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

// CURLU_NON_SUPPORT_SCHEME lets curl parse schemes it does not support itself, so the scheme check
// belongs to isAllowedAddress, not the parser. Returns none when the text does not parse or lacks
// a scheme or host.
std::optional<UrlParts> parseUrl(std::string_view url) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    const std::string text(url);
    std::optional<UrlParts> result;
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            result = UrlParts{scheme, host};
        }
        // Both parts are released whether or not both gets succeeded.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    return result;
}

}  // namespace

// Every header is scanned and a later match overwrites an earlier one, so for two headers of the
// same name (in any case) the last one wins; returns none when the header is absent.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& h : headers) {
        if (equalsIgnoringCase(h.name, name)) value = h.value;
    }
    return value;
}

// https may go to any host, http only to loopback, and anything that does not parse is refused;
// perform checks this before it creates a curl handle.
bool HttpSession::isAllowedAddress(std::string_view url) {
    const auto parts = parseUrl(url);
    if (!parts) return false;
    if (equalsIgnoringCase(parts->scheme, "https")) return true;
    return equalsIgnoringCase(parts->scheme, "http") && isLoopbackHost(parts->host);
}

// ---- the shared connection cache ---------------------------------------------------------------

struct HttpSession::Shared {
    // One share handle per session, created in the constructor and released in the destructor.
    CURLSH* share = nullptr;
    // Indexed by the curl_lock_data value, so the DNS, TLS-session and connection caches each lock
    // on their own.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        // curl keeps this pointer, and the session holds Shared through a unique_ptr, so its
        // address stays fixed for the share's lifetime.
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~Shared() { curl_share_cleanup(share); }

    // The access kind is ignored: every lock is exclusive, whether curl asks for shared or single
    // access.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

// ---- one exchange ------------------------------------------------------------------------------

// Body bytes of a GET gathered before they are written to the file.
constexpr std::size_t kFileWriteBytes = 1024 * 1024;

// State of one call, living on the stack of the public method for the whole of curl_easy_perform.
// Callbacks reach it through their data pointer; the request, cancellation, progress and target it
// refers to belong to the caller and outlive the blocking call.
struct HttpSession::Exchange {
    enum class Mode { data, put, get };

    const HttpRequest& request;
    Mode mode;
    const Cancellation& cancellation;
    const Progress* progress = nullptr;
    FileRange range{};
    const FileTarget* target = nullptr;
    // get replaces this limit with the target's own maxBytes; data and put keep the default.
    std::int64_t maxBytes = kMaxAnswerBytes;

    CURL* curl = nullptr;
    HttpResponse response{};
    std::int64_t bodyBytes = 0;
    std::int64_t readBytes = 0;
    // Starts at -1 so the first report, even of 0 bytes sent, is passed on.
    std::int64_t reportedSent = -1;
    // Only the first failure is kept (see fail); later ones are dropped.
    std::optional<HttpError> failure{};
    // Set when an error answer's body hit maxBytes; result then treats curl's write error as a
    // normal finish.
    bool cutShort = false;

    // The download floor (GET into a file): the clock, and where the current window started.
    const HttpSession* session = nullptr;
    std::chrono::steady_clock::time_point windowStart{};
    std::int64_t windowStartBytes = 0;

    // Body bytes of a GET not yet written to its file.
    std::string pending{};

    // Writes the pending bytes to the target file, then shows them to its tap; false (and the
    // failure noted) when the write fails. Nothing to do when nothing is pending.
    bool writePending() {
        if (pending.empty()) return true;
        for (std::size_t done = 0; done < pending.size();) {
            const ssize_t n = ::write(target->fd, pending.data() + done, pending.size() - done);
            // An interrupted write is retried and a partial write continues from where it stopped;
            // a write of 0 bytes is treated as EIO.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail(HttpError::Kind::localFile, "Write failed: " + errnoText(n < 0 ? errno : EIO));
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        // The tap sees bytes only after they are on disk.
        if (target->tap) target->tap(pending);
        pending.clear();
        // A taken block leaves a buffer of its own size to fill, at least after the first.
        if (pending.capacity() < kFileWriteBytes) pending.reserve(2 * kFileWriteBytes);
        return true;
    }

    void fail(HttpError::Kind kind, std::string description) {
        if (!failure) failure.emplace(kind, std::move(description));
    }

    bool statusIsSuccess() const { return response.status >= 200 && response.status <= 299; }

    // The address, the callbacks, the owner's time-outs and shared caches, the headers and where
    // curl writes its error text (CURL_ERROR_SIZE bytes that outlive the transfer).
    void setTransportOptions(const HttpSession& owner, curl_slist* headers, char* errorText);
    // What the mode sends (the request's body, or a part of a file) and how the answer is read.
    void setModeOptions();
    // The answer of a finished transfer, or the HttpError it ended with.
    HttpResponse result(CURLcode code, long status, const char* errorText);

    // curl calls this once per header line, including the status line and the blank line that ends
    // the headers. The blank line has no colon and is ignored.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new status line (after "100 Continue", say) starts the headers afresh.
            exchange.response.headers.clear();
            const auto space = line.find(' ');
            // The three characters after the first space are taken: "HTTP/1.1 404 Not Found" gives
            // 404, and a status line without a space gives 0. This value matters only while the
            // body arrives (statusIsSuccess in onBody); result replaces it with curl's own code.
            exchange.response.status =
                space == std::string_view::npos
                    ? 0
                    : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            return size * count;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            exchange.response.headers.push_back(
                {std::string(line.substr(0, colon)), std::string(value)});
        }
        return size * count;
    }

    // Returning fewer bytes than were handed over makes curl stop the transfer with
    // CURLE_WRITE_ERROR.
    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        const auto length = static_cast<std::int64_t>(size * count);
        switch (exchange.mode) {
        case Mode::data:
            // For example, with maxBytes 100 and 80 already held, 30 more bytes make 110. A 2xx
            // answer then fails as tooLarge, while an error answer keeps its 80 bytes and is
            // marked cutShort.
            if (exchange.bodyBytes + length > exchange.maxBytes) {
                // An error answer keeps its status for the caller to judge (a 500 stays
                // transient); only its body is cut short.
                if (!exchange.statusIsSuccess()) {
                    exchange.cutShort = true;
                    return 0;
                }
                exchange.fail(
                    HttpError::Kind::tooLarge,
                    "The answer is larger than " + std::to_string(exchange.maxBytes) + " bytes");
                return 0;
            }
            exchange.response.body.append(data, size * count);
            break;
        case Mode::put: {
            // bodyBytes counts everything received, so once kUploadAnswerBytes is reached room
            // stays 0 and the rest of the answer is dropped while the transfer goes on.
            const auto room = std::max<std::int64_t>(0, kUploadAnswerBytes - exchange.bodyBytes);
            exchange.response.body.append(data, static_cast<size_t>(std::min(room, length)));
            break;
        }
        case Mode::get:
            // The body of an error answer is counted (after the switch) but never written to the
            // target file.
            if (!exchange.statusIsSuccess()) break;
            if (exchange.bodyBytes + length > exchange.maxBytes) {
                exchange.fail(
                    HttpError::Kind::tooLarge,
                    "The answer is larger than " + std::to_string(exchange.maxBytes) + " bytes");
                return 0;
            }
            // curl hands bodies over 16 KiB at a time; they reach the file a megabyte at a time.
            exchange.pending.append(data, static_cast<size_t>(length));
            // Blocks are flushed once 1 MiB is pending; a failed write returns 0 so curl stops at
            // once.
            if (exchange.pending.size() >= kFileWriteBytes && !exchange.writePending()) return 0;
            exchange.bodyBytes += length;
            // The count passed to written includes bytes still pending in memory, not only those
            // already on disk.
            if (exchange.target->written) exchange.target->written(exchange.bodyBytes);
            return size * count;
        }
        exchange.bodyBytes += length;
        return size * count;
    }

    // pread leaves the descriptor's own position alone, so the read offset comes only from
    // range.offset and readBytes. For example, with an offset of 8 MiB and 5 MiB already sent, the
    // next read starts at 13 MiB.
    static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        const std::int64_t left = exchange.range.length - exchange.readBytes;
        // Once the whole range has been handed over, returning 0 ends the request body.
        if (left <= 0) return 0;
        const auto wanted = static_cast<size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(size * count)));
        ssize_t n;
        do {
            n = ::pread(exchange.range.fd, buffer, wanted,
                        exchange.range.offset + exchange.readBytes);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            exchange.fail(HttpError::Kind::localFile, "Read failed: " + errnoText(errno));
            return CURL_READFUNC_ABORT;
        }
        // Reaching end of file before the range is done means the file is now shorter than the
        // part planned for it.
        if (n == 0) {
            exchange.fail(HttpError::Kind::fileShrank, "The file ended before the part was sent");
            return CURL_READFUNC_ABORT;
        }
        exchange.readBytes += n;
        return static_cast<size_t>(n);
    }

    // Whether a GET into a file has kept above its floor; a window that ends below it fails the
    // exchange.
    bool keptAboveFloor(std::int64_t received) {
        if (mode != Mode::get) return true;
        const Timeouts& timeouts = session->m_timeouts;
        const auto now = session->now();
        if (now - windowStart < timeouts.downloadFloorWindow) return true;
        if (received - windowStartBytes <
            timeouts.downloadFloorBytes * timeouts.downloadFloorWindow.count()) {
            fail(HttpError::Kind::tooSlow,
                 "less than " + std::to_string(timeouts.downloadFloorBytes) +
                     " bytes a second for " + std::to_string(timeouts.downloadFloorWindow.count()) +
                     " seconds");
            return false;
        }
        windowStart = now;
        windowStartBytes = received;
        return true;
    }

    // A nonzero return aborts the transfer. The cause is noted first with fail, so result throws
    // that cause instead of curl's abort code.
    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded) {
        auto& exchange = *static_cast<Exchange*>(self);
        if (exchange.cancellation.isCancelled()) {
            exchange.fail(HttpError::Kind::cancelled, "The transfer was cancelled");
            return 1;
        }
        if (!exchange.keptAboveFloor(downloaded)) return 1;
        // Upload progress is passed on only when the count has changed and a callback is present;
        // downloads report through the target's written callback instead.
        if (exchange.mode == Mode::put && uploaded != exchange.reportedSent && exchange.progress &&
            *exchange.progress) {
            exchange.reportedSent = uploaded;
            (*exchange.progress)(uploaded);
        }
        return 0;
    }
};

// Default time-outs, with no clock, so now uses the steady clock.
HttpSession::HttpSession() : HttpSession(Timeouts{}) {}

HttpSession::HttpSession(Timeouts timeouts, Clock clock)
    : m_timeouts(timeouts), m_clock(std::move(clock)) {
    initialiseCurlOnce();
    m_shared = std::make_unique<Shared>();
}

// An injected clock, when given, drives only the download-floor windows.
std::chrono::steady_clock::time_point HttpSession::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

HttpSession::~HttpSession() = default;

HttpResponse HttpSession::data(const HttpRequest& request, const Cancellation& cancellation) const {
    Exchange exchange{
        .request = request, .mode = Exchange::Mode::data, .cancellation = cancellation};
    return perform(exchange);
}

HttpResponse HttpSession::put(const HttpRequest& request, const FileRange& range,
                              const Progress& sent, const Cancellation& cancellation) const {
    Exchange exchange{.request = request,
                      .mode = Exchange::Mode::put,
                      .cancellation = cancellation,
                      .progress = &sent,
                      .range = range};
    return perform(exchange);
}

HttpResponse HttpSession::get(const HttpRequest& request, const FileTarget& target,
                              const Cancellation& cancellation) const {
    // The first window starts when the call is made, so connecting and waiting for headers count
    // toward the floor.
    Exchange exchange{.request = request,
                      .mode = Exchange::Mode::get,
                      .cancellation = cancellation,
                      .target = &target,
                      .maxBytes = target.maxBytes,
                      .session = this,
                      .windowStart = now()};
    return perform(exchange);
}

// The address and the cancellation are checked before any handle exists, so a refused or cancelled
// call costs nothing.
HttpResponse HttpSession::perform(Exchange& exchange) const {
    const HttpRequest& request = exchange.request;
    if (!isAllowedAddress(request.url))
        throw HttpError(HttpError::Kind::badAddress, "The address is not allowed");
    if (exchange.cancellation.isCancelled())
        throw HttpError(HttpError::Kind::cancelled, "The transfer was cancelled");

    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        throw HttpError(HttpError::Kind::transport, "The HTTP stack could not start a request");
    exchange.curl = curl;
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers)
        headers = curl_slist_append(headers, (h.name + ": " + h.value).c_str());
    // Parts go out at once; waiting for "100 Continue" only costs a round trip.
    headers = curl_slist_append(headers, "Expect:");
    // Lives until result has read it, which outlasts the transfer, as curl requires of its error
    // buffer.
    char errorText[CURL_ERROR_SIZE] = {};
    exchange.setTransportOptions(*this, headers, errorText);
    exchange.setModeOptions();

    CURLcode code = curl_easy_perform(curl);
    // The last bytes of a complete answer; a cut-short one leaves its file to the caller anyway.
    if (code == CURLE_OK && !exchange.writePending()) {
        code = CURLE_WRITE_ERROR;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle and the header list are freed before result runs, since result may throw.
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return exchange.result(code, status, errorText);
}

void HttpSession::Exchange::setTransportOptions(const HttpSession& owner, curl_slist* headers,
                                                char* errorText) {
    // Storage transfers (put and get) use the storage idle time-out; data calls use the REST one.
    const bool isStorage = mode != Mode::data;
    const auto idle = isStorage ? owner.m_timeouts.storageIdle : owner.m_timeouts.restIdle;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are never followed: a 3xx comes back as the answer.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SHARE, owner.m_shared->share);
    // NOSIGNAL keeps curl from using signals for its time-outs, which matters when several threads
    // run transfers at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(owner.m_timeouts.connect.count() * 1000));
    // A speed under 1 byte a second for the idle time aborts the transfer, so a stalled connection
    // fails after that many seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idle.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
}

void HttpSession::Exchange::setModeOptions() {
    switch (mode) {
    case Mode::data:
        if (request.body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            // curl reads the body straight from the request, which outlives the blocking call, so
            // no copy is needed.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        // The method comes from the request, so a body may go out under any method, not only POST.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        break;
    case Mode::put:
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // The announced length is exactly the range; onRead fails the exchange if the file runs
        // out first.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(range.length));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Exchange::onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        break;
    case Mode::get:
        // A get into a file is always a GET, whatever method the request names.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
        break;
    }
}

// A noted failure comes first, so a cancellation, tooLarge, tooSlow or local-file error beats
// whatever code curl returned. Next comes success or a cut-short error answer, then notHttp, and
// finally a transport error carrying curl's error text or its generic message for the code.
HttpResponse HttpSession::Exchange::result(CURLcode code, long status, const char* errorText) {
    if (failure) throw *failure;
    if (code == CURLE_OK || (cutShort && code == CURLE_WRITE_ERROR)) {
        // The status comes from curl's final response code, not from the last status line that
        // onHeader parsed.
        response.status = status;
        return std::move(response);
    }
    // curl takes an answer that does not start with an HTTP status line for HTTP/0.9, which it
    // refuses; either way the other end did not speak HTTP.
    if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
        throw HttpError(HttpError::Kind::notHttp, "Not an HTTP response");
    }
    const std::string detail =
        errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
    throw HttpError(HttpError::Kind::transport, detail);
}

}  // namespace tidora
