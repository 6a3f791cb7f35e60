// The REST endpoints of FakeCloud: what the service answers, kept simple but faithful to what the
// client relies on (status codes, error codes, conflicting items, versions, the change feed).

#include <algorithm>
#include <chrono>
#include <fstream>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudTransfers.h"
#include "BMCoding/Digest.h"
#include "BMCoding/BMCoding.h"
#include "BMCoding/Unicode.h"
#include "FakeCloud/FakeCloudService.h"

namespace tidora::testing {

namespace fs = std::filesystem;

namespace {

// Every success reply is a 200 status with compact JSON.
FakeReply ok(const Json& json) {
    return FakeReply{.status = 200, .body = writeJson(json, JsonLayout::compact)};
}

// Gives null for a body that is not an object, so the helpers below accept any Json.
const Json* member(const Json& body, const char* key) {
    return body.isObject() ? body.find(key) : nullptr;
}

std::optional<std::string> text(const Json& body, const char* key) {
    const Json* value = member(body, key);
    if (value == nullptr || !value->isString()) return std::nullopt;
    return value->string();
}

// Only the integer JSON type passes; a float such as 5.0 gives nullopt.
std::optional<std::int64_t> integer(const Json& body, const char* key) {
    const Json* value = member(body, key);
    if (value == nullptr || value->type() != Json::Type::integer) return std::nullopt;
    return value->integer();
}

// The whole value must parse. For "12abc", used is 2 but the size is 5, so the result is nullopt.
// Non-numeric or out-of-range values throw and also give nullopt.
std::optional<std::int64_t> number(const std::map<std::string, std::string>& query,
                                   const char* key) {
    const auto found = query.find(key);
    if (found == query.end()) return std::nullopt;
    try {
        std::size_t used = 0;
        const std::int64_t value = std::stoll(found->second, &used);
        if (used != found->second.size()) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// Rejects an empty name, ".", "..", any slash, and invalid UTF-8.
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           Unicode::isValidUTF8(name);
}

FakeReply badRequest(const std::string& message) {
    return errorReply(400, "invalid_request", message);
}
FakeReply notFound() { return errorReply(404, "not_found", "No such item"); }

}  // namespace

std::int64_t FakeCloud::Service::now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Json FakeCloud::Service::itemJson(const CloudItem& item) const {
    return JSONEncoder(JsonLayout::compact).toJson(item);
}

// seq is one counter for the whole store. Each touched item gets the highest value yet, which is
// what /v1/changes orders and filters by.
void FakeCloud::Service::touch(CloudItem& item) { item.seq = ++seq; }

// Ids come from the counter shared with tokens and signatures. The returned reference lets callers
// finish filling in the stored item.
CloudItem& FakeCloud::Service::insert(CloudItem item) {
    item.id = "item-" + std::to_string(++counter);
    item.createdAt = now();
    item.version = 1;
    touch(item);
    const std::string id = item.id;
    return items[id] = std::move(item);
}

// except lets PATCH ignore the item itself. Items in the trash never clash.
std::optional<CloudItem> FakeCloud::Service::clash(const std::optional<std::string>& parentId,
                                                   const std::string& name,
                                                   const std::string& except) const {
    for (const auto& [id, item] : items) {
        if (id != except && !item.deleted && item.parentId == parentId && item.name == name)
            return item;
    }
    return std::nullopt;
}

// Folders and trashed items are skipped, so trashed files free quota.
std::int64_t FakeCloud::Service::usedBytes() const {
    std::int64_t used = 0;
    for (const auto& [id, item] : items) {
        if (!item.deleted && !item.isFolder()) used += item.size;
    }
    return used;
}

// With fresh set, a new signature is always made. Otherwise an existing one is reused, and a new
// one is made only on the part's first URL.
std::string FakeCloud::Service::partURL(FakeUpload& upload, std::int64_t number, bool fresh) {
    auto& sig = upload.sigs[number];
    if (fresh || sig.empty()) sig = "s" + std::to_string(++counter);
    return "http://127.0.0.1:" + std::to_string(port) + "/storage/part/" + upload.id + "/" +
           std::to_string(number) + "?sig=" + sig;
}

// The body is parsed before the lock is taken. An empty body leaves body at its default, and the
// helpers then find no members.
FakeReply FakeCloud::Service::rest(const std::string& endpoint,
                                   const std::vector<std::string>& segments,
                                   const std::map<std::string, std::string>& query,
                                   const httplib::Request& request) {
    Json body;
    if (!request.body.empty()) {
        try {
            body = readJson(request.body);
        } catch (const CodingError&) {
            return badRequest("The body is not JSON");
        }
    }
    // The third path segment, or empty when there are fewer; only the item and upload endpoints
    // use it.
    const std::string id = segments.size() > 2 ? segments[2] : std::string();
    std::lock_guard lock(mutex);

    // The two sign-in steps come before the token check, since the client has no token yet.
    if (endpoint == "POST /v1/auth/start") {
        if (!text(body, "email"))
            return errorReply(400, "invalid_email", "An e-mail address is needed");
        Json::Object answer{{"sent", true}};
        if (handBackCode) answer.emplace("devCode", code);
        return ok(Json(std::move(answer)));
    }
    if (endpoint == "POST /v1/auth/verify") {
        const auto email = text(body, "email");
        const auto given = text(body, "code");
        const auto device = text(body, "deviceName");
        if (!email || !given || !device) return badRequest("email, code and deviceName are needed");
        if (*given != code) return errorReply(400, "invalid_code", "The code is not right");
        // Shares the counter with issueToken.
        const std::string token = "token-" + std::to_string(++counter);
        tokens.insert(token);
        return ok(Json(
            Json::Object{{"token", token},
                         {"user", Json(Json::Object{{"id", "user-1"}, {"email", *email}})},
                         {"device", Json(Json::Object{{"id", "device-1"}, {"name", *device}})}}));
    }

    // Only the "Bearer " scheme yields a token; any other header gives an empty token.
    const std::string authorization = request.get_header_value("Authorization");
    const std::string token =
        authorization.starts_with("Bearer ") ? authorization.substr(7) : std::string();
    if (authorization.empty() || !tokens.contains(token)) {
        return errorReply(401, "unauthorized", "Sign in to tdDrive again");
    }

    if (endpoint == "POST /v1/auth/logout") {
        tokens.erase(token);
        return ok(Json(Json::Object{}));
    }
    if (endpoint == "GET /v1/account") {
        return ok(Json(Json::Object{
            {"user", Json(Json::Object{{"id", "user-1"}, {"email", "me@example.com"}})},
            {"device", Json(Json::Object{{"id", "device-1"}, {"name", "Test Mac"}})},
            {"quotaBytes", quota},
            {"usedBytes", usedBytes()},
            {"cursor", seq}}));
    }
    // The trash ignores offset and limit, using 0 and 500, and lists deleted items under any
    // parent. For children, parentId "root" maps to the top level, which has no parent.
    if (endpoint == "GET /v1/children" || endpoint == "GET /v1/trash") {
        const bool isTrash = endpoint == "GET /v1/trash";
        std::optional<std::string> parent;
        if (!isTrash) {
            const auto found = query.find("parentId");
            if (found == query.end()) return badRequest("parentId is needed");
            if (found->second != "root") parent = found->second;
        }
        const std::int64_t offset = isTrash ? 0 : number(query, "offset").value_or(0);
        const std::int64_t limit = isTrash ? 500 : number(query, "limit").value_or(500);
        std::vector<const CloudItem*> listed;
        for (const auto& [key, item] : items) {
            if (isTrash ? item.deleted : (!item.deleted && item.parentId == parent))
                listed.push_back(&item);
        }
        std::sort(listed.begin(), listed.end(),
                  [](const auto* a, const auto* b) { return a->name < b->name; });
        Json::Array page;
        // A negative offset starts the page at 0, but the end is still offset + limit. For
        // example, offset -2 with limit 5 lists items 0 to 2.
        for (std::int64_t i = std::max<std::int64_t>(offset, 0);
             i < static_cast<std::int64_t>(listed.size()) && i < offset + limit; ++i) {
            page.push_back(itemJson(*listed[static_cast<std::size_t>(i)]));
        }
        Json::Object answer{{"items", Json(std::move(page))}};
        std::optional<std::int64_t> next;
        // Seven items with offset 0 and limit 5 give nextOffset 5. Offset 5 gives 10, which is not
        // below 7, so there is no next page.
        if (offset + limit < static_cast<std::int64_t>(listed.size())) next = offset + limit;
        if (!isTrash && !nextOffsets.empty()) {
            next = nextOffsets.front();
            nextOffsets.pop_front();
        }
        if (next) answer.emplace("nextOffset", *next);
        return ok(Json(std::move(answer)));
    }
    // Items with seq above since are sorted by seq, trashed ones included. The cursor is the seq
    // of the last item sent, or since when none are sent.
    if (endpoint == "GET /v1/changes") {
        const std::int64_t since = number(query, "since").value_or(0);
        const std::int64_t limit = number(query, "limit").value_or(1000);
        std::vector<const CloudItem*> changed;
        for (const auto& [key, item] : items) {
            if (item.seq > since) changed.push_back(&item);
        }
        std::sort(changed.begin(), changed.end(),
                  [](const auto* a, const auto* b) { return a->seq < b->seq; });
        Json::Array batch;
        std::int64_t cursor = since;
        for (const auto* item : changed) {
            if (static_cast<std::int64_t>(batch.size()) >= limit) break;
            batch.push_back(itemJson(*item));
            cursor = item->seq;
        }
        // Three changes with limit 2 send two items, the cursor is the second one's seq, and
        // hasMore is true.
        const bool more = static_cast<std::int64_t>(changed.size()) > limit;
        return ok(Json(Json::Object{
            {"items", Json(std::move(batch))}, {"cursor", cursor}, {"hasMore", more}}));
    }
    // folders makes one folder under parentId. paths walks its names from the top level, reusing
    // existing folders and creating missing ones, and answers with the last folder.
    if (endpoint == "POST /v1/folders" || endpoint == "POST /v1/paths") {
        std::vector<std::string> names;
        std::optional<std::string> parent;
        if (endpoint == "POST /v1/folders") {
            const auto name = text(body, "name");
            if (!name) return badRequest("name is needed");
            names.push_back(*name);
            parent = text(body, "parentId");
        } else {
            const Json* path = member(body, "path");
            if (path == nullptr || !path->isArray()) return badRequest("path is needed");
            for (const auto& name : path->array()) {
                if (!name.isString()) return badRequest("path holds names");
                names.push_back(name.string());
            }
        }
        // A given parent must exist and be a folder.
        if (parent && (!items.contains(*parent) || !items[*parent].isFolder())) return notFound();
        std::optional<CloudItem> folder;
        for (const auto& name : names) {
            if (!validName(name)) return errorReply(400, "invalid_name", "The name cannot be used");
            const auto existing = clash(parent, name);
            if (existing && endpoint == "POST /v1/folders") {
                return errorReply(409, "name_conflict", "An item with that name already exists",
                                  existing);
            }
            // In a path, an existing folder is stepped into, but a file with that name stops the
            // walk with a 409.
            if (existing && !existing->isFolder())
                return errorReply(409, "name_conflict", "A file holds the name", existing);
            if (existing) {
                folder = existing;
            } else {
                CloudItem made;
                made.parentId = parent;
                made.name = name;
                made.kind = CloudItem::Kind::folder;
                // Every folder created in one path call gets the same mtime and origin from the
                // body.
                made.mtime = integer(body, "mtime").value_or(now());
                if (const Json* origin = member(body, "origin"); origin && origin->isObject()) {
                    made.origin = JSONDecoder().fromJson<CloudOrigin>(*origin);
                }
                folder = insert(std::move(made));
            }
            // Each created or reused folder becomes the parent of the next name.
            parent = folder->id;
        }
        // Only a path with no names reaches here without a folder.
        if (!folder) return badRequest("path is empty");
        return ok(itemJson(*folder));
    }
    // Trashed items are still returned.
    if (endpoint == "GET /v1/items/{id}") {
        if (!items.contains(id)) return notFound();
        return ok(itemJson(items[id]));
    }
    if (endpoint == "PATCH /v1/items/{id}" || endpoint == "DELETE /v1/items/{id}" ||
        endpoint == "POST /v1/items/{id}/restore") {
        if (!items.contains(id)) return notFound();
        CloudItem& item = items[id];
        // DELETE takes baseVersion from the query, the others from the body. When it is absent,
        // the version check is skipped.
        const auto base = endpoint.starts_with("DELETE") ? number(query, "baseVersion")
                                                         : integer(body, "baseVersion");
        if (base && *base != item.version)
            return errorReply(409, "version_conflict", "The item has changed", item);
        // The changes go into a copy, so a bad name or a clash leaves the stored item untouched.
        if (endpoint.starts_with("PATCH")) {
            CloudItem changed = item;
            if (const auto name = text(body, "name")) changed.name = *name;
            // A JSON null parentId moves the item to the top level; no parentId leaves it where it
            // is.
            if (const Json* parent = member(body, "parentId")) {
                changed.parentId = parent->isString() ? std::optional<std::string>(parent->string())
                                                      : std::nullopt;
            }
            if (const auto mtime = integer(body, "mtime")) changed.mtime = *mtime;
            if (const auto mode = integer(body, "mode")) changed.mode = *mode;
            if (!validName(changed.name))
                return errorReply(400, "invalid_name", "The name cannot be used");
            if (const auto existing = clash(changed.parentId, changed.name, id)) {
                return errorReply(409, "name_conflict", "An item with that name already exists",
                                  existing);
            }
            item = changed;
        } else if (endpoint.starts_with("DELETE")) {
            item.deleted = true;
            item.deletedAt = now();
        } else {
            item.deleted = false;
            item.deletedAt = std::nullopt;
        }
        // Every successful change, including restoring an item that is not deleted, bumps the
        // version and seq.
        ++item.version;
        touch(item);
        return ok(itemJson(item));
    }
    // Needs a blob entry, so an item whose contents were dropped answers 404. Each call records a
    // new signature, and the URL's expiresAt is one hour ahead.
    if (endpoint == "GET /v1/items/{id}/download") {
        if (!items.contains(id) || !blobs.contains(id)) return notFound();
        const CloudItem& item = items[id];
        const std::string sig = "b" + std::to_string(++counter);
        blobSigs[id].insert(sig);
        Json::Object answer{{"url", "http://127.0.0.1:" + std::to_string(port) + "/storage/blob/" +
                                        id + "?sig=" + sig},
                            {"expiresAt", now() + 3'600'000},
                            {"size", item.size}};
        if (item.sha256) answer.emplace("sha256", *item.sha256);
        return ok(Json(std::move(answer)));
    }
    if (endpoint == "POST /v1/uploads") return startUpload(body);

    // All remaining endpoints name an upload, so an unknown upload id answers "No such upload"
    // before the endpoint is matched.
    const auto upload = uploads.find(id);
    if (upload == uploads.end()) return errorReply(404, "not_found", "No such upload");
    if (endpoint == "POST /v1/uploads/{id}/parts") {
        const Json* numbers = member(body, "partNumbers");
        if (numbers == nullptr || !numbers->isArray()) return badRequest("partNumbers is needed");
        Json::Array parts;
        // Part numbers that are not integers or fall outside 1..partCount are skipped silently.
        // Each part listed gets a fresh signature.
        for (const auto& n : numbers->array()) {
            if (n.type() != Json::Type::integer || n.integer() < 1 ||
                n.integer() > upload->second.partCount)
                continue;
            parts.push_back(Json(Json::Object{
                {"partNumber", n.integer()}, {"url", partURL(upload->second, n.integer(), true)}}));
        }
        return ok(Json(Json::Object{{"parts", Json(std::move(parts))}}));
    }
    if (endpoint == "POST /v1/uploads/{id}/complete") return complete(upload->second, body);
    if (endpoint == "DELETE /v1/uploads/{id}") {
        // The stored part files are removed before the upload is forgotten.
        for (const auto& [n, part] : upload->second.parts) fs::remove(part.first);
        uploads.erase(upload);
        ++aborted;
        return FakeReply{.status = 204, .body = ""};
    }
    return errorReply(404, "not_found", "No such endpoint");
}

FakeReply FakeCloud::Service::startUpload(const Json& json) {
    CloudAPI::UploadBody body;
    try {
        body = JSONDecoder().fromJson<CloudAPI::UploadBody>(json);
    } catch (const CodingError& error) {
        return badRequest(error.what());
    }
    // Checks run in this order: name, size and hash length, parent, quota, then conflicts.
    if (!validName(body.name)) return errorReply(400, "invalid_name", "The name cannot be used");
    if (body.size < 0 || body.sha256.size() != 64) return badRequest("size and sha256 are needed");
    const std::optional<std::string> parent = body.parentId;
    if (parent && (!items.contains(*parent) || !items[*parent].isFolder())) return notFound();
    // Used bytes include a file being replaced. With a quota of 100 and 60 bytes used, replacing
    // that 60-byte file with 50 bytes gives 110, which is refused.
    if (usedBytes() + body.size > quota)
        return errorReply(413, "quota_exceeded", "The drive is full");
    std::string name = body.name;
    // A replacement skips the name clash check. Its version is checked only when baseVersion is
    // sent.
    if (body.replaceItemId) {
        if (!items.contains(*body.replaceItemId)) return notFound();
        const CloudItem& replaced = items[*body.replaceItemId];
        if (body.baseVersion && *body.baseVersion != replaced.version) {
            return errorReply(409, "version_conflict", "The item has changed", replaced);
        }
    } else if (const auto existing = clash(parent, name)) {
        if (body.onConflict != std::optional<std::string>("rename")) {
            return errorReply(409, "name_conflict", "An item with that name already exists",
                              existing);
        }
        // If "a.txt" and "a.txt 2" are both taken, the upload is named "a.txt 3".
        for (int n = 2; clash(parent, name); ++n) name = body.name + " " + std::to_string(n);
    }

    FakeUpload upload{.id = "upload-" + std::to_string(++counter),
                      .body = json,
                      .parentId = parent,
                      .name = name,
                      .size = body.size,
                      .sha256 = body.sha256};
    // Rounds up: 10 bytes with a part size of 4 gives 3 parts. A 0-byte upload is one part with a
    // part size of 0.
    upload.multipart = body.size > partSize;
    upload.partSize = upload.multipart ? partSize : body.size;
    upload.partCount = upload.multipart ? (body.size + partSize - 1) / partSize : 1;
    Json::Array parts;
    const std::int64_t listed = std::min(listedParts.value_or(upload.partCount), upload.partCount);
    for (std::int64_t n = 1; n <= listed; ++n) {
        parts.push_back(Json(Json::Object{{"partNumber", n}, {"url", partURL(upload, n, false)}}));
    }
    Json answer(Json::Object{{"uploadId", upload.id},
                             {"multipart", upload.multipart},
                             {"partSize", upload.partSize},
                             {"partCount", upload.partCount},
                             {"parts", Json(std::move(parts))}});
    // The request JSON is kept so complete() can read mode, mtime, origin and the replaced item.
    uploads.emplace(upload.id, std::move(upload));
    return ok(answer);
}

// The listed parts must be exactly 1..partCount, in order. Each must be stored, with the ETag it
// was given. Any failure returns before the upload is erased, so the client can retry.
FakeReply FakeCloud::Service::complete(FakeUpload& upload, const Json& json) {
    const Json* listed = member(json, "parts");
    if (listed == nullptr || !listed->isArray()) return badRequest("parts is needed");
    std::vector<CloudAPI::CompletedPart> parts;
    try {
        parts = JSONDecoder().fromJson<std::vector<CloudAPI::CompletedPart>>(*listed);
    } catch (const CodingError& error) {
        return badRequest(error.what());
    }
    if (static_cast<std::int64_t>(parts.size()) != upload.partCount) {
        return errorReply(400, "invalid_parts", "The parts do not match the upload");
    }
    std::vector<fs::path> files;
    std::int64_t size = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto stored = upload.parts.find(static_cast<std::int64_t>(i) + 1);
        if (parts[i].partNumber != static_cast<std::int64_t>(i) + 1 ||
            stored == upload.parts.end()) {
            return errorReply(400, "invalid_parts", "The parts do not match the upload");
        }
        if (parts[i].etag != stored->second.second)
            return errorReply(400, "etag_mismatch", "A part's ETag differs");
        files.push_back(stored->second.first);
        // The sizes are summed from the part files on disk, not from the client's list.
        size += static_cast<std::int64_t>(fs::file_size(stored->second.first));
    }
    if (size != upload.size)
        return errorReply(400, "size_mismatch", "The parts do not add up to the size");
    Digest sha = Digest::sha256();
    std::string buffer(1 << 20, '\0');
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The last short read fails but still sets gcount, so the final chunk is hashed as well.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
            sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
        }
    }
    if (sha.hex() != upload.sha256) {
        return errorReply(400, "checksum_mismatch", "The parts do not match the SHA-256");
    }

    // Parsed again from the stored JSON.
    CloudAPI::UploadBody body = JSONDecoder().fromJson<CloudAPI::UploadBody>(upload.body);
    CloudItem* item = nullptr;
    // A replacement keeps its id and gains a version and a fresh seq; otherwise insert creates a
    // new item.
    if (body.replaceItemId) {
        item = &items[*body.replaceItemId];
        ++item->version;
        touch(*item);
    } else {
        CloudItem made;
        made.parentId = upload.parentId;
        made.name = upload.name;
        item = &insert(std::move(made));
    }
    item->size = upload.size;
    item->sha256 = upload.sha256;
    item->mode = body.mode;
    item->mtime = body.mtime;
    item->origin = body.origin;
    // Contents are kept unless keeping is off or the upload exceeds the drop threshold.
    const bool keep = keepContents && !(dropContentsAbove && upload.size > *dropContentsAbove);
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!keep) {
            fs::remove(files[i]);
            continue;
        }
        // Each part moves to a fresh name, so the blob files of the item being replaced are not
        // overwritten.
        const fs::path target = root / "blobs" / (item->id + "-" + std::to_string(++counter));
        fs::rename(files[i], target);
        kept.push_back(target);
    }
    // An item whose new bytes are dropped has none to offer: not the replaced ones either.
    if (keep)
        blobs[item->id] = kept;
    else
        blobs.erase(item->id);
    // The reply is a copy, so lies change only what the client is told, apart from storeNothing.
    CloudItem answer = *item;
    const std::string finished = upload.id;
    uploads.erase(finished);
    if (!completionLies.empty()) {
        const FakeCompletionLie lie = completionLies.front();
        completionLies.pop_front();
        // storeNothing affects only new items. It removes the item and its files, so the client
        // gets a success for something the store no longer has.
        if (lie.storeNothing && !body.replaceItemId) {
            for (const auto& file : kept) fs::remove(file);
            blobs.erase(answer.id);
            items.erase(answer.id);
        }
        if (lie.size) answer.size = *lie.size;
        if (lie.sha256) answer.sha256 = lie.sha256;
        if (lie.name) answer.name = *lie.name;
        if (lie.kind) answer.kind = *lie.kind;
    }
    return ok(itemJson(answer));
}

}  // namespace tidora::testing
