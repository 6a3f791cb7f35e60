// The agent's cloud service against the loopback fake service: the session and its store, the
// account status, sign-in, the change poll, the mapping of failures, moves with their receipts and
// restores. Pure rules (folders, names, error mapping) are tables at the end.

#include "BMEngine/Cloud/CloudService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMEngineTests/Cloud/CloudServiceSupport.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"
#include "BMProtocol/CloudConstants.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::CloudHome;
using testing::errorOf;
using testing::FakeAnswer;
using testing::readFile;

// Every 401 answer maps to this message, whatever the service's own words; the failure table below
// checks it for status 401.
const std::string sessionEnded = "Your tdDrive session ended \u2014 sign in again";

// A JSON account answer with this change cursor.
FakeAnswer accountWithCursor(std::int64_t cursor) {
    // A raw 200 JSON body in which only the cursor varies, so poll tests can tell a moved cursor
    // from an unchanged one.
    return FakeAnswer::raw(
        200,
        R"({"user":{"id":"user-1","email":"me@example.com"},"device":{"id":"device-1","name":"Test Mac"},)"
        R"("quotaBytes":1000,"usedBytes":10,"cursor":)" +
            std::to_string(cursor) + "}",
        "application/json");
}

TEST(CloudServiceThreads, StatusRefreshesTheAccountOnlyWhenItIsOlderThanTwentySeconds) {
    CloudHome home;
    auto service = home.signedIn();  // the sign-in's own status fetched the account
    EXPECT_EQ(home.fake.requests("GET /v1/account").size(), 1u);
    // The advances add up against the last fetch. After 20.0 seconds the account is exactly twenty
    // seconds old and is not fetched. 0.001 more makes it 20.001, which triggers the second fetch
    // and resets the age. 5 more seconds then fetch nothing.
    const struct {
        double advance;
        std::size_t fetches;
    } steps[] = {{20.0, 1}, {0.001, 2}, {5, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.advance);
        home.clock.advance(step.advance);
        const CloudStatus status = service->status(true);
        EXPECT_EQ(home.fake.requests("GET /v1/account").size(), step.fetches);
        EXPECT_TRUE(status.signedIn);
        EXPECT_TRUE(status.quotaBytes.has_value());
    }
    // A status without refresh and a signed-out one never call.
    service->status(false);
    service->signOut();
    home.clock.advance(60);
    const CloudStatus out = service->status(true);
    EXPECT_FALSE(out.signedIn);
    EXPECT_EQ(out.email, std::nullopt);
    EXPECT_EQ(out.quotaBytes, std::nullopt);
    // The service address is still reported when signed out.
    EXPECT_EQ(out.serviceURL, home.fake.baseURL());
    // Signing out and then advancing 60 seconds would force a fetch if a session were held; the
    // count staying at 2 shows that neither status(false) nor the signed-out status(true) called
    // the service.
    EXPECT_EQ(home.fake.requests("GET /v1/account").size(), 2u);
}

TEST(CloudServiceThreads, SignInSendsTheAddressTrimmedAndLowerCasedAndOnlyTheCodesNumerals) {
    CloudHome home;
    auto service = home.make();
    // Each address is 254 or 255 characters in all, counting "@example.com": 254 is accepted
    // whole, 255 is refused before any request.
    const std::string local254(254 - std::string("@example.com").size(), 'a');
    const std::string local255(255 - std::string("@example.com").size(), 'a');
    const struct {
        std::string typed;
        std::optional<std::string> sent;  // none: refused before any call
    } cases[] = {
        {"  Me@Example.COM\n", "me@example.com"},
        {local254 + "@example.com", local254 + "@example.com"},
        {local255 + "@example.com", std::nullopt},
        {"no-at-sign", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clearing per case lets each refused case check that no request at all reached the fake.
        home.fake.clearRequests();
        if (c.sent) {
            EXPECT_EQ(service->startSignIn(c.typed).email, *c.sent);
            const auto sent = home.fake.requests("POST /v1/auth/start");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(readJson(sent[0].body).find("email")->string(), *c.sent);
        } else {
            EXPECT_EQ(errorOf([&] { service->startSignIn(c.typed); }),
                      BMError(BMErrorCode::invalidRequest, "Enter a valid email address"));
            EXPECT_TRUE(home.fake.requests().empty());
        }
    }

    // Digits of any script are kept, in order; the blank is dropped.
    home.fake.setDevCode("\u0661\u0662\u0663456");
    // The typed code mixes non-ASCII digits, ASCII digits and a blank. The fake expects the same
    // digits with no blank, so verification succeeds only if the blank is dropped and the other
    // digits are kept in order.
    const CloudStatus status = service->verifySignIn(" Me@Example.com", "\u0661\u0662\u0663 456");
    EXPECT_TRUE(status.signedIn);
    EXPECT_EQ(status.email, "me@example.com");
    EXPECT_EQ(status.deviceName, testing::deviceName);
    EXPECT_EQ(
        readJson(home.fake.requests("POST /v1/auth/verify").at(0).body).find("code")->string(),
        "\u0661\u0662\u0663456");
    // Sign-in stores the session together with the fake's address, which later decides whether a
    // stored session applies (see the address test below).
    ASSERT_TRUE(home.store->load());
    EXPECT_EQ(home.store->load()->serviceURL, home.fake.baseURL());
    // A wrong code changes nothing.
    EXPECT_EQ(errorOf([&] { service->verifySignIn("me@example.com", "000000"); }).code,
              BMErrorCode::cloudInvalidCode);
    // The rejected code leaves the earlier session in place.
    EXPECT_TRUE(service->isSignedIn());
}

TEST(CloudServiceThreads, PollSignalsTheDriveOnlyWhenTheCursorMoved) {
    CloudHome home;
    auto service = home.signedIn();
    // The same answer is queued with a count of 2. Together with the next two queues, the four
    // polls meet cursor 5, cursor 5, a 503, then cursor 6.
    home.fake.queue("GET /v1/account", accountWithCursor(5), 2);
    home.fake.queue("GET /v1/account", FakeAnswer::envelope(503, "unavailable", "Try later"));
    home.fake.queue("GET /v1/account", accountWithCursor(6));
    const int signalsBefore = home.signals;
    std::vector<int> seen;
    for (int poll = 0; poll < 4; ++poll) {
        service->poll();
        seen.push_back(home.signals - signalsBefore);
    }
    // Neither the repeated 5 nor the failed poll signals; the move to 6 signals once.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(service->status(false).lastError, std::nullopt);  // the last fetch succeeded

    // Signed out, a poll calls nobody.
    service->signOut();
    // Clearing after signOut keeps the logout request itself out of the check.
    home.fake.clearRequests();
    service->poll();
    EXPECT_TRUE(home.fake.requests().empty());
}

TEST(CloudServiceThreads, ARejectedSessionIsForgottenButALateRejectionOfAnOlderTokenIsNot) {
    CloudHome home;
    auto service = home.signedIn();
    const std::string first = home.heldToken();

    // A listing made with the first token waits at the service while the user signs in again.
    const auto gate = home.fake.hold("GET /v1/children");
    std::optional<BMError> listing;
    // The listing runs on its own thread because the hold blocks it at the fake until
    // gate->open().
    std::thread call([&] { listing = errorOf([&] { service->list(std::nullopt); }); });
    gate->waitUntilHeld();
    // Revoking the first token makes the held listing get a 401 once released, by which time the
    // second sign-in has replaced the token.
    home.fake.revoke(first);
    service->verifySignIn("me@example.com", testing::devCode);
    const std::string second = home.heldToken();
    ASSERT_NE(second, first);
    gate->open();
    call.join();

    ASSERT_TRUE(listing);
    // The caller still gets the signed-out error for its own failed call, even though the service
    // stays signed in.
    EXPECT_EQ(*listing, BMError(BMErrorCode::cloudSignedOut, sessionEnded));
    // The newer session survives the old token's 401.
    EXPECT_TRUE(service->isSignedIn());
    EXPECT_EQ(home.heldToken(), second);
    EXPECT_EQ(service->status(false).lastError, std::nullopt);

    // The same answer to the token held signs out and deletes the stored session.
    home.fake.revoke(second);
    // trash() is any call that carries the current token; its 401 now matches the token held, so
    // this one signs out.
    EXPECT_EQ(errorOf([&] { service->trash(); }),
              BMError(BMErrorCode::cloudSignedOut, sessionEnded));
    const CloudStatus status = service->status(true);
    EXPECT_FALSE(status.signedIn);
    // The ended-session message stays as lastError after the sign-out.
    EXPECT_EQ(status.lastError, sessionEnded);
    EXPECT_EQ(home.store->load(), std::nullopt);
    // A call made with no session fails before any request, with a different message than the one
    // for a 401.
    EXPECT_EQ(errorOf([&] { service->list(std::nullopt); }),
              BMError(BMErrorCode::cloudSignedOut,
                      "Not signed in to tdDrive \u2014 sign in from Tidora.app"));
}

TEST(CloudServiceThreads, AStoredSessionBelongsToTheServiceAddressThatIssuedIt) {
    CloudHome home;
    const std::string token = home.fake.issueToken();
    // The token is empty here and is filled per case with one the fake really issued, so only the
    // recorded address decides.
    const CloudCredentials stored{"",         "me@example.com", "user-1",
                                  "device-1", "Test Mac",       std::nullopt};
    const struct {
        const char* name;
        std::optional<std::string> recordURL;
        std::optional<std::string> serviceURL;  // none: the fake
        bool signedIn;
    } cases[] = {
        {"issued here", home.fake.baseURL(), std::nullopt, true},
        {"issued by another service", std::string("https://elsewhere.example"), std::nullopt,
         false},
        {"no address: the built-in one", std::nullopt, std::nullopt, false},
        {"no address, built-in service", std::nullopt,
         std::string(CloudConstants::defaultServiceURL), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudCredentials record = stored;
        record.token = token;
        record.serviceURL = c.recordURL;
        home.store->save(record);
        home.fake.clearRequests();
        auto service = home.make(c.serviceURL);
        EXPECT_EQ(service->isSignedIn(), c.signedIn);
        if (c.serviceURL) continue;  // nothing is sent to the built-in address here
        service->status(true);
        service->poll();
        for (const auto& request : home.fake.requests()) {
            // Signed in, every request carries an Authorization header. Signed out, this loop runs
            // over nothing, since the check below requires that no request was made.
            EXPECT_EQ(request.header("Authorization").has_value(), c.signedIn) << request.target;
        }
        EXPECT_EQ(home.fake.requests().empty(), !c.signedIn);
    }
}

TEST(CloudServiceThreads, SignOutCompletesWhileTheServiceIsUnreachable) {
    CloudHome home;
    auto service = home.signedIn();
    // The logout answer is dropped (dropAfter 0), so the logout call cannot complete; sign-out
    // must still clear the stored session.
    home.fake.queue("POST /v1/auth/logout", FakeAnswer{.served = true, .dropAfter = 0});
    const CloudStatus status = service->signOut();
    EXPECT_FALSE(status.signedIn);
    EXPECT_EQ(home.store->load(), std::nullopt);
    EXPECT_EQ(errorOf([&] { service->driveSession(); }),
              BMError(BMErrorCode::cloudSignedOut, "Not signed in to tdDrive"));
}

TEST(CloudServiceThreads, ATransientFailureBecomesTheLastErrorAndKeepsTheFigures) {
    CloudHome home;
    auto service = home.signedIn();
    home.fake.queue("GET /v1/account", FakeAnswer::envelope(503, "unavailable", "Try later"));
    // 21 seconds puts the account past the twenty-second age, so status(true) fetches and meets
    // the queued 503.
    home.clock.advance(21);
    const CloudStatus failing = service->status(true);
    EXPECT_TRUE(failing.signedIn);
    // The figures from the earlier fetch are kept through the failure.
    EXPECT_TRUE(failing.quotaBytes.has_value());
    EXPECT_EQ(failing.lastError, "Try later");
    const CloudStatus again = service->status(true);  // the failed fetch left the fetch time
    EXPECT_EQ(again.lastError, std::nullopt);
}

TEST(CloudServiceThreads, DeleteStopsAtTheFirstFailureAndSignalsOnlyWhenAllSucceeded) {
    CloudHome home;
    auto service = home.signedIn();
    const CloudItem a = home.fake.addFile(std::nullopt, "a.txt", "a");
    const CloudItem c = home.fake.addFile(std::nullopt, "c.txt", "c");
    const int before = home.signals;
    // Deletion goes in order: a is deleted, "missing" fails as not found, and c is never tried.
    const BMError error = errorOf([&] { service->delete_({a.id, "missing", c.id}); });
    EXPECT_EQ(error.code, BMErrorCode::cloudItemNotFound);
    EXPECT_TRUE(home.fake.item(a.id)->deleted);
    EXPECT_FALSE(home.fake.item(c.id)->deleted);
    // A failed batch signals nothing, even though a was already deleted.
    EXPECT_EQ(home.signals, before);

    // An empty list returns no items and counts as all succeeded, so it signals once.
    EXPECT_TRUE(service->delete_({}).empty());
    EXPECT_EQ(home.signals, before + 1);
    // undelete brings a back and reports it as no longer deleted.
    const std::vector<CloudItem> back = service->undelete({a.id});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].deleted);
}

// ---- moves ------------------------------------------------------------------------------------

TEST(CloudServiceThreads, AMovedFileLandsUnderItsHomeFoldersWithItsOriginAndAMatchingReceipt) {
    CloudHome home;
    auto service = home.signedIn();
    const fs::path file = home.file("Documents/Taxes/2023.zip", 3000);
    // Holding the storage upload keeps the move mid-transfer, so status can be read while it runs.
    const auto gate = home.fake.hold("PUT /storage/part");
    std::optional<CloudMoveResult> result;
    std::vector<std::int64_t> reported;
    std::thread move([&] {
        result = service->moveToCloud(file.string(),
                                      [&](std::int64_t bytes) { reported.push_back(bytes); });
    });
    gate->waitUntilHeld();
    const CloudStatus during = service->status(false);
    ASSERT_TRUE(during.transfer);
    EXPECT_EQ(during.transfer->direction, CloudTransfer::Direction::upload);
    EXPECT_EQ(during.transfer->name, "2023.zip");
    EXPECT_EQ(during.transfer->totalBytes, 3000);
    // Signals are counted only from here, so the one expected signal belongs to the finished move.
    const int signalsBefore = home.signals;
    gate->open();
    move.join();

    ASSERT_TRUE(result);
    const auto* receipt = std::get_if<CloudOffloadReceipt>(&*result);
    // On failure, the message from the CloudError alternative is printed.
    ASSERT_NE(receipt, nullptr) << std::get<CloudError>(*result).message;
    EXPECT_TRUE(receipt->matches(file.string()));
    EXPECT_TRUE(fs::exists(file));  // the service never removes anything
    const CloudItem item = *home.fake.item(receipt->itemID);
    EXPECT_EQ(item.origin, (CloudOrigin{testing::deviceName, file.string()}));
    // The item sits under Taxes, which sits under Documents: the folders between home and the
    // file, as relativeFolders computes them.
    const CloudItem taxes = *home.fake.item(*item.parentId);
    EXPECT_EQ(taxes.name, "Taxes");
    EXPECT_EQ(home.fake.item(*taxes.parentId)->name, "Documents");
    // home.file fills the file with 'x' bytes, so 3000 of them prove the whole file arrived.
    EXPECT_EQ(home.fake.contents(item.id), std::string(3000, 'x'));
    EXPECT_FALSE(reported.empty());
    // The last progress report equals the full size.
    EXPECT_EQ(reported.back(), 3000);
    // The transfer entry is ended once the move returns.
    EXPECT_EQ(service->status(false).transfer, std::nullopt);
    EXPECT_EQ(home.signals, signalsBefore + 1);
}

TEST(CloudServiceThreads, AMoveFailsWithoutASessionOrWhenStoppedAndKeepsTheFile) {
    CloudHome home;
    auto signedOut = home.make();
    const fs::path file = home.file("Documents/big.iso", 100);
    // Without a session the move is refused with a CloudError, and the empty request log shows no
    // request was made.
    const CloudMoveResult refused = signedOut->moveToCloud(file.string(), {});
    ASSERT_TRUE(std::holds_alternative<CloudError>(refused));
    EXPECT_EQ(std::get<CloudError>(refused).code, "signed_out");
    EXPECT_EQ(std::get<CloudError>(refused).message, "Sign in to tdDrive in Tidora.app first");
    EXPECT_TRUE(home.fake.requests().empty());

    auto service = home.signedIn();
    const auto gate = home.fake.hold("PUT /storage/part");
    std::optional<CloudMoveResult> result;
    std::thread move([&] { result = service->moveToCloud(file.string(), {}); });
    gate->waitUntilHeld();
    // stop() is called while the upload is held, and the move returns a CloudError. The gate opens
    // only after join, so the move ended without ever getting the held answer.
    service->stop();
    move.join();
    gate->open();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<CloudError>(*result));
    // The file keeps its full contents.
    EXPECT_EQ(readFile(file), std::string(100, 'x'));
    EXPECT_EQ(service->status(false).transfer, std::nullopt);
}

// ---- restores ---------------------------------------------------------------------------------

TEST(CloudServiceThreads, ARestoreGoesBackToItsOriginOnlyWhenTheHistoryRecordsThatMove) {
    CloudHome home;
    auto service = home.signedIn();
    const fs::path file = home.file("Documents/notes.txt", 10);
    const auto moved = service->moveToCloud(file.string(), {});
    ASSERT_TRUE(std::holds_alternative<CloudOffloadReceipt>(moved));
    const std::string id = std::get<CloudOffloadReceipt>(moved).itemID;
    fs::remove(file);

    // The origin alone, which the service reports, does not decide where files land.
    auto first = service->restore({id}, std::nullopt);
    ASSERT_EQ(first.size(), 1u);
    // With no history record of the move and no destination given, the file goes to Downloads in
    // the home, not to the origin the service reports.
    EXPECT_EQ(first[0].path, (home.home() / "Downloads/notes.txt").string())
        << first[0].error.value_or("");

    // Recording a done cloud move of this item in the history makes its former path the restore
    // target.
    const auto operation = home.history->beginOperation("op1", home.clock.now(),
                                                        {ClientKind::app, "Tidora", "0.1.0"}, "p");
    home.history->recordItem(operation, 0, testing::cloudMoveItem(file.string(), id, 10));
    // The same id is restored twice in one call. The first goes to the free original path; the
    // second finds that path taken and gets the " (restored)" name that freeName gives.
    auto second = service->restore({id, id}, std::nullopt);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].path, file.string());
    EXPECT_EQ(second[1].path, (home.home() / "Documents/notes (restored).txt").string());
    EXPECT_EQ(readFile(file), std::string(10, 'x'));
}

TEST(CloudServiceThreads, ARestoreReportsEachItemAndRefusesDestinationsOutsideTheAcceptedFolders) {
    CloudHome home;
    auto service = home.signedIn();
    const CloudItem kept = home.fake.addFile(std::nullopt, "kept.txt", "kept");
    const CloudItem gone = home.fake.addFile(std::nullopt, "gone.txt", "gone");
    service->delete_({gone.id});
    const fs::path desk = home.folder("Desktop");

    // Results come back one per id, in order, each with its own error, rather than the whole call
    // failing.
    const auto results = service->restore({"unknown", gone.id, kept.id}, desk.string());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].name, "unknown");
    EXPECT_TRUE(results[0].error.has_value());
    EXPECT_EQ(results[1].error, "In Recently deleted \u2014 restore it there first");
    EXPECT_EQ(results[2].path, (desk / "kept.txt").string());
    EXPECT_EQ(readFile(desk / "kept.txt"), "kept");

    // These folders exist, so their refusal is for where they are, not for being absent. "missing"
    // does not exist and is refused too, as is the temporary folder outside home.
    home.folder("Library/Caches/x");
    home.folder(".stash");
    const std::string refusal =
        "Choose a folder in your home folder, outside Library and hidden folders";
    for (const fs::path& destination : {home.path("Library/Caches/x"), home.path(".stash"),
                                        home.path("missing"), home.tmp().path()}) {
        SCOPED_TRACE(destination.string());
        EXPECT_EQ(errorOf([&] { service->restore({kept.id}, destination.string()); }),
                  BMError(BMErrorCode::invalidRequest, refusal));
    }
    // The home folder itself is accepted.
    EXPECT_EQ(service->restore({kept.id}, home.home().string()).at(0).path,
              (home.home() / "kept.txt").string());
}

TEST(CloudServiceThreads, TheUndoOfAMoveRestoresOnlyToAFreeFormerPath) {
    CloudHome home;
    auto service = home.signedIn();
    const fs::path file = home.file("Documents/a.txt", 7);
    const auto moved = service->moveToCloud(file.string(), {});
    ASSERT_TRUE(std::holds_alternative<CloudOffloadReceipt>(moved));
    const std::string id = std::get<CloudOffloadReceipt>(moved).itemID;

    // The moved file is still on disk, so the former path is taken and the undo refuses.
    EXPECT_EQ(service->restoreOffloaded(id, file.string()),
              "Something already exists at the original location");
    fs::remove(file);
    EXPECT_EQ(service->restoreOffloaded(id, file.string()), std::nullopt);
    EXPECT_EQ(readFile(file), std::string(7, 'x'));

    fs::remove(file);
    // A former path whose parent folder does not exist fails with the code resolution_failed.
    EXPECT_EQ(service->restoreOffloaded(id, home.path("Gone/a.txt").string()),
              "Cannot restore to " + home.path("Gone/a.txt").string() + ": resolution_failed");
    service->delete_({id});
    EXPECT_EQ(service->restoreOffloaded(id, file.string()),
              "The cloud copy is in Recently deleted \u2014 restore it there first");
    service->signOut();
    EXPECT_EQ(service->restoreOffloaded(id, file.string()),
              "Sign in to tdDrive to restore this item");
    // None of the refused attempts wrote the file.
    EXPECT_FALSE(fs::exists(file));
}

// ---- pure rules -------------------------------------------------------------------------------

TEST(CloudService, FailuresMapStatusFirstThenCode) {
    // Status is checked before code: invalid_code with 401 becomes signed out, while with 400 it
    // becomes an invalid code. The message is the service's own words, except on 401.
    const struct {
        std::string code;
        std::int64_t status;
        BMErrorCode expected;
    } cases[] = {
        {"invalid_code", 401, BMErrorCode::cloudSignedOut},
        {"quota_exceeded", 413, BMErrorCode::cloudQuotaExceeded},
        {"invalid_code", 400, BMErrorCode::cloudInvalidCode},
        {"code_expired", 400, BMErrorCode::cloudInvalidCode},
        {"too_many_attempts", 429, BMErrorCode::cloudInvalidCode},
        {"not_found", 404, BMErrorCode::cloudItemNotFound},
        {"invalid_request", 400, BMErrorCode::invalidRequest},
        {"invalid_email", 400, BMErrorCode::invalidRequest},
        {"invalid_name", 400, BMErrorCode::invalidRequest},
        {"network", 0, BMErrorCode::cloudUnavailable},
        {"invalid_response", 200, BMErrorCode::cloudUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + " " + std::to_string(c.status));
        const BMError error =
            CloudService::bmError(CloudError(c.code, "the service's words", c.status));
        EXPECT_EQ(error.code, c.expected);
        EXPECT_EQ(error.message, c.status == 401 ? sessionEnded : "the service's words");
    }
}

TEST(CloudService, CloudFoldersMirrorTheParentRelativeToHome) {
    // Paths under home give the folders between home and the file. Other paths start with Computer
    // and keep every folder. /Users/anna shows that home matches whole components, not a string
    // prefix of /Users/ann. A trailing slash directly under home gives no folders.
    const struct {
        const char* path;
        std::vector<std::string> folders;
    } cases[] = {
        {"/Users/ann/report.pdf", {}},
        {"/Users/ann/Documents/Taxes/2023.zip", {"Documents", "Taxes"}},
        {"/Users/anna/x.dmg", {"Computer", "Users", "anna"}},
        {"/Volumes/Backup/old/x.iso", {"Computer", "Volumes", "Backup", "old"}},
        {"/x.iso", {"Computer"}},
        {"/Users/ann/Folder/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CloudService::relativeFolders(c.path, "/Users/ann"), c.folders);
    }
}

TEST(CloudService, RestorableFolders) {
    // A folder is accepted if it is home or lies below it. It is refused if the first component
    // below home is Library in any letter case, or if any component is hidden. Documents/Library
    // deeper down is fine.
    const struct {
        const char* folder;
        bool accepted;
    } cases[] = {
        {"/Users/ann", true},
        {"/Users/ann/Documents/Old", true},
        {"/Users/ann/Documents/Library", true},
        {"/Users/ann/Library/Caches", false},
        {"/Users/ann/LIBRARY", false},
        {"/Users/ann/Desktop/.stash", false},
        {"/Users/annb", false},
        {"/Volumes/Backup", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(CloudService::isRestorableFolder(c.folder, "/Users/ann"), c.accepted);
    }
}

TEST(CloudService, FreeNamesAddRestoredBeforeTheExtension) {
    const testing::TempDir dir;
    const std::string d = dir.str();
    // With two names taken, numbering starts at 2. The suffix goes before the last extension only,
    // so a.tar.gz becomes a.tar (restored).gz. A name that starts with a dot, such as .env, gets
    // the suffix at the end.
    const struct {
        std::string asked;
        std::vector<std::string> taken;
        std::string answer;
    } cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (restored).pdf"},
        {"report.pdf", {"report.pdf", "report (restored).pdf"}, "report (restored 2).pdf"},
        {"Notes", {"Notes"}, "Notes (restored)"},
        {".env", {".env"}, ".env (restored)"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar (restored).gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const testing::TempDir folder;
        for (const std::string& name : c.taken) folder.file(name);
        EXPECT_EQ(CloudService::freeName(folder.str() + "/" + c.asked),
                  folder.str() + "/" + c.answer);
    }

    // All 999 numbered names taken: a random six-character suffix, not tested against the disk.
    dir.file("x.bin");
    dir.file("x (restored).bin");
    for (int n = 2; n <= 999; ++n) dir.file("x (restored " + std::to_string(n) + ").bin");
    const std::string name = fs::path(CloudService::freeName(d + "/x.bin")).filename().string();
    ASSERT_EQ(name.size(), std::string("x (restored ABCDEF).bin").size()) << name;
    EXPECT_TRUE(name.starts_with("x (restored ") && name.ends_with(").bin")) << name;
    // Offset 12 is just past "x (restored ", which is 12 characters long.
    EXPECT_EQ(name.substr(12, 6).find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
}

TEST(CloudService, TheNewestRunningTransferIsTheCurrentOne) {
    TransferState state;
    EXPECT_EQ(state.current(), std::nullopt);
    const std::string first = state.begin(CloudTransfer::Direction::upload, "a", 10);
    const std::string second = state.begin(CloudTransfer::Direction::download, "b", 20);
    // Updating an unknown id is ignored.
    state.update(first, 5);
    state.update("unknown", 7);
    // The transfer begun most recently is current, even though the older one has progress.
    EXPECT_EQ(state.current()->name, "b");
    state.end(second);
    // Ending the newest transfer makes the older one current again, with its 5 bytes.
    EXPECT_EQ(state.current()->name, "a");
    EXPECT_EQ(state.current()->doneBytes, 5);
    // Ending an unknown id changes nothing.
    state.end("unknown");
    state.end(first);
    EXPECT_EQ(state.current(), std::nullopt);
}

}  // namespace
}  // namespace tidora
