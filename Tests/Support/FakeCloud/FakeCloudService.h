#pragma once
// The inside of FakeCloud, shared by its files: the server, the knobs, the store and the log, all
// under one mutex (never held while a request waits at a gate or streams a body).

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "BMCoding/Json.h"
#include "FakeCloud/FakeCloud.h"

namespace tidora::testing {

struct FakeGate::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int held = 0;
};

// What a handler of the service answers.
struct FakeReply {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    std::vector<HttpHeader> headers{};
    // A body streamed from these files, one after the other, in place of `body`.
    std::vector<std::filesystem::path> files{};
    std::int64_t fileBytes = 0;
};

struct FakeUpload {
    std::string id;
    Json body;
    std::optional<std::string> parentId;
    std::string name;
    std::int64_t size = 0;
    std::string sha256;
    bool multipart = false;
    std::int64_t partSize = 0;
    std::int64_t partCount = 0;
    // The signature each part's address carries now.
    std::map<std::int64_t, std::string> sigs{};
    // Stored parts: file and MD5.
    std::map<std::int64_t, std::pair<std::filesystem::path, std::string>> parts{};
};

struct FakeCloud::Service {
    Service();
    ~Service();

    // ---- routing (FakeCloud.cpp) --------------------------------------------------------------
    void handle(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* reader);
    // Bodies held part-way: the byte where the next answer of the endpoint pauses, and its gate.
    struct BodyHold {
        std::int64_t at = 0;
        std::shared_ptr<FakeGate> gate;
    };
    void respond(const FakeReply& reply, const FakeAnswer& answer, httplib::Response& response,
                 const std::optional<BodyHold>& bodyHold = std::nullopt);
    std::optional<FakeAnswer> nextAnswer(const std::string& endpoint);

    // ---- REST endpoints (FakeCloudEndpoints.cpp) ----------------------------------------------
    FakeReply rest(const std::string& endpoint, const std::vector<std::string>& segments,
                   const std::map<std::string, std::string>& query,
                   const httplib::Request& request);
    FakeReply startUpload(const Json& body);
    FakeReply complete(FakeUpload& upload, const Json& body);
    Json itemJson(const CloudItem& item) const;
    std::string partURL(FakeUpload& upload, std::int64_t number, bool fresh);
    std::optional<CloudItem> clash(const std::optional<std::string>& parentId,
                                   const std::string& name, const std::string& except = {}) const;
    CloudItem& insert(CloudItem item);
    void touch(CloudItem& item);
    std::int64_t usedBytes() const;
    static std::int64_t now();

    // ---- storage (FakeStorage.cpp) ------------------------------------------------------------
    FakeReply storePart(const std::vector<std::string>& segments,
                        const std::map<std::string, std::string>& query,
                        const httplib::ContentReader& reader,
                        const std::optional<FakeAnswer>& answer, bool& dropped);
    FakeReply blob(const std::vector<std::string>& segments,
                   const std::map<std::string, std::string>& query);

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::filesystem::path root;

    mutable std::mutex mutex;
    // Notified each time a request joins the log.
    std::condition_variable logged;
    std::map<std::string, std::deque<FakeAnswer>> answers;
    std::map<std::string, std::shared_ptr<FakeGate>> gates;
    std::map<std::string, std::deque<BodyHold>> bodyHolds;
    std::function<void(std::int64_t)> partHook;
    std::string code = "424242";
    bool handBackCode = false;
    std::deque<std::optional<std::int64_t>> nextOffsets;
    std::optional<std::int64_t> listedParts;
    std::int64_t partSize = 8 * 1024 * 1024;
    std::int64_t quota = std::int64_t{1} << 50;

    std::set<std::string> tokens;
    std::map<std::string, CloudItem> items;
    std::map<std::string, std::vector<std::filesystem::path>> blobs;
    // Every address handed out for a blob stays good.
    std::map<std::string, std::set<std::string>> blobSigs;
    bool keepContents = true;
    std::optional<std::int64_t> dropContentsAbove;
    std::map<std::string, FakeUpload> uploads;
    std::size_t aborted = 0;
    std::int64_t seq = 0;
    std::int64_t counter = 0;

    std::vector<FakeRequest> log;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};

    std::deque<FakeCompletionLie> completionLies;
};

// The error envelope's bytes.
std::string envelopeBody(const std::string& code, const std::string& message,
                         const std::optional<CloudItem>& existing = std::nullopt);
FakeReply errorReply(int status, const std::string& code, const std::string& message,
                     const std::optional<CloudItem>& existing = std::nullopt);

}  // namespace tidora::testing
