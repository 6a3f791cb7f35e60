// The REST client against the fake service: what each operation puts on the wire, how answers
// and failures are judged, and paging.

#include <functional>

#include "BMCloudTests/CloudTestSupport.h"

namespace tidora::testing {

// The tests use api, fake and session from CloudFixture; this fixture adds a helper for calls
// whose outcome is irrelevant.
class CloudAPIThreads : public CloudFixture {
protected:
    // Runs a call whose answer does not matter here.
    static void ignoringFailure(const std::function<void()>& call) {
        // Only CloudError is swallowed; any other exception still escapes and fails the test.
        try {
            call();
        } catch (const CloudError&) {
        }
    }
};

// Table-driven: each case runs one operation against a cleared fake and checks the single request
// it sent, namely its method, its target with query and escaping, the fixed headers, and the JSON
// body or its absence.
TEST_F(CloudAPIThreads, EachOperationSendsItsMethodTargetAndBody) {
    // Shared by the startUpload case; its empty parentId is sent as JSON null.
    CloudAPI::UploadBody upload{
        .parentId = std::nullopt, .name = "a.txt", .size = 3, .sha256 = "ab", .mtime = 5};
    // Rules read off the rows: query parameters and body keys appear sorted by name, such as code,
    // deviceName, email. A missing parent becomes parentId=root in a query but null in a body.
    // Path segments percent-encode '/' and ' ' and keep letters, digits and -_.~. In update,
    // std::nullopt omits parentId, while an empty std::optional<std::string> sends parentId null.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* method;
        const char* target;
        std::optional<std::string> body;
    } cases[] = {
        {"startSignIn", [&] { (void)api.startSignIn("me@example.com"); }, "POST", "/v1/auth/start",
         R"({"email":"me@example.com"})"},
        {"verifySignIn", [&] { (void)api.verifySignIn("me@example.com", "1", "Mac"); }, "POST",
         "/v1/auth/verify", R"({"code":"1","deviceName":"Mac","email":"me@example.com"})"},
        {"account", [&] { (void)api.account(); }, "GET", "/v1/account", std::nullopt},
        {"children of the top", [&] { (void)api.children(std::nullopt, 0, 500); }, "GET",
         "/v1/children?limit=500&offset=0&parentId=root", std::nullopt},
        {"children of an empty id", [&] { (void)api.children("", -1, 1); }, "GET",
         "/v1/children?limit=1&offset=-1&parentId=", std::nullopt},
        {"item with a slash and a space", [&] { (void)api.item("a/b c"); }, "GET",
         "/v1/items/a%2Fb%20c", std::nullopt},
        {"item of kept characters", [&] { (void)api.item("Az09-_.~"); }, "GET",
         "/v1/items/Az09-_.~", std::nullopt},
        {"changes", [&] { (void)api.changes(0, 1000); }, "GET", "/v1/changes?limit=1000&since=0",
         std::nullopt},
        {"createFolder",
         [&] { (void)api.createFolder(std::nullopt, "Photos", std::nullopt, std::nullopt); },
         "POST", "/v1/folders", R"({"name":"Photos","parentId":null})"},
        {"createFolder with all",
         [&] {
             (void)api.createFolder("f", "P", 7, CloudOrigin{"Mac", "/x"});
         },
         "POST", "/v1/folders",
         R"({"mtime":7,"name":"P","origin":{"device":"Mac","path":"/x"},"parentId":"f"})"},
        {"ensurePath",
         [&] {
             (void)api.ensurePath({"a", "b"});
         },
         "POST", "/v1/paths", R"({"path":["a","b"]})"},
        {"rename", [&] { (void)api.update("i", "New", std::nullopt, std::nullopt, std::nullopt); },
         "PATCH", "/v1/items/i", R"({"name":"New"})"},
        {"move to the top",
         [&] {
             (void)api.update("i", std::nullopt, std::optional<std::string>(), std::nullopt, 2);
         },
         "PATCH", "/v1/items/i", R"({"baseVersion":2,"parentId":null})"},
        {"move into a folder",
         [&] {
             (void)api.update("i", std::nullopt, std::optional<std::string>("f"), 9, std::nullopt);
         },
         "PATCH", "/v1/items/i", R"({"mtime":9,"parentId":"f"})"},
        {"delete", [&] { (void)api.delete_("i", std::nullopt); }, "DELETE", "/v1/items/i",
         std::nullopt},
        {"delete at a version", [&] { (void)api.delete_("i", 7); }, "DELETE",
         "/v1/items/i?baseVersion=7", std::nullopt},
        {"undelete", [&] { (void)api.undelete("i"); }, "POST", "/v1/items/i/restore", "{}"},
        {"trash", [&] { (void)api.trash(); }, "GET", "/v1/trash", std::nullopt},
        {"download", [&] { (void)api.download("i"); }, "GET", "/v1/items/i/download", std::nullopt},
        {"startUpload", [&] { (void)api.startUpload(upload); }, "POST", "/v1/uploads",
         R"({"mtime":5,"name":"a.txt","parentId":null,"sha256":"ab","size":3})"},
        {"partURLs",
         [&] {
             (void)api.partURLs("up 1", {3, 4, 5});
         },
         "POST", "/v1/uploads/up%201/parts", R"({"partNumbers":[3,4,5]})"},
        {"completeUpload",
         [&] { (void)api.completeUpload("u", {{.partNumber = 1, .etag = "ab"}}); }, "POST",
         "/v1/uploads/u/complete", R"({"parts":[{"etag":"ab","partNumber":1}]})"},
        {"abortUpload", [&] { api.abortUpload("u"); }, "DELETE", "/v1/uploads/u", std::nullopt},
        {"signOut", [&] { api.signOut(); }, "POST", "/v1/auth/logout", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so the request list holds only this case's traffic.
        fake.clearRequests();
        // Answers are ignored here; only the outgoing request is checked.
        ignoringFailure(c.call);
        const auto sent = fake.requests();
        // Each operation must send exactly one request, with no retries or follow-up calls.
        ASSERT_EQ(sent.size(), 1u);
        const FakeRequest& request = sent.front();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), "Tidora/0.1.0");
        // Every case goes out with the fixture's token as a bearer credential.
        EXPECT_EQ(request.header("Authorization"), "Bearer " + *api.token());
        // No Expect header is sent, with or without a body.
        EXPECT_EQ(request.header("Expect"), std::nullopt);
        if (c.body) {
            EXPECT_EQ(request.body, *c.body);
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        } else {
            // A request without a body carries no content type, and its Content-Length is either
            // absent or 0.
            EXPECT_EQ(request.bodySize, 0);
            EXPECT_EQ(request.header("Content-Type"), std::nullopt);
            EXPECT_EQ(request.header("Content-Length").value_or("0"), "0");
        }
    }
}

// Reads the exact header bytes from a raw server: a missing token sends no Authorization header,
// while an empty token still sends "Bearer " with nothing after it.
TEST_F(CloudAPIThreads, TokenDecidesTheAuthorizationHeader) {
    FakeRawServer raw("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
    CloudAPI(raw.baseURL(), std::nullopt, session).signOut();
    CloudAPI(raw.baseURL(), "", session).signOut();
    const auto received = raw.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].find("Authorization"), std::string::npos);
    EXPECT_NE(received[1].find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << received[1];
    // An empty body is still a body: no bytes, and the JSON content type.
    EXPECT_NE(received[1].find("Content-Type: application/json"), std::string::npos);
}

// Each row queues one answer for the account call and checks the CloudError it becomes, including
// whether that error counts as transient and as unauthorized.
TEST_F(CloudAPIThreads, FailedAnswersBecomeCloudErrors) {
    CloudItem existing;
    existing.id = "item-9";
    existing.name = "Photos";
    existing.kind = CloudItem::Kind::folder;
    // Rules read off the rows: a well-formed envelope keeps its code and message, and a valid
    // existing item travels with the error, while a null existing is dropped. A malformed
    // existing, a missing message, HTML or an empty body fall back to http_<status>. Here 429 and
    // 5xx are transient, 499 and the other 4xx are not, and only 401 is unauthorized.
    const struct {
        const char* name;
        FakeAnswer answer;
        CloudError expected;
        bool transient;
    } cases[] = {
        {"envelope", FakeAnswer::envelope(404, "not_found", "Nope"),
         CloudError("not_found", "Nope", 404), false},
        {"conflict with its item", FakeAnswer::envelope(409, "name_conflict", "Taken", existing),
         CloudError("name_conflict", "Taken", 409, existing), false},
        {"null existing",
         FakeAnswer::raw(409, R"({"error":{"code":"c","message":"m","existing":null}})"),
         CloudError("c", "m", 409), false},
        {"malformed existing",
         FakeAnswer::raw(409, R"({"error":{"code":"c","message":"m","existing":{"id":1}}})"),
         CloudError("http_409", "tdDrive answered HTTP 409", 409), false},
        {"HTML", FakeAnswer::raw(500, "<html>oops</html>"),
         CloudError("http_500", "tdDrive answered HTTP 500", 500), true},
        {"envelope without message", FakeAnswer::raw(400, R"({"error":{"code":"bad"}})"),
         CloudError("http_400", "tdDrive answered HTTP 400", 400), false},
        {"empty body", FakeAnswer::empty(503),
         CloudError("http_503", "tdDrive answered HTTP 503", 503), true},
        {"throttled", FakeAnswer::envelope(429, "slow_down", "Later"),
         CloudError("slow_down", "Later", 429), true},
        {"499", FakeAnswer::envelope(499, "gone", "Gone"), CloudError("gone", "Gone", 499), false},
        {"unauthorized", FakeAnswer::raw(401, "no"),
         CloudError("http_401", "tdDrive answered HTTP 401", 401), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue("GET /v1/account", c.answer);
        const CloudError error = failureOf([&] { (void)api.account(); });
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(error.isTransient(), c.transient);
        EXPECT_EQ(error.isUnauthorized(), c.expected.status == 401);
    }
}

// A success answer must also decode: sign-out accepts an empty body or any JSON, but non-JSON text
// becomes invalid_response with the 200 status kept.
TEST_F(CloudAPIThreads, SuccessMustHoldTheExpectedResult) {
    const struct {
        const char* name;
        FakeAnswer answer;
        bool signOutSucceeds;
    } cases[] = {
        {"204", FakeAnswer::empty(204), true},
        {"200 empty", FakeAnswer::empty(200), true},
        {"200 object", FakeAnswer::raw(200, "{}", "application/json"), true},
        {"200 other JSON", FakeAnswer::raw(200, "[1, 2]", "application/json"), true},
        {"200 not JSON", FakeAnswer::raw(200, "hello"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue("POST /v1/auth/logout", c.answer);
        if (c.signOutSucceeds) {
            EXPECT_NO_THROW(api.signOut());
        } else {
            const CloudError error = failureOf([&] { api.signOut(); });
            EXPECT_EQ(error.code, "invalid_response");
            EXPECT_EQ(error.status, 200);
        }
    }
    // Where a record is expected, an empty 200 is a decoding failure.
    fake.queue("GET /v1/account", FakeAnswer::empty(200));
    const CloudError error = failureOf([&] { (void)api.account(); });
    EXPECT_EQ(error.code, "invalid_response");
    EXPECT_EQ(error.status, 200);
    EXPECT_TRUE(error.message.starts_with("Unexpected answer from tdDrive: ")) << error.message;
}

// Encoding fails before anything is sent: the error is invalid_request and the fake records no
// folder request at all.
TEST_F(CloudAPIThreads, ABodyThatCannotBeEncodedIsNeverSent) {
    // The name holds a byte the JSON encoder rejects.
    const CloudError error = failureOf(
        [&] { (void)api.createFolder(std::nullopt, "bad \xff name", std::nullopt, std::nullopt); });
    EXPECT_EQ(error.code, "invalid_request");
    EXPECT_TRUE(error.message.starts_with("Could not encode the request: ")) << error.message;
    EXPECT_TRUE(fake.requests("POST /v1/folders").empty());
}

// Signing out a second token revokes only that token: it then gets an unauthorized error, while
// the fixture's own token keeps working.
TEST_F(CloudAPIThreads, ASignedOutTokenIsRefused) {
    const CloudAPI other = api.with(fake.issueToken());
    other.signOut();
    const CloudError error = failureOf([&] { (void)other.account(); });
    EXPECT_TRUE(error.isUnauthorized());
    EXPECT_NO_THROW((void)api.account());
    // A wrong sign-in code is the service's refusal, not a rejected session.
    const CloudError wrongCode =
        failureOf([&] { (void)api.with(std::nullopt).verifySignIn("me@example.com", "0", "Mac"); });
    EXPECT_EQ(wrongCode.code, "invalid_code");
    EXPECT_EQ(wrongCode.status, 400);
}

// setDevCode makes the fake hand the code back in startSignIn's answer, so the test can verify
// with that code directly.
TEST_F(CloudAPIThreads, SignInWithTheCodeHandedBack) {
    fake.setDevCode("777");
    const CloudAPI anonymous = api.with(std::nullopt);
    const auto started = anonymous.startSignIn("me@example.com");
    EXPECT_TRUE(started.sent);
    ASSERT_EQ(started.devCode, "777");
    const CloudSignIn signIn =
        anonymous.verifySignIn("me@example.com", *started.devCode, "Test Mac");
    EXPECT_EQ(signIn.device.name, "Test Mac");
    // The token returned by verify authorizes an account call for the same user.
    EXPECT_EQ(anonymous.with(signIn.token).account().user.email, "me@example.com");
}

// allChildren keeps paging by the nextOffset each answer carries, not by page size, and stops when
// no offset comes.
TEST_F(CloudAPIThreads, AllChildrenFollowsTheServiceOffsets) {
    const auto folder = fake.addFolder(std::nullopt, "F");
    for (int i = 0; i < 3; ++i) fake.addFile(folder.id, "f" + std::to_string(i), "x");
    // Pages that are short of the limit still go on while a next offset comes.
    fake.queueNextOffsets({500, 1000, std::nullopt});
    const auto items = api.allChildren(folder.id);
    const auto pages = fake.requests("GET /v1/children");
    ASSERT_EQ(pages.size(), 3u);
    // Each page asks for 500 items, starting at the offset the previous answer named.
    EXPECT_EQ(pages[0].target, "/v1/children?limit=500&offset=0&parentId=" + folder.id);
    EXPECT_EQ(pages[1].target, "/v1/children?limit=500&offset=500&parentId=" + folder.id);
    EXPECT_EQ(pages[2].target, "/v1/children?limit=500&offset=1000&parentId=" + folder.id);
    EXPECT_EQ(items.size(), 3u);  // the later pages lie beyond the three items
}

// A failing page ends allChildren with that page's error, and a nextOffset that does not advance
// becomes invalid_response after a single request.
TEST_F(CloudAPIThreads, AllChildrenFailsWithAFailingOrStuckPage) {
    fake.queueNextOffsets({500});
    // The first page succeeds and points to offset 500; the second page's 500 envelope is the
    // expected error.
    fake.queue("GET /v1/children", FakeAnswer::service());
    fake.queue("GET /v1/children", FakeAnswer::envelope(500, "broken", "Broken"));
    EXPECT_EQ(failureOf([&] { (void)api.allChildren(std::nullopt); }),
              CloudError("broken", "Broken", 500));

    fake.clearRequests();
    fake.queueNextOffsets({0});
    const CloudError stuck = failureOf([&] { (void)api.allChildren(std::nullopt); });
    EXPECT_EQ(stuck.code, "invalid_response");
    // Paging stopped after the first page instead of asking for offset 0 again.
    EXPECT_EQ(fake.requests("GET /v1/children").size(), 1u);
}

// trash reads a single page even when the answer names a next offset, and undelete returns the
// item no longer marked deleted.
TEST_F(CloudAPIThreads, TrashReadsOnePage) {
    CloudItem deleted = fake.addFile(std::nullopt, "old", "x");
    api.delete_(deleted.id, std::nullopt);
    // Serialises the fake's stored copy of the deleted item, so the page holds exactly what the
    // service keeps.
    fake.queue("GET /v1/trash",
               FakeAnswer::raw(
                   200,
                   R"({"items":[)" +
                       writeJson(JSONEncoder(JsonLayout::compact).toJson(*fake.item(deleted.id)),
                                 JsonLayout::compact) +
                       R"(],"nextOffset":1})",
                   "application/json"));
    const auto trash = api.trash();
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_TRUE(trash[0].deleted);
    EXPECT_EQ(fake.requests("GET /v1/trash").size(), 1u);
    EXPECT_EQ(api.undelete(deleted.id).deleted, false);
}

// abortUpload swallows every failure: a 404 envelope, an HTML 500, and a client aimed at local
// port 1.
TEST_F(CloudAPIThreads, AbortUploadNeverFails) {
    fake.queue("DELETE /v1/uploads/{id}", FakeAnswer::envelope(404, "not_found", "No"));
    fake.queue("DELETE /v1/uploads/{id}", FakeAnswer::raw(500, "<html/>"));
    fake.queue("DELETE /v1/uploads/{id}", FakeAnswer::empty(204));
    // Each of the three calls takes the next queued answer in order.
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(api.abortUpload("u"));
    EXPECT_NO_THROW(CloudAPI("http://127.0.0.1:1", std::nullopt, session).abortUpload("u"));
}

}  // namespace tidora::testing
