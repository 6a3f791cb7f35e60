#pragma once
// A loopback stand-in for the cloud drive service and its storage, for the tests and benchmarks of
// everything that talks to tdDrive. It serves the eighteen REST endpoints under "/v1/" and the
// storage addresses it hands out, on 127.0.0.1 at a port of its own, over cpp-httplib:
//   - sign-in by code, bearer tokens (401 for a missing or revoked one; a wrong code is 400),
//   - an item store with folders, names that clash, versions, the trash and a change feed,
//   - upload sessions whose parts go to "/storage/part/<upload>/<n>?sig=" (a stale sig is 403)
//     and whose completion checks every part, its MD5, the size and the SHA-256,
//   - downloads from "/storage/blob/<id>?sig=". Neither storage address wants Authorization.
// Storage bodies stream to and from files in a private folder, so gigabytes cost no memory.
//
// Tests steer it with knobs (answers queued per endpoint, gates that hold a request, a hook when a
// part arrives, the sign-in code, listing offsets, the part size and the quota) and read its
// request log. Endpoints are named by method and pattern, as "POST /v1/uploads",
// "GET /v1/items/{id}", "PUT /storage/part" or "GET /storage/blob".
//
// Every member may be called from any thread while the server runs; the destructor opens every
// gate and stops the server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BMCloud/HttpSession.h"
#include "BMProtocol/Cloud.h"

namespace tidora::testing {

// One request as it arrived.
struct FakeRequest {
    // The endpoint it was routed to ("PUT /storage/part"), or "" when none matched.
    std::string endpoint;
    std::string method;
    // The request target exactly as sent: path and query, escapes kept.
    std::string target;
    std::vector<HttpHeader> headers;
    // The body; storage PUTs keep only the size.
    std::string body;
    std::int64_t bodySize = 0;

    std::optional<std::string> header(const std::string& name) const;
};

// How the next request of an endpoint is answered. Either a whole answer of its own (status and
// raw body), or the service's own answer (`served()`) changed by the modifiers. The modifiers
// (delay, drop, trickle, ETag) apply to both.
struct FakeAnswer {
    bool served = false;
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    // Storage PUT: this ETag header instead of the quoted MD5; "" sends no ETag at all.
    std::optional<std::string> etag{};
    // Waits this long before answering (after reading the request body).
    std::chrono::milliseconds delay{0};
    // Request with a body: reads this many bytes of it, then closes the connection without an
    // answer. Otherwise: sends this many bytes of the answer's body, then closes the connection.
    std::optional<std::int64_t> dropAfter{};
    // Sends the body in pieces of trickleBytes with this pause between them.
    std::chrono::milliseconds trickle{0};
    std::int64_t trickleBytes = 1;

    static FakeAnswer service() { return FakeAnswer{.served = true}; }
    // {"error": {"code", "message", "existing"?}}.
    static FakeAnswer envelope(int status, const std::string& code, const std::string& message,
                               const std::optional<CloudItem>& existing = std::nullopt);
    static FakeAnswer raw(int status, std::string body, std::string contentType = "text/html");
    static FakeAnswer empty(int status) { return FakeAnswer{.status = status}; }
};

// How an upload's completion lies: fields of the answered item that differ from what was stored,
// and whether anything is kept at all. The upload is checked in full first, as always.
struct FakeCompletionLie {
    std::optional<std::int64_t> size{};
    std::optional<std::string> sha256{};
    std::optional<std::string> name{};
    std::optional<CloudItem::Kind> kind{};
    // The answer names the item the upload would have made, but neither it nor its bytes are kept.
    bool storeNothing = false;
};

// Holds requests of one endpoint until opened.
class FakeGate {
public:
    FakeGate();
    // Waits until a request is held at the gate (returns at once when one has been).
    void waitUntilHeld();
    void open();
    bool isOpen() const;

private:
    friend class FakeCloud;
    void hold();
    struct State;
    std::shared_ptr<State> m_state;
};

class FakeCloud {
public:
    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // "http://127.0.0.1:<port>".
    std::string baseURL() const;

    // ---- knobs --------------------------------------------------------------------------------

    // The next `count` requests of the endpoint get this answer, after those queued before.
    void queue(const std::string& endpoint, const FakeAnswer& answer, int count = 1);
    // Every later request of the endpoint waits at the returned gate until it is opened.
    std::shared_ptr<FakeGate> hold(const std::string& endpoint);
    // The next answer of the endpoint that has a body sends its first `bytes` bytes, then waits at
    // the returned gate before it sends the rest.
    std::shared_ptr<FakeGate> holdBodyAfter(const std::string& endpoint, std::int64_t bytes);
    // Called with the part number when a part's body has been stored, before it is answered.
    void onPart(std::function<void(std::int64_t partNumber)> hook);
    // The next `count` upload completions that check out answer with this lie (after those queued
    // before); a completion that does not check out answers its error as always.
    void lieAtCompletion(const FakeCompletionLie& lie, int count = 1);
    // The code a sign-in expects; when set, starting a sign-in also hands it back as devCode.
    void setDevCode(std::optional<std::string> code);
    // The nextOffset of the following folder listings, one per page, in place of the true one.
    void queueNextOffsets(const std::vector<std::optional<std::int64_t>>& offsets);
    // How many part addresses an upload session lists when it opens; none: all of them.
    void setListedParts(std::optional<std::int64_t> count);
    // Bytes per part; files larger than one part are multipart. Default 8 MiB.
    void setPartSize(std::int64_t bytes);
    void setQuota(std::int64_t bytes);
    // Whether completed uploads keep their bytes (default). Benchmarks that upload gigabytes again
    // and again check every upload in full and then drop its bytes.
    void setKeepContents(bool keep);
    // Completed uploads larger than this drop their bytes once checked, whatever setKeepContents
    // says of the others: a benchmark that writes gigabytes can still read its small files back.
    void setDropContentsAbove(std::int64_t bytes);

    // ---- the store ----------------------------------------------------------------------------

    // A valid token, as a sign-in would give (for "me@example.com" on "Test Mac").
    std::string issueToken();
    void revoke(const std::string& token);
    CloudItem addFolder(const std::optional<std::string>& parentID, const std::string& name,
                        std::int64_t mtime = 0);
    CloudItem addFile(const std::optional<std::string>& parentID, const std::string& name,
                      const std::string& contents, std::optional<std::int64_t> mode = std::nullopt,
                      std::int64_t mtime = 0);
    // A file whose bytes are copied from a local file (gigabytes cost no memory).
    CloudItem addFileCopy(const std::optional<std::string>& parentID, const std::string& name,
                          const std::filesystem::path& source);
    // Another device's new contents of a stored file: its version goes up, as after an upload
    // that replaced it.
    CloudItem replaceFile(const std::string& id, const std::string& contents);
    std::optional<CloudItem> item(const std::string& id) const;
    // Items (not deleted) in one folder, by name.
    std::vector<CloudItem> childrenOf(const std::optional<std::string>& parentID) const;
    // A stored file's bytes.
    std::string contents(const std::string& id) const;
    // Upload sessions opened and not yet completed or aborted.
    std::size_t openUploads() const;
    std::size_t abortedUploads() const;

    // ---- what happened ------------------------------------------------------------------------

    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requests(const std::string& endpoint) const;
    // Waits until the log holds at least `count` requests of the endpoint, or `limit` has passed;
    // the number it holds then.
    std::size_t waitForRequests(const std::string& endpoint, std::size_t count,
                                std::chrono::milliseconds limit) const;
    void clearRequests();
    // Storage PUTs being received right now, and the most there ever were at once.
    int putsInFlight() const;
    int maxPutsInFlight() const;

private:
    struct Service;
    std::unique_ptr<Service> m_service;
};

// A TCP listener on 127.0.0.1 that answers every connection with the same bytes (not HTTP, say)
// once the request's headers have arrived, then closes it.
class FakeRawServer {
public:
    explicit FakeRawServer(std::string reply);
    ~FakeRawServer();
    FakeRawServer(const FakeRawServer&) = delete;
    FakeRawServer& operator=(const FakeRawServer&) = delete;

    // "http://127.0.0.1:<port>".
    std::string baseURL() const;
    // Every request's bytes as they arrived (up to the end of their headers), one per connection.
    std::vector<std::string> received() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace tidora::testing
