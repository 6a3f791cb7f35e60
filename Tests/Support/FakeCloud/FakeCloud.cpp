/*
 * Implements the loopback fake service on cpp-httplib. Every route goes to handle(), which splits
 * the raw target into decoded segments and a query, maps them to an endpoint name, and logs the
 * request. It then waits at any gate for that endpoint and takes either a queued FakeAnswer or the
 * result of the service's own handlers (storePart, blob, rest). respond() sends that result with
 * the answer's modifiers: delay, ETag, drop, trickle and body holds. The log, gates, queued
 * answers and body holds share the service mutex, while PUT concurrency is counted with atomics.
 * FakeGate keeps its open flag and held count behind a shared pointer, guarded by one mutex and
 * signalled by one condition variable.
 */
#include "FakeCloud/FakeCloud.h"

#include <fstream>
#include <sstream>

#include "BMCloud/CloudTransfers.h"
#include "BMCoding/BMCoding.h"
#include "FakeCloud/FakeCloudService.h"

// cpp-httplib comes as a library built without ThreadSanitizer: the sanitizer sees its memory
// accesses through the intercepted memcpy and memcmp, but not the atomics it synchronises its
// workers with, and so reports races between them that are not there. Linked into every test
// and benchmark that runs the fake service; it means nothing in other builds.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib\n"; }

namespace tidora::testing {

namespace fs = std::filesystem;

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Lowers each byte through unsigned char, so "etag" matches "ETag"; strings of different
    // lengths fail before any byte is compared.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns -1 for a non-hex character, which makes percentDecoded copy a malformed escape as
// literal text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only a complete escape: "a%2Fb" becomes "a/b", while "%G1" or a trailing "%4" is
        // copied unchanged; "+" is never turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path's segments, each decoded on its own, so that an escaped "/" stays inside its segment.
std::vector<std::string> segmentsOf(std::string_view path) {
    std::vector<std::string> segments;
    // Starts at 1 to skip the path's leading slash. "/v1/items/x" yields v1, items, x; "/v1/"
    // yields v1 and an empty segment; "/" yields one empty segment.
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        segments.push_back(percentDecoded(path.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

std::map<std::string, std::string> queryOf(std::string_view query) {
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        // Splits on '&'. A key without '=' maps to "", and a repeated key keeps its last value, so
        // "a=1&b&a=3" gives a→3 and b→"".
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            values[percentDecoded(pair)] = "";
        } else {
            values[percentDecoded(pair.substr(0, equals))] =
                percentDecoded(pair.substr(equals + 1));
        }
        // On the last pair end equals the size, so min keeps remove_prefix within the view.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return values;
}

// The endpoint a request goes to: method and pattern.
std::string endpointOf(const std::string& method, const std::vector<std::string>& s) {
    // Compares segment by segment, with "{}" accepting any value; the counts must agree exactly,
    // so an extra empty segment from a trailing slash matches nothing.
    const auto is = [&](std::initializer_list<const char*> pattern) {
        if (s.size() != pattern.size()) return false;
        std::size_t i = 0;
        for (const char* piece : pattern) {
            if (std::string_view(piece) != "{}" && s[i] != piece) return false;
            ++i;
        }
        return true;
    };
    std::string pattern;
    // Every pattern differs from all others by its length or by a literal segment, so at most one
    // can match and the order of the tests does not change the result.
    if (is({"v1", "auth", "start"}))
        pattern = "/v1/auth/start";
    else if (is({"v1", "auth", "verify"}))
        pattern = "/v1/auth/verify";
    else if (is({"v1", "auth", "logout"}))
        pattern = "/v1/auth/logout";
    else if (is({"v1", "account"}))
        pattern = "/v1/account";
    else if (is({"v1", "children"}))
        pattern = "/v1/children";
    else if (is({"v1", "changes"}))
        pattern = "/v1/changes";
    else if (is({"v1", "folders"}))
        pattern = "/v1/folders";
    else if (is({"v1", "paths"}))
        pattern = "/v1/paths";
    else if (is({"v1", "trash"}))
        pattern = "/v1/trash";
    else if (is({"v1", "items", "{}"}))
        pattern = "/v1/items/{id}";
    else if (is({"v1", "items", "{}", "restore"}))
        pattern = "/v1/items/{id}/restore";
    else if (is({"v1", "items", "{}", "download"}))
        pattern = "/v1/items/{id}/download";
    else if (is({"v1", "uploads"}))
        pattern = "/v1/uploads";
    else if (is({"v1", "uploads", "{}"}))
        pattern = "/v1/uploads/{id}";
    else if (is({"v1", "uploads", "{}", "parts"}))
        pattern = "/v1/uploads/{id}/parts";
    else if (is({"v1", "uploads", "{}", "complete"}))
        pattern = "/v1/uploads/{id}/complete";
    else if (is({"storage", "part", "{}", "{}"}))
        pattern = "/storage/part";
    else if (is({"storage", "blob", "{}"}))
        pattern = "/storage/blob";
    else
        return "";
    // The method is not checked here: any method yields a name such as "DELETE /v1/account", and
    // the handlers decide whether it exists. An unmatched path returns "", which handle() answers
    // with 404 unless an answer was queued for it.
    return method + " " + pattern;
}

}  // namespace

// ---- small records ---------------------------------------------------------------------------

std::optional<std::string> FakeRequest::header(const std::string& name) const {
    // The first header whose name matches regardless of case wins.
    for (const auto& h : headers) {
        if (equalsIgnoringCase(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::string envelopeBody(const std::string& code, const std::string& message,
                         const std::optional<CloudItem>& existing) {
    Json::Object error{{"code", code}, {"message", message}};
    // The conflicting item is embedded as a JSON object beside the code and message.
    if (existing) error.emplace("existing", JSONEncoder(JsonLayout::compact).toJson(*existing));
    return writeJson(Json(Json::Object{{"error", Json(std::move(error))}}), JsonLayout::compact);
}

FakeReply errorReply(int status, const std::string& code, const std::string& message,
                     const std::optional<CloudItem>& existing) {
    // The service's own error replies and test-queued envelope answers share one body builder, so
    // both carry the same error JSON.
    return FakeReply{.status = status, .body = envelopeBody(code, message, existing)};
}

FakeAnswer FakeAnswer::envelope(int status, const std::string& code, const std::string& message,
                                const std::optional<CloudItem>& existing) {
    return FakeAnswer{.status = status, .body = envelopeBody(code, message, existing)};
}

FakeAnswer FakeAnswer::raw(int status, std::string body, std::string contentType) {
    return FakeAnswer{
        .status = status, .body = std::move(body), .contentType = std::move(contentType)};
}

// ---- gates -----------------------------------------------------------------------------------

FakeGate::FakeGate() : m_state(std::make_shared<State>()) {}

// held is never decreased, so this returns at once if any request has ever been held at the gate.
void FakeGate::waitUntilHeld() {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return m_state->held > 0; });
}

void FakeGate::open() {
    {
        std::lock_guard lock(m_state->mutex);
        // open never goes back to false, so once it is opened every later hold() passes straight
        // through.
        m_state->open = true;
    }
    // Notifying after the lock is released lets the woken holders take the mutex at once.
    m_state->changed.notify_all();
}

bool FakeGate::isOpen() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

void FakeGate::hold() {
    std::unique_lock lock(m_state->mutex);
    // The count goes up and waitUntilHeld() is woken before this request starts blocking, so a
    // test learns of the hold while the request is still waiting.
    ++m_state->held;
    m_state->changed.notify_all();
    m_state->changed.wait(lock, [&] { return m_state->open; });
}

// ---- the server ------------------------------------------------------------------------------

FakeCloud::Service::Service() {
    std::string pattern = (fs::temp_directory_path() / "tidora-fakecloud-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is
    // passed.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    fs::create_directories(root / "parts");
    fs::create_directories(root / "blobs");

    // Enough workers for many parts in flight, held requests and REST calls at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    // Stopping waits for idle kept-alive connections; a short wait bounds it.
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(600);
    server.set_write_timeout(600);
    // No limit on the body size, so multi-gigabyte parts are accepted.
    server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    const auto plain = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, nullptr);
    };
    server.Get(".*", plain);
    server.Post(".*", plain);
    server.Patch(".*", plain);
    server.Delete(".*", plain);
    // PUT uses the content-reader form, so its body is not read before handle() runs; handle()
    // then streams it, drains it or stops reading it.
    server.Put(
        ".*", [this](const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) { handle(request, response, &reader); });
    // Binding before listening makes the port known before the constructor returns.
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("FakeCloud could not listen");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet, and the loop would then run
    // for ever; so the loop is running before anyone can stop it.
    while (!server.is_running()) std::this_thread::yield();
}

FakeCloud::Service::~Service() {
    {
        std::lock_guard lock(mutex);
        // Opens every gate and body hold before stopping; a worker blocked in hold() would
        // otherwise never finish, and stop() and join() would wait on it.
        for (auto& [name, gate] : gates) gate->open();
        for (auto& [name, holds] : bodyHolds) {
            for (auto& hold : holds) hold.gate->open();
        }
    }
    server.stop();
    thread.join();
    std::error_code ignored;
    // Errors are ignored so that a failed cleanup cannot throw from the destructor.
    fs::remove_all(root, ignored);
}

std::optional<FakeAnswer> FakeCloud::Service::nextAnswer(const std::string& endpoint) {
    std::lock_guard lock(mutex);
    auto found = answers.find(endpoint);
    // Each queued answer is used once, in queue order; an endpoint with none queued, or none left,
    // gets the service's own answer.
    if (found == answers.end() || found->second.empty()) return std::nullopt;
    FakeAnswer answer = found->second.front();
    found->second.pop_front();
    return answer;
}

void FakeCloud::Service::handle(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader* reader) {
    // The raw target is split before decoding, so an escaped "%2F" stays inside its segment.
    const std::string& target = request.target;
    const std::size_t question = target.find('?');
    const auto segments = segmentsOf(std::string_view(target).substr(0, question));
    const auto query =
        queryOf(question == std::string::npos ? std::string_view()
                                              : std::string_view(target).substr(question + 1));
    const std::string endpoint = endpointOf(request.method, segments);

    FakeRequest entry{.endpoint = endpoint,
                      .method = request.method,
                      .target = target,
                      .headers = {},
                      .body = request.body,
                      .bodySize = static_cast<std::int64_t>(request.body.size())};
    for (const auto& [name, value] : request.headers) {
        // Drops the address entries that cpp-httplib adds to the request's headers, so the log
        // holds only headers the client sent.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT") {
            entry.headers.push_back({name, value});
        }
    }
    std::shared_ptr<FakeGate> gate;
    {
        std::lock_guard lock(mutex);
        log.push_back(entry);
        if (auto found = gates.find(endpoint); found != gates.end()) gate = found->second;
    }
    // Notified after the lock is released, for waits on the log.
    logged.notify_all();
    const bool isPut = reader != nullptr;
    if (isPut) {
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        // Raises the maximum with a compare-exchange loop: a failed exchange reloads seen, and the
        // loop stops once the stored value is at least now (now 3 over seen 2 stores 3).
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
    }
    // The request is already logged and counted in flight before it blocks, so a test can see both
    // while the gate holds it.
    if (gate) gate->hold();

    const std::optional<FakeAnswer> answer = nextAnswer(endpoint);
    FakeReply reply;
    bool dropped = false;
    // A queued answer that is not served replaces the service's reply. A PUT's body is read until
    // dropAfter bytes arrive; with dropAfter 1000, reading stops at the first chunk that brings
    // the total to 1000 or more. Without dropAfter the whole body is drained.
    if (answer && !answer->served) {
        if (isPut) {
            std::int64_t read = 0;
            (*reader)([&](const char*, std::size_t length) {
                read += static_cast<std::int64_t>(length);
                return !(answer->dropAfter && read >= *answer->dropAfter);
            });
            // Set whenever dropAfter is present, even if the body ended before that many bytes.
            dropped = answer->dropAfter.has_value();
        }
        reply = FakeReply{
            .status = answer->status, .body = answer->body, .contentType = answer->contentType};
    } else if (endpoint == "PUT /storage/part") {
        reply = storePart(segments, query, *reader, answer, dropped);
    } else if (endpoint == "GET /storage/blob") {
        reply = blob(segments, query);
    } else if (endpoint.empty() || isPut) {
        // Any other PUT, including one to a REST path, has its body read to the end before the
        // 404.
        if (isPut) (*reader)([](const char*, std::size_t) { return true; });
        reply = errorReply(404, "not_found", "No such endpoint");
    } else {
        reply = rest(endpoint, segments, query, request);
    }
    // A PUT counts as in flight until its answer (and any delay queued for it) is given.
    struct LeavingFlight {
        std::atomic<int>* count;
        ~LeavingFlight() {
            if (count) --*count;
        }
    } leaving{isPut ? &inFlight : nullptr};
    if (dropped) {
        // Headers, then the connection ends before the promised body: no usable answer.
        response.status = 200;
        response.set_header("Connection", "close");
        response.set_content_provider(
            1, "application/octet-stream",
            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    std::optional<BodyHold> pause;
    // Only a reply with a body takes a queued body hold; an empty reply leaves the hold for a
    // later request.
    if (reply.fileBytes > 0 || !reply.files.empty() || !reply.body.empty()) {
        std::lock_guard lock(mutex);
        if (auto found = bodyHolds.find(endpoint);
            found != bodyHolds.end() && !found->second.empty()) {
            pause = found->second.front();
            found->second.pop_front();
        }
    }
    // With no queued answer, a default FakeAnswer applies no modifiers.
    respond(reply, answer.value_or(FakeAnswer{}), response, pause);
}

void FakeCloud::Service::respond(const FakeReply& reply, const FakeAnswer& answer,
                                 httplib::Response& response,
                                 const std::optional<BodyHold>& bodyHold) {
    // The delay comes after any PUT body has been read and before the status is set.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    response.status = reply.status;
    for (const auto& h : reply.headers) {
        // A queued etag replaces every ETag the reply carries; an empty one removes the header
        // entirely.
        if (answer.etag && equalsIgnoringCase(h.name, "ETag")) continue;
        response.set_header(h.name, h.value);
    }
    if (answer.etag && !answer.etag->empty()) response.set_header("ETag", *answer.etag);

    const bool fromFiles = !reply.files.empty() || (reply.body.empty() && reply.fileBytes > 0);
    const std::int64_t total =
        fromFiles ? reply.fileBytes : static_cast<std::int64_t>(reply.body.size());
    // The plain path sets the content directly; an empty 204 gets no content at all.
    if (!fromFiles && !answer.dropAfter && answer.trickle.count() == 0 && !bodyHold) {
        if (!reply.body.empty() || reply.status != 204)
            response.set_content(reply.body, reply.contentType);
        return;
    }
    if (answer.dropAfter) response.set_header("Connection", "close");
    // The declared length stays total while only limit bytes are sent: dropAfter 100 on a
    // 1000-byte body sends 100 bytes, then the provider fails and the connection closes.
    const std::int64_t limit = answer.dropAfter ? std::min(*answer.dropAfter, total) : total;
    const std::int64_t piece =
        answer.trickle.count() > 0 ? std::max<std::int64_t>(answer.trickleBytes, 1) : 256 * 1024;
    const auto pause = answer.trickle;
    // The reply's data is copied into the provider because it runs after handle() has returned.
    const std::optional<BodyHold> hold = bodyHold;
    const auto files = reply.files;
    const std::string body = reply.body;
    response.set_content_provider(
        static_cast<std::size_t>(total), reply.contentType,
        [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const auto at = static_cast<std::int64_t>(offset);
            if (at >= limit) return false;
            // The pause falls between pieces, never before the first.
            if (pause.count() > 0 && at > 0) std::this_thread::sleep_for(pause);
            // An offset lands exactly on hold->at because earlier pieces are capped there: with a
            // hold at 300 and 256-byte pieces, 256 bytes go out, then 44, then the gate holds at
            // offset 300.
            if (hold && at == hold->at) hold->gate->hold();
            std::int64_t length = std::min(piece, limit - at);
            // A held body stops at its pause: the bytes before it go out first.
            if (hold && at < hold->at) length = std::min(length, hold->at - at);
            if (!fromFiles) return sink.write(body.data() + at, static_cast<std::size_t>(length));
            // Find the file holding this offset and send from it.
            std::int64_t start = 0;
            for (const auto& file : files) {
                // The files are read as one concatenation, and their sizes are read again on each
                // call. With files of 100 and 50 bytes, offset 120 reads from the second file at
                // 20, at most 30 bytes.
                const auto size = static_cast<std::int64_t>(fs::file_size(file));
                if (at < start + size) {
                    std::ifstream in(file, std::ios::binary);
                    in.seekg(at - start);
                    std::string buffer(
                        static_cast<std::size_t>(std::min(length, start + size - at)), '\0');
                    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                    // Sends only what was actually read, so a short read moves the next offset by
                    // that much.
                    return sink.write(buffer.data(), static_cast<std::size_t>(in.gcount()));
                }
                start += size;
            }
            // An offset past the end of every file ends the response.
            return false;
        });
}

}  // namespace tidora::testing
