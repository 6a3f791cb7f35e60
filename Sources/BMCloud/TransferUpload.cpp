// The upload of one file: fingerprint and hash, open the session, send the parts (several at once,
// each verified by its MD5, the whole by its SHA-256), fingerprint again, complete; abort on any
// failure once the session is open.

#include "BMCloud/CloudTransfers.h"

#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "BMCoding/BackgroundDigest.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

// Bytes read at a time while a part is hashed; parts themselves go out from the file.
constexpr std::int64_t kReadChunk = 4 * 1024 * 1024;
constexpr std::int64_t kAddressBatch = 100;

CloudError badLayout() { return CloudError("invalid_response", "Bad upload layout"); }

struct Layout {
    std::int64_t partSize = 0;
    std::int64_t partCount = 0;
};

// The parts the session asks for. A layout that cannot hold the file, or whose offsets do not fit
// in 64 bits, is refused rather than sent wrong.
Layout layoutOf(const CloudUploadSession& upload, std::int64_t size) {
    if (!upload.multipart) return Layout{std::max<std::int64_t>(size, 0), 1};
    const Layout layout{upload.partSize, upload.partCount};
    std::int64_t capacity = 0;
    if (layout.partCount < 1 || layout.partSize < 1 ||
        __builtin_mul_overflow(layout.partSize, layout.partCount, &capacity) || capacity < size) {
        throw badLayout();
    }
    return layout;
}

// The ETag as the part's MD5 is compared with it: quotes and spaces trimmed, lower case.
std::string normalisedETag(std::string_view etag) {
    while (!etag.empty() && (etag.front() == '"' || etag.front() == ' ')) etag.remove_prefix(1);
    while (!etag.empty() && (etag.back() == '"' || etag.back() == ' ')) etag.remove_suffix(1);
    std::string text(etag);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The first 300 bytes of a storage answer for a message; nothing when they are not UTF-8.
std::string answerExcerpt(const std::string& body) {
    const std::string head = body.substr(0, 300);
    return Unicode::isValidUTF8(head) ? head : std::string();
}

CloudError cancelled() { return CloudError("upload_failed", "The transfer was cancelled"); }

}  // namespace

bool CloudTransfers::describesUpload(const CloudItem& stored, const FileUpload& request,
                                     std::int64_t size, const std::string& sha256) {
    if (stored.kind != CloudItem::Kind::file || stored.deleted || stored.size != size) return false;
    if (!stored.sha256 || Unicode::lowercased(*stored.sha256) != sha256) return false;
    if (request.replaceItemID) return stored.id == *request.replaceItemID;
    // Only a service told to fail on a clash keeps the name; "rename" lets it choose another.
    if (request.onConflict == "fail" && !Unicode::canonicallyEqual(stored.name, request.name))
        return false;
    return stored.parentId == request.parentID;
}

// One part to send: its range of the file (read with pread from the shared descriptor), its MD5
// and storage address.
struct CloudTransfers::PartJob {
    std::int64_t number = 0;
    FileRange range;
    // The part's MD5, worked out beside the sending; asked for once its answer has come.
    std::shared_ptr<BackgroundDigest> md5;
    std::string url;
    std::string uploadID;
};

// One part as read: its length (short when the file ended early) and its MD5, worked out on a
// thread of its own.
struct CloudTransfers::ReadPart {
    std::int64_t length = 0;
    std::shared_ptr<BackgroundDigest> md5;
};

CloudTransfers::CloudTransfers(CloudAPI api, std::shared_ptr<const HttpSession> session,
                               int concurrency, int retries, Sleeper sleeper)
    : m_api(std::move(api)),
      m_session(std::move(session)),
      m_concurrency(std::max(concurrency, 1)),
      m_retries(retries),
      m_sleeper(std::move(sleeper)) {
    if (!m_sleeper) {
        m_sleeper = [](std::chrono::seconds duration, const Cancellation& cancellation) {
            return cancellation.sleepFor(duration);
        };
    }
}

CloudItem CloudTransfers::upload(const FileUpload& request,
                                 const TransferProgressCallback& progress) const {
    const std::string& path = request.fileURL;
    const FileFingerprint before = FileFingerprint::of(path);
    if (!before.isRegularFile())
        throw CloudError("unsupported_file", request.name + " is not a regular file");
    const std::string sha = request.sha256 ? *request.sha256 : sha256(path);
    const CloudAPI::UploadBody body{.parentId = request.parentID,
                                    .name = request.name,
                                    .size = before.size,
                                    .sha256 = sha,
                                    .mtime = request.mtime.value_or(before.mtimeMillis()),
                                    .mode = request.mode.value_or(before.mode) & 0xFFF,
                                    .replaceItemId = request.replaceItemID,
                                    .baseVersion = request.baseVersion,
                                    .origin = request.origin,
                                    .onConflict = request.onConflict};
    const CloudUploadSession session = m_api.startUpload(body);
    const auto changed = [&] {
        return CloudError("file_changed", request.name + " changed while it was being uploaded");
    };
    // The abort goes out even when the caller's cancellation ended the upload, so that the session
    // does not linger at the service.
    const CloudAPI aborter = m_api.cancelledBy({});
    try {
        const auto parts = sendParts(path, before.size, sha, session, progress);
        if (FileFingerprint::of(path) != before) throw changed();
        CloudItem stored = m_api.completeUpload(session.uploadId, parts);
        // The answer is what the callers go on (the agent removes the local copy on it): an item
        // that is not the one sent may be the only copy gone wrong.
        if (!describesUpload(stored, request, before.size, sha))
            throw CloudError("integrity", kStoredCopyDiffers);
        return stored;
    } catch (const CloudError& error) {
        aborter.abortUpload(session.uploadId);
        // A part stored with another checksum than the one read is what a file written to during
        // the upload looks like; say so when the file did change.
        if (error.code == CloudErrorCode::integrity) {
            try {
                if (FileFingerprint::of(path) != before) throw changed();
            } catch (const CloudError& recheck) {
                if (recheck.code == CloudErrorCode::fileChanged) throw;
            }
        }
        throw;
    } catch (const std::exception& error) {
        aborter.abortUpload(session.uploadId);
        throw CloudError("upload_failed", error.what());
    }
}

namespace {

// The part PUTs of one upload in flight: at most `limit` at once, each on a thread of its own
// (at most `limit` threads, reused slot by slot).
// Results are collected in the order the parts finish. Destroying the group cancels the parts
// still running and waits for them.
class PartGroup {
public:
    using Result = std::variant<CloudAPI::CompletedPart, std::exception_ptr>;

    PartGroup(std::size_t limit, Cancellation cancellation)
        : m_limit(limit), m_cancellation(std::move(cancellation)) {}
    ~PartGroup() {
        m_cancellation.cancel();
        for (auto& thread : m_threads) thread.join();
    }

    const Cancellation& cancellation() const { return m_cancellation; }

    // Waits until fewer than the limit are in flight, handing the finished results to `take`.
    template <class Take>
    void waitForRoom(const Take& take) {
        waitUntil([&] { return m_running < m_limit; }, take);
    }
    // Waits until none is in flight.
    template <class Take>
    void waitForAll(const Take& take) {
        waitUntil([&] { return m_running == 0; }, take);
    }

    template <class Work>
    void start(Work work) {
        std::size_t slot = 0;
        {
            std::lock_guard lock(m_mutex);
            ++m_running;
            if (m_freeSlots.empty()) {
                slot = m_threads.size();
                m_threads.emplace_back();
            } else {
                slot = m_freeSlots.back();
                m_freeSlots.pop_back();
            }
        }
        // A slot's finished thread is joined before it takes the next part, so an upload of many
        // parts keeps no more threads (and stacks) than parts in flight.
        if (m_threads[slot].joinable()) m_threads[slot].join();
        m_threads[slot] = std::thread([this, slot, work = std::move(work)] {
            Result result;
            try {
                result = work();
            } catch (...) {
                result = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_finished.push_back(std::move(result));
                m_freeSlots.push_back(slot);
                --m_running;
            }
            m_changed.notify_all();
        });
    }

private:
    template <class Condition, class Take>
    void waitUntil(const Condition& done, const Take& take) {
        while (true) {
            std::vector<Result> finished;
            bool satisfied = false;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_finished.empty() || done(); });
                finished.swap(m_finished);
                satisfied = done();
            }
            for (auto& result : finished) take(result);
            if (satisfied) return;
        }
    }

    const std::size_t m_limit;
    Cancellation m_cancellation;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_running = 0;
    std::vector<Result> m_finished;
    std::vector<std::size_t> m_freeSlots;
    // Touched only by the thread that starts the parts.
    std::vector<std::thread> m_threads;
};

// The storage address of part `n`: the one known, else asked for together with the next ones.
// Throws what asking throws, or "invalid_response" when the answer names none for this part.
std::string partAddress(const CloudAPI& api, std::map<std::int64_t, std::string>& addresses,
                        const std::string& uploadID, std::int64_t n, std::int64_t partCount) {
    if (!addresses.contains(n)) {
        std::vector<std::int64_t> numbers;
        for (std::int64_t k = n; k <= std::min(n + kAddressBatch - 1, partCount); ++k)
            numbers.push_back(k);
        for (const auto& part : api.partURLs(uploadID, numbers))
            addresses[part.partNumber] = part.url;
    }
    const auto found = addresses.find(n);
    if (found == addresses.end())
        throw CloudError("invalid_response", "No upload URL for part " + std::to_string(n));
    return found->second;
}

// A part's failure as the upload throws it: a CloudError as it is, anything else "upload_failed".
[[noreturn]] void rethrowAsCloudError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CloudError&) {
        throw;
    } catch (const std::exception& error) {
        throw CloudError("upload_failed", error.what());
    }
}

}  // namespace

CloudTransfers::ReadPart CloudTransfers::readPart(int fd, std::int64_t planned, std::string& buffer,
                                                  BackgroundDigest& whole) {
    ReadPart part{.length = 0, .md5 = std::make_shared<BackgroundDigest>(Digest::md5())};
    for (std::int64_t left = planned; left > 0;) {
        const std::int64_t wanted = std::min(left, kReadChunk);
        const std::string_view chunk = readInto(fd, buffer, wanted);
        whole.update(chunk);
        part.md5->update(chunk);
        const auto got = static_cast<std::int64_t>(chunk.size());
        part.length += got;
        left -= got;
        if (got < wanted) break;  // the file ends early; the digest check will say so
    }
    return part;
}

std::vector<CloudAPI::CompletedPart> CloudTransfers::sendParts(
    const std::string& path, std::int64_t size, const std::string& expectedSHA,
    const CloudUploadSession& upload, const TransferProgressCallback& progress) const {
    // One descriptor read in sequence for hashing, one shared by the PUTs for sending.
    const Directory::UniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const Directory::UniqueFd sender(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader.valid() || !sender.valid())
        throw CloudError("unreadable", "Could not open " + path);
    const Layout layout = layoutOf(upload, size);

    std::map<std::int64_t, std::string> addresses;
    for (const auto& part : upload.parts) addresses.emplace(part.partNumber, part.url);
    // Both digests are worked out on threads of their own: this loop only reads, and the parts'
    // MD5s are worked out side by side.
    BackgroundDigest whole(Digest::sha256());
    const auto counter = std::make_shared<ByteCounter>(progress);
    std::vector<CloudAPI::CompletedPart> completed;
    std::exception_ptr failure;

    PartGroup group(static_cast<std::size_t>(m_concurrency), m_api.cancellation().child());
    const CloudAPI partAPI = m_api.cancelledBy(group.cancellation());
    const auto take = [&](PartGroup::Result& result) {
        if (auto* part = std::get_if<CloudAPI::CompletedPart>(&result)) {
            completed.push_back(*part);
        } else if (!failure) {
            failure = std::get<std::exception_ptr>(result);
            group.cancellation().cancel();
        }
    };

    std::int64_t offset = 0;
    std::string buffer;
    for (std::int64_t n = 1; n <= layout.partCount && !failure; ++n) {
        const std::int64_t planned = std::min(size - layout.partSize * (n - 1), layout.partSize);
        const ReadPart read = readPart(reader.get(), planned, buffer, whole);
        std::string url;
        try {
            url = partAddress(m_api, addresses, upload.uploadId, n, layout.partCount);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        group.waitForRoom(take);
        if (failure) break;
        PartJob job{.number = n,
                    .range = FileRange{.fd = sender.get(), .offset = offset, .length = read.length},
                    .md5 = read.md5,
                    .url = std::move(url),
                    .uploadID = upload.uploadId};
        group.start([this, job = std::move(job), partAPI, counter] {
            return putPart(job, partAPI, counter);
        });
        offset += read.length;
    }
    // A failure met here (no address, say) ends the parts still running at once; only then is
    // the session aborted.
    if (failure) group.cancellation().cancel();
    group.waitForAll(take);
    if (failure) rethrowAsCloudError(failure);
    if (whole.hex() != expectedSHA)
        throw CloudError("file_changed", "The file changed while it was being uploaded");
    std::stable_sort(completed.begin(), completed.end(),
                     [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
    return completed;
}

CloudAPI::CompletedPart CloudTransfers::putPart(const PartJob& job, const CloudAPI& api,
                                                const std::shared_ptr<ByteCounter>& counter) const {
    std::string url = job.url;
    for (int attempt = 1;; ++attempt) {
        if (!HttpSession::isAllowedAddress(url))
            throw CloudError("invalid_response", "Bad upload URL");
        SendProgress sent(counter);
        std::optional<CloudError> failure;
        try {
            const HttpRequest request{
                .method = "PUT", .url = url, .headers = {}, .body = std::nullopt};
            const HttpResponse response = m_session->put(
                request, job.range, [&](std::int64_t total) { sent.sentSoFar(total); },
                api.cancellation());
            if (response.status == 403 && attempt <= m_retries) {
                sent.rollback();
                try {
                    const auto fresh = api.partURLs(job.uploadID, {job.number});
                    if (!fresh.empty()) url = fresh.front().url;
                    continue;
                } catch (const CloudError& error) {
                    failure = error;
                }
            } else if (response.status < 200 || response.status > 299) {
                failure = CloudError::storage(
                    "upload_failed",
                    "Storage answered HTTP " + std::to_string(response.status) + " for part " +
                        std::to_string(job.number) + " " + answerExcerpt(response.body),
                    response.status);
            } else {
                const std::string etag = normalisedETag(response.header("ETag").value_or(""));
                // Asked for once: a part stored with another checksum is not tried again.
                const std::string md5 = job.md5->hex();
                if (etag == md5) {
                    sent.commit();
                    return CloudAPI::CompletedPart{.partNumber = job.number, .etag = etag};
                }
                failure = CloudError("integrity", "Part " + std::to_string(job.number) +
                                                      " was stored with a different checksum (" +
                                                      etag + " \u2260 " + md5 + ")");
            }
        } catch (const HttpError& error) {
            switch (error.kind()) {
            case HttpError::Kind::badAddress:
                failure = CloudError("invalid_response", "Bad upload URL");
                break;
            case HttpError::Kind::notHttp:
                failure = CloudError("invalid_response", "Not an HTTP response");
                break;
            case HttpError::Kind::cancelled: failure = cancelled(); break;
            case HttpError::Kind::localFile:
                failure = CloudError("unreadable", error.description());
                break;
            case HttpError::Kind::fileShrank:
                failure =
                    CloudError("file_changed", "The file changed while it was being uploaded");
                break;
            default: failure = CloudError::network(error.description()); break;
            }
        }
        sent.rollback();
        if (!failure->isTransient() || attempt > m_retries) throw *failure;
        if (!m_sleeper(std::chrono::seconds(attempt), api.cancellation())) throw cancelled();
    }
}

}  // namespace tidora
