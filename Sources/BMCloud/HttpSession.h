#pragma once
// The stand-in for the platform's shared URL session, over libcurl: one object per process, used
// by every cloud call from any number of threads, with connections, name look-ups and TLS
// sessions kept between exchanges. It offers the three exchanges the cloud client needs: a small
// request and answer in memory (the REST calls), a PUT whose body is a range of a file read as it
// goes out (upload parts), and a GET written into a file (downloads).
//
// Every exchange is held to the addresses the client may use: https, or http to this machine's
// loopback host; anything else is refused before a connection is tried. Redirects are never
// followed and no "Expect:" is sent. Time-outs are idle limits, never limits on a whole exchange:
// the connection must be made within `connect`, and an exchange that moves less than one byte a
// second for its idle limit (60 s for REST calls, 300 s for storage) fails. A GET into a file
// also has a floor: less than 1 KB a second over a minute fails it (tooSlow), so a storage that
// drips is cut off. Headers and bodies are never logged.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCloud/Cancellation.h"

namespace tidora {

struct HttpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpRequest {
    std::string method;
    // Absolute address.
    std::string url;
    // Sent in this order, as given; nothing else is added but what the exchange needs (Host,
    // Content-Length).
    std::vector<HttpHeader> headers;
    // The body of a data exchange; none sends no body at all.
    std::optional<std::string> body;
};

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;
    // The whole body of a data exchange; the first bytes of a PUT's answer (kUploadAnswerBytes);
    // empty for a GET into a file.
    std::string body;

    // The value of the last header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// A failed exchange. `description` is for people and never holds a header or a body.
class HttpError : public std::exception {
public:
    enum class Kind {
        badAddress,  // not an address the client may use; nothing was sent
        transport,   // no complete answer: connection, TLS, idle time-out, dropped connection
        notHttp,     // the other end did not answer in HTTP
        tooLarge,    // the answer's body passed the exchange's limit
        cancelled,   // the exchange's Cancellation was set
        localFile,   // reading the file being sent, or writing the file received, failed
        fileShrank,  // the file being sent ended before its range did
        tooSlow,     // a GET into a file received less than its floor
    };

    HttpError(Kind kind, std::string description)
        : m_kind(kind), m_description(std::move(description)) {}
    Kind kind() const { return m_kind; }
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    Kind m_kind;
    std::string m_description;
};

// Bytes of an answer body a data exchange holds in memory at most.
inline constexpr std::int64_t kMaxAnswerBytes = 16 * 1024 * 1024;
// Bytes of a PUT's answer body that are kept; the rest is read and dropped.
inline constexpr std::int64_t kUploadAnswerBytes = 4096;

// The part of a file a PUT sends: `length` bytes from `offset` of the open descriptor `fd`, which
// the caller keeps open for the exchange. Reads use pread, so several PUTs may share one fd.
struct FileRange {
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

class HttpSession {
public:
    struct Timeouts {
        std::chrono::seconds connect{60};
        // Idle limit of data exchanges (REST calls).
        std::chrono::seconds restIdle{60};
        // Idle limit of PUTs and GETs into files (storage).
        std::chrono::seconds storageIdle{300};
        // A GET into a file fails once it receives fewer than downloadFloorBytes a second, on
        // average over a whole window; each window starts where the last one ended.
        std::int64_t downloadFloorBytes = 1024;
        std::chrono::seconds downloadFloorWindow{60};
    };

    // Called with the running count of bytes moved so far in this exchange; on the calling thread.
    using Progress = std::function<void(std::int64_t total)>;
    // The time the download floor is measured with; the steady clock unless a test gives another.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    HttpSession();
    explicit HttpSession(Timeouts timeouts, Clock clock = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Whether the client may use this address: https, or http to localhost, 127.0.0.0/8 or ::1.
    static bool isAllowedAddress(std::string_view url);

    // One request and its whole answer in memory. Throws HttpError; tooLarge past kMaxAnswerBytes.
    HttpResponse data(const HttpRequest& request, const Cancellation& cancellation = {}) const;

    // A PUT of the file range, read as it is sent. `sent` hears the bytes handed to the connection
    // so far. Throws HttpError; localFile when the range cannot be read whole.
    HttpResponse put(const HttpRequest& request, const FileRange& range, const Progress& sent,
                     const Cancellation& cancellation = {}) const;

    // Where a GET's body goes: appended to the open descriptor `fd`, at most maxBytes of it.
    struct FileTarget {
        int fd = -1;
        std::int64_t maxBytes = 0;
        // Hears the bytes received so far (they reach the file a megabyte at a time, and all of
        // them before get returns).
        Progress written{};
        // Sees every block of bytes once it is written (to hash them on the way, say); it may take
        // the block's bytes, leaving the block empty (with any buffer in it to be filled again).
        std::function<void(std::string& block)> tap{};
    };

    // A GET whose 2xx body goes to the target (any other status's body is dropped). Throws
    // HttpError: tooLarge once the body passes maxBytes (nothing more is written), localFile when
    // writing fails, tooSlow below the download floor.
    HttpResponse get(const HttpRequest& request, const FileTarget& target,
                     const Cancellation& cancellation = {}) const;

private:
    struct Shared;
    struct Exchange;
    HttpResponse perform(Exchange& exchange) const;
    std::chrono::steady_clock::time_point now() const;

    Timeouts m_timeouts;
    Clock m_clock;
    std::unique_ptr<Shared> m_shared;
};

}  // namespace tidora
