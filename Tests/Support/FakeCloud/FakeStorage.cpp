// The storage behind FakeCloud's addresses: part PUTs streamed into files with their MD5, and
// blob GETs streamed out of them. Neither wants Authorization; both check the address's sig.

#include <fcntl.h>
#include <unistd.h>

#include "BMCoding/Digest.h"
#include "FakeCloud/FakeCloudService.h"

namespace tidora::testing {

namespace fs = std::filesystem;

namespace {

// Accepts only text that is wholly a number. "3" gives 3, while "3x", an empty string and a value
// out of range for stoll all give none.
std::optional<std::int64_t> partNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        const std::int64_t n = std::stoll(text, &used);
        return used == text.size() ? std::optional(n) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// A key that is absent gives an empty string rather than failing.
std::string query(const std::map<std::string, std::string>& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

FakeReply accessDenied() {
    return FakeReply{
        .status = 403,
        .body = "<Error><Code>AccessDenied</Code><Message>Request has expired</Message></Error>",
        .contentType = "application/xml"};
}

}  // namespace

// Segments 2 and 3 are the upload id and the part number. The lookup and the signature check run
// under the mutex. The body is then streamed without the lock into a fresh file whose name carries
// a rising counter, so repeated PUTs of one part never share a file. The part is recorded only
// once it is whole, known, signed right and its upload still exists.
FakeReply FakeCloud::Service::storePart(const std::vector<std::string>& segments,
                                        const std::map<std::string, std::string>& values,
                                        const httplib::ContentReader& reader,
                                        const std::optional<FakeAnswer>& answer, bool& dropped) {
    const std::string& uploadID = segments[2];
    const auto number = partNumber(segments[3]);
    bool known = false;
    bool signedRight = false;
    fs::path file;
    {
        std::lock_guard lock(mutex);
        const auto upload = uploads.find(uploadID);
        known = upload != uploads.end() && number && *number >= 1 &&
                *number <= upload->second.partCount;
        // `known` guards the subscript, so sigs[*number] only runs for numbers in 1..partCount.
        // For a part never given an address it inserts an entry.
        signedRight = known && upload->second.sigs[*number] == query(values, "sig");
        file = root / "parts" / (uploadID + "-" + segments[3] + "-" + std::to_string(++counter));
    }

    // The body is read whole even when it is refused, so that the answer arrives after it.
    const int fd = (known && signedRight)
                       ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                       : -1;
    Digest md5 = Digest::md5();
    std::int64_t received = 0;
    bool writeFailed = false;
    const std::optional<std::int64_t> dropAfter = answer ? answer->dropAfter : std::nullopt;
    reader([&](const char* data, std::size_t length) {
        // With dropAfter 100 and chunks of 64 bytes, the first chunk counts 64. The second would
        // reach 128, so `received` is set to 100 and reading stops.
        if (dropAfter && received + static_cast<std::int64_t>(length) >= *dropAfter) {
            received = *dropAfter;
            return false;
        }
        received += static_cast<std::int64_t>(length);
        if (fd >= 0) {
            // The digest covers only bytes that go to the file, so only accepted parts are hashed.
            md5.update(std::string_view(data, length));
            for (std::size_t done = 0; done < length;) {
                const ssize_t n = ::write(fd, data + done, length - done);
                if (n <= 0) {
                    writeFailed = true;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        return true;
    });
    if (fd >= 0) ::close(fd);
    {
        std::lock_guard lock(mutex);
        // The request is already in the log by now. Searching from the newest entry picks this PUT
        // over earlier ones for the same part, and gives it the byte count actually read.
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->endpoint == "PUT /storage/part" &&
                it->target.find("/" + uploadID + "/" + segments[3] + "?") != std::string::npos) {
                it->bodySize = received;
                break;
            }
        }
    }
    // A dropped body gets an empty default reply with `dropped` set for the caller, and its
    // partial file is removed.
    if (dropAfter) {
        dropped = true;
        fs::remove(file);
        return {};
    }
    // An unknown upload or part is reported before a bad signature, and both before a write
    // failure.
    if (!known) return errorReply(404, "no_such_upload", "No such upload or part");
    if (!signedRight) return accessDenied();
    if (writeFailed) return errorReply(500, "storage_failed", "The part could not be stored");

    const std::string hex = md5.hex();

    // The hook is copied out and called without the lock, so it may block or call into the
    // service. The upload is then looked up again because it may have been aborted in the
    // meantime.
    std::function<void(std::int64_t)> hook;
    {
        std::lock_guard lock(mutex);
        hook = partHook;
    }
    if (hook) hook(*number);
    {
        std::lock_guard lock(mutex);
        const auto upload = uploads.find(uploadID);
        if (upload == uploads.end()) {
            fs::remove(file);
            return errorReply(404, "no_such_upload", "The upload was aborted");
        }
        auto& stored = upload->second.parts[*number];
        // A part that is sent again replaces the earlier one. The old file is deleted, so only the
        // latest bytes and MD5 count.
        if (!stored.first.empty()) fs::remove(stored.first);
        stored = {file, hex};
    }
    // The ETag is the part's MD5 in hex, wrapped in double quotes.
    return FakeReply{.status = 200,
                     .body = "",
                     .contentType = "text/plain",
                     .headers = {{"ETag", "\"" + hex + "\""}}};
}

// Runs entirely under the mutex. The reply has an empty body and carries the blob's file list and
// their summed size, for the body to be streamed from those files.
FakeReply FakeCloud::Service::blob(const std::vector<std::string>& segments,
                                   const std::map<std::string, std::string>& values) {
    std::lock_guard lock(mutex);
    const std::string& id = segments[2];
    const auto files = blobs.find(id);
    if (files == blobs.end()) return errorReply(404, "no_such_blob", "No such blob");
    // The signature is checked against every signature handed out for this blob. When none were
    // handed out, blobSigs[id] creates an empty set, so the request is refused.
    if (!blobSigs[id].contains(query(values, "sig"))) return accessDenied();
    std::int64_t size = 0;
    for (const auto& file : files->second) size += static_cast<std::int64_t>(fs::file_size(file));
    return FakeReply{.status = 200,
                     .body = "",
                     .contentType = "application/octet-stream",
                     .headers = {},
                     .files = files->second,
                     .fileBytes = size};
}

}  // namespace tidora::testing
