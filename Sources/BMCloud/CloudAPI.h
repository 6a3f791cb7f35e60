#pragma once
// The REST client of the cloud drive service tdDrive: the nineteen operations over its eighteen
// endpoints, all through one request core (`send`) that forms the address, sets the headers,
// makes exactly one exchange on the shared HttpSession and judges the answer. Every failure is a
// CloudError; nothing is logged, retried or remembered.
//
// A CloudAPI is an immutable value, cheap to copy; copies share only the HttpSession. Any number of
// calls may run at once from any threads. Calls block their caller until the answer is judged; the
// value's Cancellation (the caller's task, in effect) ends an exchange in flight as a "network"
// failure.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCloud/Cancellation.h"
#include "BMCloud/CloudError.h"
#include "BMCloud/CloudWire.h"
#include "BMCloud/HttpSession.h"
#include "BMCloud/WireCoding.h"
#include "BMProtocol/Cloud.h"

namespace tidora {

class CloudAPI {
public:
    // ---- answers -----------------------------------------------------------------------------

    // The answer to starting a sign-in.
    struct StartResult {
        bool sent = false;
        // A code handed back directly by a development service.
        std::optional<std::string> devCode{};

        static constexpr auto codingFields() {
            return FieldList{field("sent", &StartResult::sent),
                             field("devCode", &StartResult::devCode)};
        }
    };

    // One page of a folder listing or of the trash.
    struct Page {
        std::vector<CloudItem> items;
        // Where the next page starts; none on the last page.
        std::optional<std::int64_t> nextOffset{};

        static constexpr auto codingFields() {
            return FieldList{field("items", &Page::items), field("nextOffset", &Page::nextOffset)};
        }
    };

    // The body of a failed answer; only ever read.
    struct ErrorEnvelope {
        struct Body {
            std::string code;
            std::string message;
            std::optional<CloudItem> existing{};

            static constexpr auto codingFields() {
                return FieldList{field("code", &Body::code), field("message", &Body::message),
                                 field("existing", &Body::existing)};
            }
        };
        Body error;

        static constexpr auto codingFields() {
            return FieldList{field("error", &ErrorEnvelope::error)};
        }
    };

    // ---- request bodies ----------------------------------------------------------------------

    struct UploadBody {
        // None: the top level of the drive (written as null).
        NullWhenAbsent<std::string> parentId{};
        std::string name;
        std::int64_t size = 0;
        // 64 lower-case hexadecimal digits.
        std::string sha256;
        // Milliseconds since 1970.
        std::int64_t mtime = 0;
        std::optional<std::int64_t> mode{};
        std::optional<std::string> replaceItemId{};
        std::optional<std::int64_t> baseVersion{};
        std::optional<CloudOrigin> origin{};
        // "rename" or "fail".
        std::optional<std::string> onConflict{};

        static constexpr auto codingFields() {
            return FieldList{fieldWithDefault("parentId", &UploadBody::parentId),
                             field("name", &UploadBody::name),
                             field("size", &UploadBody::size),
                             field("sha256", &UploadBody::sha256),
                             field("mtime", &UploadBody::mtime),
                             field("mode", &UploadBody::mode),
                             field("replaceItemId", &UploadBody::replaceItemId),
                             field("baseVersion", &UploadBody::baseVersion),
                             field("origin", &UploadBody::origin),
                             field("onConflict", &UploadBody::onConflict)};
        }
    };

    struct FolderBody {
        NullWhenAbsent<std::string> parentId{};
        std::string name;
        std::optional<std::int64_t> mtime{};
        std::optional<CloudOrigin> origin{};

        static constexpr auto codingFields() {
            return FieldList{fieldWithDefault("parentId", &FolderBody::parentId),
                             field("name", &FolderBody::name), field("mtime", &FolderBody::mtime),
                             field("origin", &FolderBody::origin)};
        }
    };

    struct PatchBody {
        std::optional<std::string> name{};
        // Outer none: keep the folder (left out). Inner none: move to the top level (null).
        std::optional<std::optional<std::string>> parentId{};
        std::optional<std::int64_t> mtime{};
        std::optional<std::int64_t> baseVersion{};
        // New permission bits, as an upload carries them; left out when none.
        std::optional<std::int64_t> mode{};

        static constexpr auto codingFields() {
            return FieldList{
                field("name", &PatchBody::name), field("parentId", &PatchBody::parentId),
                field("mtime", &PatchBody::mtime), field("baseVersion", &PatchBody::baseVersion),
                field("mode", &PatchBody::mode)};
        }
    };

    // One stored part, as the completion lists it.
    struct CompletedPart {
        std::int64_t partNumber = 0;
        // The part's MD5, 32 lower-case hexadecimal digits, as the storage confirmed it.
        std::string etag;

        friend bool operator==(const CompletedPart&, const CompletedPart&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("partNumber", &CompletedPart::partNumber),
                             field("etag", &CompletedPart::etag)};
        }
    };

    // ---- the client --------------------------------------------------------------------------

    // Nothing is checked or contacted here; a base address that cannot be used fails each call
    // with "invalid_request".
    CloudAPI(std::string baseURL, std::optional<std::string> token,
             std::shared_ptr<const HttpSession> session, Cancellation cancellation = {});

    // A copy with another token (present or absent).
    CloudAPI with(std::optional<std::string> token) const;
    // A copy whose exchanges end when `cancellation` is set.
    CloudAPI cancelledBy(Cancellation cancellation) const;

    const std::string& baseURL() const { return m_baseURL; }
    const std::optional<std::string>& token() const { return m_token; }
    const std::shared_ptr<const HttpSession>& session() const { return m_session; }
    const Cancellation& cancellation() const { return m_cancellation; }

    // One identifier as a path segment: ASCII letters, digits and "-", "_", ".", "~" stay; every
    // other byte becomes "%" and two upper-case hexadecimal digits (also bytes that are not UTF-8).
    static std::string escape(std::string_view identifier);

    // ---- operations (each throws CloudError) -------------------------------------------------

    StartResult startSignIn(const std::string& email) const;
    CloudSignIn verifySignIn(const std::string& email, const std::string& code,
                             const std::string& deviceName) const;
    void signOut() const;
    CloudAccount account() const;
    // `of` none: the top level ("root").
    Page children(const std::optional<std::string>& of, std::int64_t offset,
                  std::int64_t limit) const;
    // The same page as the service wrote it, with the next page's offset read off it without
    // decoding the items: a listing can ask for the next page while decodePage (which checks the
    // whole answer) reads this one.
    struct RawPage {
        std::string body;
        long status = 0;
        std::optional<std::int64_t> nextOffset{};
    };
    RawPage childrenAnswer(const std::optional<std::string>& of, std::int64_t offset,
                           std::int64_t limit) const;
    static Page decodePage(const RawPage& page);
    // Every page, 500 items a request, following nextOffset; "invalid_response" when a nextOffset
    // does not lie beyond the offset asked for.
    std::vector<CloudItem> allChildren(const std::optional<std::string>& of) const;
    CloudItem item(const std::string& id) const;
    CloudChanges changes(std::int64_t since, std::int64_t limit) const;
    CloudItem createFolder(const std::optional<std::string>& parentID, const std::string& name,
                           std::optional<std::int64_t> mtime,
                           const std::optional<CloudOrigin>& origin) const;
    CloudItem ensurePath(const std::vector<std::string>& path) const;
    CloudItem update(const std::string& id, const std::optional<std::string>& name,
                     const std::optional<std::optional<std::string>>& parentID,
                     std::optional<std::int64_t> mtime, std::optional<std::int64_t> baseVersion,
                     std::optional<std::int64_t> mode = std::nullopt) const;
    CloudItem delete_(const std::string& id, std::optional<std::int64_t> baseVersion) const;
    CloudItem undelete(const std::string& id) const;
    // The items of the trash's first page.
    std::vector<CloudItem> trash() const;
    CloudDownload download(const std::string& id) const;
    CloudUploadSession startUpload(const UploadBody& body) const;
    std::vector<CloudUploadSession::Part> partURLs(
        const std::string& uploadID, const std::vector<std::int64_t>& partNumbers) const;
    CloudItem completeUpload(const std::string& uploadID,
                             const std::vector<CompletedPart>& parts) const;
    // Never fails: every failure is dropped.
    void abortUpload(const std::string& uploadID) const noexcept;

private:
    using Query = std::map<std::string, std::string>;
    enum class Expect { record, empty };
    struct Answer {
        long status = 0;
        std::string body;
    };

    // The request core: one exchange, judged. For Expect::empty a 2xx answer must be empty, a 204
    // or any JSON; for Expect::record the caller decodes the returned body (see decode()).
    Answer send(std::string_view method, std::string_view path, const Query& query,
                const std::optional<std::string>& body, Expect expect) const;
    template <class T>
    T sendFor(std::string_view method, std::string_view path, const Query& query = {},
              const std::optional<std::string>& body = std::nullopt) const;

    std::string m_baseURL;
    std::optional<std::string> m_token{};
    std::shared_ptr<const HttpSession> m_session;
    Cancellation m_cancellation;
};

}  // namespace tidora
