// The wire records, the error model and escaping, without a service.

#include "BMCloudTests/CloudTestSupport.h"

#include "BMCloud/CloudAPI.h"
#include "BMCoding/BMCoding.h"

namespace tidora {

namespace {

// Encodes in the compact layout. The expected strings below list keys alphabetically with no
// spaces, so any change to key order or spacing in that layout fails every case.
template <class T>
std::string written(const T& record) {
    return JSONEncoder(JsonLayout::compact).encode(record);
}

// Reports whether the text decodes as a T. Only a CodingError counts as unreadable; any other
// exception escapes and fails the test.
template <class T>
bool reads(const std::string& json) {
    try {
        (void)JSONDecoder().decode<T>(json);
        return true;
    } catch (const CodingError&) {
        return false;
    }
}

}  // namespace

// A UploadBody or FolderBody with a std::nullopt parentId still writes the key, as null.
// PatchBody's parentId is an optional holding an optional: left unset, the key is dropped; set to
// an empty inner optional, it is written as null. Other unset optional fields are left out. Modes
// are written in decimal: 0755 octal is 7*64+5*8+5 = 493, and 420 is 0644 octal. A slash inside a
// value is written as it is.
TEST(CloudRecords, BodiesWriteTheirKeysExactly) {
    const std::string sha(64, 'a');
    const struct {
        const char* name;
        std::string json;
        std::string expected;
    } cases[] = {
        {"upload to the top, nothing optional",
         written(CloudAPI::UploadBody{
             .parentId = std::nullopt, .name = "a", .size = 1, .sha256 = "s", .mtime = 2}),
         R"({"mtime":2,"name":"a","parentId":null,"sha256":"s","size":1})"},
        {"upload with all ten",
         written(CloudAPI::UploadBody{.parentId = "p",
                                      .name = "a",
                                      .size = 1,
                                      .sha256 = "s",
                                      .mtime = 2,
                                      .mode = 420,
                                      .replaceItemId = "r",
                                      .baseVersion = 3,
                                      .origin = CloudOrigin{"Mac", "/a"},
                                      .onConflict = "fail"}),
         R"({"baseVersion":3,"mode":420,"mtime":2,"name":"a","onConflict":"fail","origin":{"device":"Mac","path":"/a"},"parentId":"p","replaceItemId":"r","sha256":"s","size":1})"},
        {"folder at the top", written(CloudAPI::FolderBody{.parentId = std::nullopt, .name = "F"}),
         R"({"name":"F","parentId":null})"},
        {"patch that renames", written(CloudAPI::PatchBody{.name = "n"}), R"({"name":"n"})"},
        {"patch to the top", written(CloudAPI::PatchBody{.parentId = std::optional<std::string>()}),
         R"({"parentId":null})"},
        {"patch into a folder",
         written(CloudAPI::PatchBody{.parentId = std::optional<std::string>("f")}),
         R"({"parentId":"f"})"},
        {"patch of the time and mode", written(CloudAPI::PatchBody{.mtime = 5, .mode = 0755}),
         R"({"mode":493,"mtime":5})"},
        {"empty patch", written(CloudAPI::PatchBody{}), "{}"},
        {"a text holding a slash", written(CloudAPI::FolderBody{.parentId = "a/b", .name = "c"}),
         R"({"name":"c","parentId":"a/b"})"},
    };
    // The trace puts the case's name on any failure, because the table is checked in one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.json, c.expected);
    }
}

// A record reads only when every required key is present with the right type. A required field
// that is missing or null, or a number sent as text, fails the read. An optional key may be
// missing or null. Unknown keys, such as "later", are ignored.
TEST(CloudRecords, AnswersReadOnlyWhenComplete) {
    const std::string item =
        R"({"id":"i","name":"n","kind":"file","size":1,"mtime":0,"createdAt":0,"version":1,"seq":1,"deleted":false})";
    const struct {
        const char* name;
        bool readable;
        bool (*read)(const std::string&);
        std::string json;
    } cases[] = {
        {"last page without nextOffset", true, reads<CloudAPI::Page>, R"({"items":[]})"},
        {"last page with a null nextOffset", true, reads<CloudAPI::Page>,
         R"({"items":[],"nextOffset":null})"},
        {"page of one item", true, reads<CloudAPI::Page>,
         R"({"items":[)" + item + R"(],"nextOffset":5})"},
        {"page without items", false, reads<CloudAPI::Page>, R"({"nextOffset":5})"},
        {"download without a digest", true, reads<CloudDownload>,
         R"({"url":"u","expiresAt":1,"size":2})"},
        {"download without expiresAt", false, reads<CloudDownload>, R"({"url":"u","size":2})"},
        {"account", true, reads<CloudAccount>,
         R"({"user":{"id":"u","email":"e"},"device":{"id":"d","name":"n"},"quotaBytes":1,"usedBytes":0,"cursor":3})"},
        {"account with a null quota", false, reads<CloudAccount>,
         R"({"user":{"id":"u","email":"e"},"device":{"id":"d","name":"n"},"quotaBytes":null,"usedBytes":0,"cursor":3})"},
        {"account without a cursor", false, reads<CloudAccount>,
         R"({"user":{"id":"u","email":"e"},"device":{"id":"d","name":"n"},"quotaBytes":1,"usedBytes":0})"},
        {"start with sent only", true, reads<CloudAPI::StartResult>, R"({"sent":true})"},
        {"start with devCode only", false, reads<CloudAPI::StartResult>, R"({"devCode":"1"})"},
        {"a future key", true, reads<CloudChanges>,
         R"({"items":[],"cursor":1,"hasMore":false,"later":[1]})"},
        {"a size that is text", false, reads<CloudUploadSession>,
         R"({"uploadId":"u","multipart":false,"partSize":"1","partCount":1,"parts":[]})"},
    };
    // Each case carries the decoder to try as a function pointer, so records of different types
    // share one table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.json), c.readable);
    }
    // Reading is not enough: a missing optional key must also decode as std::nullopt, not as some
    // default value.
    EXPECT_EQ(JSONDecoder().decode<CloudAPI::StartResult>(R"({"sent":true})").devCode,
              std::nullopt);
    EXPECT_EQ(JSONDecoder().decode<CloudDownload>(R"({"url":"u","expiresAt":1,"size":2})").sha256,
              std::nullopt);
}

// Per this table, a "network" code is transient even with status 404. Statuses 429 and 500 are
// transient, and 499 and 0 are not. Only 401 counts as unauthorized.
TEST(CloudErrorModel, TransientAndUnauthorized) {
    const struct {
        CloudError error;
        bool transient;
        bool unauthorized;
    } cases[] = {
        {CloudError::network("refused"), true, false},
        {CloudError("network", "x", 404), true, false},
        {CloudError("slow", "x", 429), true, false},
        {CloudError("x", "x", 499), false, false},
        {CloudError("x", "x", 500), true, false},
        {CloudError("x", "x", 0), false, false},
        {CloudError("x", "x", 401), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.code + " " + std::to_string(c.error.status));
        EXPECT_EQ(c.error.isTransient(), c.transient);
        EXPECT_EQ(c.error.isUnauthorized(), c.unauthorized);
    }
    // network() puts its fixed prefix before the reason it is given.
    EXPECT_EQ(CloudError::network("refused").message, "tdDrive could not be reached: refused");
    CloudItem item;
    // The optional existing item takes part in equality: the same code, message and status differ
    // when only one side carries an item, and are equal when both carry equal items.
    EXPECT_NE(CloudError("c", "m", 409), CloudError("c", "m", 409, item));
    EXPECT_EQ(CloudError("c", "m", 409, item), CloudError("c", "m", 409, item));
}

// Letters, digits and -_.~ pass through unchanged. Every other byte becomes % followed by two
// uppercase hex digits. A multibyte character is escaped byte by byte (é as %C3%A9), the percent
// sign is escaped too, and an empty id stays empty.
TEST(CloudAPIEscape, KeepsUnreservedAndEscapesEveryOtherByte) {
    const struct {
        std::string id;
        std::string escaped;
    } cases[] = {
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"%", "%25"},
        {"\xFF\xFE", "%FF%FE"},  // not UTF-8: escaped all the same, never passed raw
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(CloudAPI::escape(c.id), c.escaped);
    }
}

}  // namespace tidora
