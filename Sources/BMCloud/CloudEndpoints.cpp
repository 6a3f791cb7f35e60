// The operations of CloudAPI: each turns its arguments into a method, a path under
// "/v1/", a query and a body, and hands them to the request core.

#include "BMCloud/CloudAPI.h"

#include "BMCoding/BMCoding.h"

namespace tidora {

namespace {

// Items asked for per request by allChildren. If the service answers nextOffset 500 and then 1000,
// a folder of 1200 items takes three requests.
constexpr std::int64_t kPageLimit = 500;

// A body in the compact form. A value JSON cannot hold (text that is not UTF-8) fails before
// anything is sent.
std::string encoded(const Json& json) {
    // Encoding fails before any request is built, so nothing is sent, and the failure is reported
    // as the caller's "invalid_request", never as "network".
    try {
        return writeJson(json, JsonLayout::compact);
    } catch (const EncodingError& error) {
        throw CloudError("invalid_request",
                         std::string("Could not encode the request: ") + error.what());
    }
}

template <class T>
std::string encoded(const T& record) {
    return encoded(JSONEncoder(JsonLayout::compact).toJson(record));
}

// The identifier is escaped as one segment, so an id holding "/" cannot reach another path: id
// "a/b" with suffix "/restore" gives "/v1/items/a%2Fb/restore".
std::string itemPath(const std::string& id, std::string_view suffix = {}) {
    return "/v1/items/" + CloudAPI::escape(id) + std::string(suffix);
}

std::string uploadPath(const std::string& uploadID, std::string_view suffix = {}) {
    return "/v1/uploads/" + CloudAPI::escape(uploadID) + std::string(suffix);
}

// Sent by POST calls that take no arguments, so the request still carries a JSON body and its
// Content-Type header.
const std::string kEmptyObject = "{}";

// The `parts` of the answer to partURLs.
struct PartURLsResult {
    std::vector<CloudUploadSession::Part> parts;
    static constexpr auto codingFields() {
        return FieldList{field("parts", &PartURLsResult::parts)};
    }
};

// "root" names the top level when no folder is given. send puts these three names on the wire in
// alphabetical order: limit, offset, parentId.
std::map<std::string, std::string> childrenQuery(const std::optional<std::string>& of,
                                                 std::int64_t offset, std::int64_t limit) {
    return {{"parentId", of.value_or("root")},
            {"offset", std::to_string(offset)},
            {"limit", std::to_string(limit)}};
}

// A record from a 2xx answer's body; "invalid_response" when it is not one.
template <class T>
T decodedAnswer(const std::string& body, long status) {
    // A decoding failure keeps the 2xx status of the answer. Non-2xx answers never reach here,
    // because send has already thrown them.
    try {
        return JSONDecoder().decode<T>(body);
    } catch (const CodingError& error) {
        throw CloudError("invalid_response",
                         std::string("Unexpected answer from tdDrive: ") + error.what(), status);
    }
}

}  // namespace

template <class T>
T CloudAPI::sendFor(std::string_view method, std::string_view path, const Query& query,
                    const std::optional<std::string>& body) const {
    // Expect::record leaves a 2xx body unchecked in send, so its whole judgement happens in
    // decodedAnswer.
    const Answer answer = send(method, path, query, body, Expect::record);
    return decodedAnswer<T>(answer.body, answer.status);
}

CloudAPI::StartResult CloudAPI::startSignIn(const std::string& email) const {
    return sendFor<StartResult>("POST", "/v1/auth/start", {},
                                encoded(Json(Json::Object{{"email", email}})));
}

CloudSignIn CloudAPI::verifySignIn(const std::string& email, const std::string& code,
                                   const std::string& deviceName) const {
    const Json body(Json::Object{{"email", email}, {"code", code}, {"deviceName", deviceName}});
    return sendFor<CloudSignIn>("POST", "/v1/auth/verify", {}, encoded(body));
}

// Expect::empty: a logout answered with an empty body, a 204 or any JSON counts as done, and
// nothing in it is read.
void CloudAPI::signOut() const { send("POST", "/v1/auth/logout", {}, kEmptyObject, Expect::empty); }

CloudAccount CloudAPI::account() const { return sendFor<CloudAccount>("GET", "/v1/account"); }

CloudAPI::Page CloudAPI::children(const std::optional<std::string>& of, std::int64_t offset,
                                  std::int64_t limit) const {
    return sendFor<Page>("GET", "/v1/children", childrenQuery(of, offset, limit));
}

CloudAPI::RawPage CloudAPI::childrenAnswer(const std::optional<std::string>& of,
                                           std::int64_t offset, std::int64_t limit) const {
    Answer answer =
        send("GET", "/v1/children", childrenQuery(of, offset, limit), std::nullopt, Expect::record);
    // The body is kept whole so that decodePage can judge it later, while the offset is taken from
    // it now.
    RawPage page{.body = std::move(answer.body), .status = answer.status};
    // Anything but a plain integer says nothing here; decodePage judges it.
    if (const auto text = topLevelMemberText(page.body, "nextOffset")) {
        try {
            if (const Json next = readJson(*text); next.type() == Json::Type::integer)
                page.nextOffset = next.integer();
        } catch (const CodingError&) {
        }
    }
    return page;
}

CloudAPI::Page CloudAPI::decodePage(const RawPage& page) {
    return decodedAnswer<Page>(page.body, page.status);
}

std::vector<CloudItem> CloudAPI::allChildren(const std::optional<std::string>& of) const {
    std::vector<CloudItem> items;
    std::int64_t offset = 0;
    while (true) {
        // Each page's items are moved onto the end, so the result keeps the service's order across
        // pages.
        Page page = children(of, offset, kPageLimit);
        items.insert(items.end(), std::make_move_iterator(page.items.begin()),
                     std::make_move_iterator(page.items.end()));
        if (!page.nextOffset) return items;
        // A next page that does not start beyond this one would be asked for forever.
        if (*page.nextOffset <= offset) {
            throw CloudError("invalid_response",
                             "Unexpected answer from tdDrive: the next page offset " +
                                 std::to_string(*page.nextOffset) + " does not follow offset " +
                                 std::to_string(offset));
        }
        offset = *page.nextOffset;
    }
}

CloudItem CloudAPI::item(const std::string& id) const {
    return sendFor<CloudItem>("GET", itemPath(id));
}

CloudChanges CloudAPI::changes(std::int64_t since, std::int64_t limit) const {
    return sendFor<CloudChanges>(
        "GET", "/v1/changes", {{"since", std::to_string(since)}, {"limit", std::to_string(limit)}});
}

CloudItem CloudAPI::createFolder(const std::optional<std::string>& parentID,
                                 const std::string& name, std::optional<std::int64_t> mtime,
                                 const std::optional<CloudOrigin>& origin) const {
    // Because parentId is NullWhenAbsent, a missing parent goes out as null, meaning the top
    // level, instead of being left out.
    const FolderBody body{.parentId = parentID, .name = name, .mtime = mtime, .origin = origin};
    return sendFor<CloudItem>("POST", "/v1/folders", {}, encoded(body));
}

CloudItem CloudAPI::ensurePath(const std::vector<std::string>& path) const {
    // The names go out in the given order as one array under "path", and the answer is decoded as
    // one CloudItem.
    Json::Array names(path.begin(), path.end());
    return sendFor<CloudItem>("POST", "/v1/paths", {},
                              encoded(Json(Json::Object{{"path", Json(std::move(names))}})));
}

CloudItem CloudAPI::update(const std::string& id, const std::optional<std::string>& name,
                           const std::optional<std::optional<std::string>>& parentID,
                           std::optional<std::int64_t> mtime,
                           std::optional<std::int64_t> baseVersion,
                           std::optional<std::int64_t> mode) const {
    // Only the fields that are present travel, so update(id, "new", {}, {}, {}) sends just the new
    // name.
    const PatchBody body{.name = name,
                         .parentId = parentID,
                         .mtime = mtime,
                         .baseVersion = baseVersion,
                         .mode = mode};
    return sendFor<CloudItem>("PATCH", itemPath(id), {}, encoded(body));
}

CloudItem CloudAPI::delete_(const std::string& id, std::optional<std::int64_t> baseVersion) const {
    Query query;
    // A DELETE carries no body, so the base version rides in the query; without one, the request
    // has no query at all.
    if (baseVersion) query.emplace("baseVersion", std::to_string(*baseVersion));
    return sendFor<CloudItem>("DELETE", itemPath(id), query);
}

CloudItem CloudAPI::undelete(const std::string& id) const {
    return sendFor<CloudItem>("POST", itemPath(id, "/restore"), {}, kEmptyObject);
}

// No offset or limit is sent, so only the first page the service chooses comes back, and any
// nextOffset in it is dropped.
std::vector<CloudItem> CloudAPI::trash() const { return sendFor<Page>("GET", "/v1/trash").items; }

CloudDownload CloudAPI::download(const std::string& id) const {
    return sendFor<CloudDownload>("GET", itemPath(id, "/download"));
}

CloudUploadSession CloudAPI::startUpload(const UploadBody& body) const {
    return sendFor<CloudUploadSession>("POST", "/v1/uploads", {}, encoded(body));
}

std::vector<CloudUploadSession::Part> CloudAPI::partURLs(
    const std::string& uploadID, const std::vector<std::int64_t>& partNumbers) const {
    // The part numbers go out in the caller's order; the answer's "parts" array is returned as
    // decoded.
    Json::Array numbers(partNumbers.begin(), partNumbers.end());
    const Json body(Json::Object{{"partNumbers", Json(std::move(numbers))}});
    return sendFor<PartURLsResult>("POST", uploadPath(uploadID, "/parts"), {}, encoded(body)).parts;
}

CloudItem CloudAPI::completeUpload(const std::string& uploadID,
                                   const std::vector<CompletedPart>& parts) const {
    // Each part is encoded through its codingFields as {partNumber, etag}, in the order given.
    const Json body(Json::Object{{"parts", JSONEncoder(JsonLayout::compact).toJson(parts)}});
    return sendFor<CloudItem>("POST", uploadPath(uploadID, "/complete"), {}, encoded(body));
}

// Expect::record skips the empty-answer check. The catch swallows every CloudError and anything
// else thrown, which is what lets the method be noexcept.
void CloudAPI::abortUpload(const std::string& uploadID) const noexcept {
    try {
        // Whatever the answer holds, nothing is reported.
        (void)send("DELETE", uploadPath(uploadID), {}, std::nullopt, Expect::record);
    } catch (...) {
    }
}

}  // namespace tidora
