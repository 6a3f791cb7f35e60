// Modification against the fake service: numbered renames and moves, trashing and putting back,
// content replacement on a base version, the conflict copy, dates, and the requests each costs.

#include "tdDrive/TdDriveExtension.h"
#include "tdDriveTests/DriveChangeSupport.h"

namespace tidora::testing {
namespace {

using FileProvider::ErrorCode;
using FileProvider::ItemFields;
using FileProvider::ItemIdentifier;
using FileProvider::ItemVersion;

// Drives modifyItem through the fake service and checks three things per case: the ChangeOutcome,
// the endpoints the harness logged in order, and the record and contents the fake stores
// afterwards. A case copies a stored CloudItem into a TemplateItem, changes the fields under test,
// and passes an ItemFields mask, a base ItemVersion and, where contents change, a file from
// contentsFile. The mask rather than the template decides what is sent. The tests cover numbered
// names and their limit, request bodies, trashing and undeleting, uploads on a base with the
// conflict copy, saves by replacement, digests, dates, a rerun after 401 and mapped failures.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns the first child the fake lists under parent with exactly this name, or nothing; a parent
// of nullopt means the top level.
std::optional<CloudItem> childNamed(const FileProviderHarness& harness,
                                    const std::optional<std::string>& parent,
                                    const std::string& name) {
    for (const auto& child : harness.cloud.childrenOf(parent)) {
        if (child.name == name) return child;
    }
    return std::nullopt;
}

// The device goes before the last dot, so "archive.tar.gz" keeps "archive.tar" as its stem and
// ".gz" as its extension. A lone leading dot or a trailing dot counts as no extension, and the
// suffix is appended. An empty device still yields the parentheses.
TEST(DriveConflictName, PutsTheDeviceBeforeTheExtension) {
    const struct {
        const char* name;
        const char* device;
        const char* copy;
    } cases[] = {
        {"Report.pdf", "Studio Mac", "Report (conflict on Studio Mac).pdf"},
        {"notes", "Studio Mac", "notes (conflict on Studio Mac)"},
        {"archive.tar.gz", "Mac", "archive.tar (conflict on Mac).gz"},
        {".profile", "Mac", ".profile (conflict on Mac)"},
        {"ends.", "Mac", "ends. (conflict on Mac)"},
        {"a.txt", "", "a (conflict on ).txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drive::TdDriveExtension::conflictName(c.name, c.device), c.copy);
    }
}

TEST(DriveModifyThreads, RenameOrMoveNumbersTheNameUntilItIsFree) {
    const struct {
        const char* wanted;
        std::vector<std::string> taken;
        const char* stored;
    } cases[] = {
        {"a.txt", {"a.txt", "a 2.txt"}, "a 3.txt"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
        {"notes", {"notes"}, "notes 2"},
        {".profile", {".profile"}, ".profile 2"},
        {"Photos", {"Photos"}, "Photos 2"},
        {"free.txt", {}, "free.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        FileProviderHarness harness;
        const CloudItem folder = harness.cloud.addFolder(std::nullopt, "Into");
        // The taken names sit in the target folder because the change moves the item there as well
        // as renaming it.
        for (const auto& name : c.taken) harness.cloud.addFile(folder.id, name, "x");
        const CloudItem item = harness.cloud.addFile(std::nullopt, "source", "s");
        TemplateItem changed = templateOf(item);
        changed.name = c.wanted;
        changed.parent = ItemIdentifier(folder.id);

        const ChangeOutcome outcome = harness.modifyItem(
            changed.pointer(), versionOf(item),
            ItemFields::filename | ItemFields::parentItemIdentifier, std::nullopt);

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(outcome.item->filename(), c.stored);
        EXPECT_EQ(outcome.item->parentItemIdentifier(), ItemIdentifier(folder.id));
        EXPECT_EQ(harness.cloud.item(item.id)->name, c.stored);
        EXPECT_EQ(harness.requests(endpoint::update), c.taken.size() + 1);
        EXPECT_EQ(harness.requests(endpoint::item), 1u);
    }
}

// The clashes come from queued 409 name_conflict answers, not from stored items. With 49 clashes
// the fiftieth try, b 50.txt, succeeds. With 50 every try fails, the call maps to
// filenameCollision, and the item stays a.txt at the top.
TEST(DriveModifyThreads, FiftyTriesAtMost) {
    const struct {
        int clashes;
        std::optional<ErrorCode> error;
        const char* name;
    } cases[] = {
        {49, std::nullopt, "b 50.txt"},
        {50, ErrorCode::filenameCollision, "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clashes);
        FileProviderHarness harness;
        const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        harness.cloud.queue(
            endpoint::update,
            FakeAnswer::envelope(409, "name_conflict", "An item with that name already exists"),
            c.clashes);
        TemplateItem renamed = templateOf(item);
        renamed.name = "b.txt";

        const ChangeOutcome outcome = harness.modifyItem(renamed.pointer(), versionOf(item),
                                                         ItemFields::filename, std::nullopt);

        // Fifty update requests in both cases: the limit is reached either way.
        EXPECT_EQ(harness.requests(endpoint::update), 50u);
        EXPECT_EQ(harness.cloud.item(item.id)->name, c.name);
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(outcome.error->is(*c.error)) << outcome.error->what();
            EXPECT_EQ(harness.cloud.item(item.id)->parentId, std::nullopt);
        } else {
            ASSERT_TRUE(outcome.item) << outcome.error->what();
        }
    }
}

// Each update body carries both name and parentId: a rename repeats the current parent (null at
// the top) and a move repeats the current name.
TEST(DriveModifyThreads, RenameSendsTheParentAndMoveSendsTheName) {
    const struct {
        const char* name;
        ItemFields fields;
        bool intoFolder;
        const char* body;
    } cases[] = {
        {"rename at the top", ItemFields::filename, false, R"({"name":"b.txt","parentId":null})"},
        {"move into a folder", ItemFields::parentItemIdentifier, true,
         R"({"name":"a.txt","parentId":"%"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem folder = harness.cloud.addFolder(std::nullopt, "F");
        const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        TemplateItem changed = templateOf(item);
        if (c.intoFolder)
            changed.parent = ItemIdentifier(folder.id);
        else
            changed.name = "b.txt";

        ASSERT_FALSE(
            harness.modifyItem(changed.pointer(), versionOf(item), c.fields, std::nullopt).error);

        std::string body = c.body;
        // The folder's id is written into the expected body where the % sits, since the id is
        // known only at run time.
        if (const auto at = body.find('%'); at != std::string::npos) body.replace(at, 1, folder.id);
        const auto sent = harness.cloud.requests(endpoint::update);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, body);
    }
}

// Moving to the trash sends only the removal. The rename and the new contents in the same change
// are dropped, so the stored item keeps the name a.txt and the contents a, and no fields are left
// over. An item deleted already costs only the fetch.
TEST(DriveModifyThreads, MoveToTheTrashSendsOnlyTheDeletion) {
    const struct {
        const char* name;
        bool deletedAlready;
        std::vector<std::string> endpoints;
    } cases[] = {
        {"live item, renamed on the way", false, {endpoint::item, endpoint::remove}},
        {"deleted already", true, {endpoint::item}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        if (c.deletedAlready) harness.api().delete_(item.id, std::nullopt);
        harness.cloud.clearRequests();
        TemplateItem trashed = templateOf(item);
        trashed.parent = ItemIdentifier::trashContainer();
        trashed.name = "renamed.txt";

        const ChangeOutcome outcome = harness.modifyItem(
            trashed.pointer(), versionOf(item),
            ItemFields::parentItemIdentifier | ItemFields::filename | ItemFields::contents,
            harness.contentsFile("a.txt", "edited"));

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(harness.endpoints(), c.endpoints);
        EXPECT_EQ(outcome.item->parentItemIdentifier(), ItemIdentifier::trashContainer());
        EXPECT_EQ(outcome.remainingFields, ItemFields());
        const auto stored = harness.cloud.item(item.id);
        EXPECT_TRUE(stored->deleted);
        EXPECT_EQ(stored->name, "a.txt");
        EXPECT_EQ(harness.cloud.contents(item.id), "a");
    }
}

// An item deleted on the service comes back only when it leaves the trash or its contents or name
// change outside it; a rename inside the trash leaves it there; anything else finds it gone.
TEST(DriveModifyThreads,
     ItemDeletedOnTheServiceIsUndeletedOnlyWhenItLeavesTheTrashOrChangesOutsideIt) {
    // Every case puts the name new.txt and a date on the template, but only the fields in the mask
    // are acted on, so the edited case keeps the name a.txt.
    const struct {
        const char* name;
        bool inTrash;
        bool intoFolder;
        ItemFields fields;
        std::vector<std::string> endpoints;
        std::optional<ErrorCode> error;
        bool deletedAfter;
        const char* nameAfter;
    } cases[] = {
        {"put back into a folder",
         false,
         true,
         ItemFields::parentItemIdentifier,
         {endpoint::item, endpoint::restore, endpoint::update},
         std::nullopt,
         false,
         "new.txt"},
        {"renamed outside the trash",
         false,
         false,
         ItemFields::filename,
         {endpoint::item, endpoint::restore, endpoint::update},
         std::nullopt,
         false,
         "new.txt"},
        {"edited outside the trash", false, false, ItemFields::contents,
         concat({endpoint::item, endpoint::restore}, oneUpload), std::nullopt, false, "a.txt"},
        {"renamed inside the trash",
         true,
         false,
         ItemFields::filename,
         {endpoint::item},
         std::nullopt,
         true,
         "a.txt"},
        {"new date outside the trash",
         false,
         false,
         ItemFields::contentModificationDate,
         {endpoint::item},
         ErrorCode::noSuchItem,
         true,
         "a.txt"},
        {"edited inside the trash",
         true,
         false,
         ItemFields::contents,
         {endpoint::item},
         ErrorCode::noSuchItem,
         true,
         "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem folder = harness.cloud.addFolder(std::nullopt, "F");
        const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        // The host knows the item as the deletion left it.
        const ItemVersion base = versionOf(harness.api().delete_(item.id, std::nullopt));
        harness.cloud.clearRequests();
        TemplateItem changed = templateOf(item);
        changed.name = "new.txt";
        changed.modified = Date::fromSecondsSince1970(1'700'000'000);
        // Without either flag the template keeps the item's own parent, the top level.
        if (c.inTrash) changed.parent = ItemIdentifier::trashContainer();
        if (c.intoFolder) changed.parent = ItemIdentifier(folder.id);

        const ChangeOutcome outcome = harness.modifyItem(changed.pointer(), base, c.fields,
                                                         harness.contentsFile("a.txt", "edited"));

        EXPECT_EQ(harness.endpoints(), c.endpoints);
        const auto stored = harness.cloud.item(item.id);
        EXPECT_EQ(stored->deleted, c.deletedAfter);
        EXPECT_EQ(stored->name, c.nameAfter);
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(outcome.error->is(*c.error)) << outcome.error->what();
            // A refused change leaves nothing more to check.
            continue;
        }
        ASSERT_TRUE(outcome.item) << outcome.error->what();
        // fetchContents false means the host need not download the contents again.
        EXPECT_FALSE(outcome.fetchContents);
        EXPECT_EQ(outcome.item->parentItemIdentifier(),
                  c.inTrash ? ItemIdentifier::trashContainer()
                            : (c.intoFolder ? ItemIdentifier(folder.id)
                                            : ItemIdentifier::rootContainer()));
        if (c.fields == ItemFields::contents) {
            EXPECT_EQ(harness.cloud.contents(item.id), "edited");
        }
    }
}

// The host's trash maps to no folder; a rename there must not move to the top level an item the
// service keeps in a folder.
TEST(DriveModifyThreads, RenameOfALiveItemTheHostHoldsInItsTrashKeepsItsFolder) {
    FileProviderHarness harness;
    const CloudItem folder = harness.cloud.addFolder(std::nullopt, "F");
    const CloudItem item = harness.cloud.addFile(folder.id, "a.txt", "a");
    TemplateItem renamed = templateOf(item);
    renamed.parent = ItemIdentifier::trashContainer();
    renamed.name = "b.txt";

    const ChangeOutcome outcome =
        harness.modifyItem(renamed.pointer(), versionOf(item), ItemFields::filename, std::nullopt);

    ASSERT_TRUE(outcome.item) << outcome.error->what();
    EXPECT_EQ(harness.endpoints(), (std::vector<std::string>{endpoint::item, endpoint::update}));
    // The update sends the service's folder, not the host's trash, alongside the new name.
    EXPECT_EQ(harness.cloud.requests(endpoint::update)[0].body,
              R"({"name":"b.txt","parentId":")" + folder.id + "\"}");
    EXPECT_EQ(harness.cloud.item(item.id)->parentId, folder.id);
    EXPECT_EQ(outcome.item->parentItemIdentifier(), ItemIdentifier(folder.id));
}

TEST(DriveModifyThreads, EditOfAnItemChangedElsewhereLeavesAConflictCopy) {
    FileProviderHarness harness;
    const CloudItem item = harness.cloud.addFile(std::nullopt, "Report.pdf", "original");
    const ItemVersion base = versionOf(item);
    // An update made directly through the API after base was taken leaves that base stale for the
    // edit below.
    harness.api().update(item.id, std::nullopt, std::nullopt, 99, std::nullopt);
    harness.cloud.clearRequests();

    // The first upload tries to replace the item on the stale base with onConflict fail. When that
    // is refused, a second upload without replaceItemId or baseVersion, and with onConflict
    // rename, stores the edit as a new top-level file. A final fetch then returns the original
    // item at its current version.
    const ChangeOutcome outcome =
        harness.modifyItem(templateOf(item).pointer(), base, ItemFields::contents,
                           harness.contentsFile("Report.pdf", "my edit"));

    ASSERT_TRUE(outcome.item) << outcome.error->what();
    // fetchContents is true because the returned item still holds the original contents, not the
    // host's edit.
    EXPECT_TRUE(outcome.fetchContents);
    EXPECT_EQ(outcome.item->itemIdentifier(), ItemIdentifier(item.id));
    EXPECT_EQ(outcome.item->itemVersion(), versionOf(*harness.cloud.item(item.id)));
    EXPECT_EQ(harness.endpoints(),
              concat({endpoint::item, endpoint::uploads}, concat(oneUpload, {endpoint::item})));
    const auto uploads = harness.cloud.requests(endpoint::uploads);
    EXPECT_NE(uploads[0].body.find("\"replaceItemId\":\"" + item.id + "\""), std::string::npos)
        << uploads[0].body;
    EXPECT_NE(uploads[0].body.find("\"onConflict\":\"fail\""), std::string::npos)
        << uploads[0].body;
    EXPECT_EQ(uploads[1].body.find("replaceItemId"), std::string::npos) << uploads[1].body;
    EXPECT_EQ(uploads[1].body.find("baseVersion"), std::string::npos) << uploads[1].body;
    EXPECT_NE(uploads[1].body.find("\"onConflict\":\"rename\""), std::string::npos)
        << uploads[1].body;
    // The copy's name follows conflictName, using the device name the harness supplies.
    const auto copy = childNamed(harness, std::nullopt, "Report (conflict on Test Mac).pdf");
    ASSERT_TRUE(copy);
    EXPECT_EQ(harness.cloud.contents(copy->id), "my edit");
    EXPECT_EQ(harness.cloud.contents(item.id), "original");
}

// An upload always carries a base: with none readable the fetched version stands in only when its
// contents are those the edit was made on. This call's own undelete or rename never makes the
// upload look like a change made elsewhere.
TEST(DriveModifyThreads, ContentReplacementAlwaysHasABaseAndNeverConflictsWithItself) {
    const struct {
        const char* name;
        bool readableBase;
        bool sameContents;
        ItemFields fields;
        std::vector<std::string> endpoints;
        bool conflictCopy;
    } cases[] = {
        {"unreadable base, same contents", false, true, ItemFields::contents,
         concat({endpoint::item}, oneUpload), false},
        {"unreadable base, other contents", false, false, ItemFields::contents,
         concat(concat({endpoint::item}, oneUpload), {endpoint::item}), true},
        {"renamed and edited", true, true, ItemFields::contents | ItemFields::filename,
         concat({endpoint::item, endpoint::update}, oneUpload), false},
        {"renamed and edited, unreadable base", false, true,
         ItemFields::contents | ItemFields::filename,
         concat({endpoint::item, endpoint::update}, oneUpload), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        ItemVersion base = versionOf(item);
        // With an unreadable metadata version, the fetched version is used as the base only when
        // the content version still matches.
        if (!c.readableBase) base.metadataVersion = "unreadable";
        // v0 differs from the stored content version, so the edit goes straight to a conflict
        // copy: one upload with no replace attempt, then a closing fetch.
        if (!c.sameContents) base.contentVersion = "v0";
        TemplateItem changed = templateOf(item);
        // The new name is sent only when filename is in the mask, so the first two cases log no
        // update.
        changed.name = "b.txt";

        const ChangeOutcome outcome = harness.modifyItem(changed.pointer(), base, c.fields,
                                                         harness.contentsFile("a.txt", "edited"));

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(harness.endpoints(), c.endpoints);
        EXPECT_EQ(outcome.fetchContents, c.conflictCopy);
        const auto uploads = harness.cloud.requests(endpoint::uploads);
        ASSERT_EQ(uploads.size(), 1u);
        if (c.conflictCopy) {
            EXPECT_EQ(harness.cloud.contents(item.id), "a");
            ASSERT_TRUE(childNamed(harness, std::nullopt, "a (conflict on Test Mac).txt"));
        } else {
            EXPECT_EQ(harness.cloud.contents(item.id), "edited");
            // The upload raised the version by one, so baseVersion is the stored version minus
            // one. After a rename, that is the version the rename returned rather than the host's
            // base.
            const std::int64_t answered = harness.cloud.item(item.id)->version - 1;
            EXPECT_NE(uploads[0].body.find("\"baseVersion\":" + std::to_string(answered)),
                      std::string::npos)
                << uploads[0].body;
        }
    }
}

// The host sends a file renamed over a document (an editor's save) as new contents of the document.
TEST(DriveModifyThreads, SavesByReplacementKeepTheDocument) {
    FileProviderHarness harness;
    const CloudItem document = harness.cloud.addFile(std::nullopt, "doc.txt", "draft");
    ItemVersion base = versionOf(document);
    // After each save, base is replaced by the version that save returned, so each save builds on
    // the one before.
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        harness.cloud.clearRequests();
        TemplateItem saved = templateOf(document);
        saved.version = base;
        saved.modified = Date::fromSecondsSince1970(1'700'000'000 + save);
        const std::string text = "save " + std::to_string(save);

        // The contents come from a file named like an editor's swap file, yet they land in doc.txt
        // under the same identifier.
        const ChangeOutcome outcome = harness.modifyItem(
            saved.pointer(), base, ItemFields::contents | ItemFields::contentModificationDate,
            harness.contentsFile(".doc.txt.swp", text));

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_FALSE(outcome.fetchContents);
        EXPECT_EQ(outcome.item->itemIdentifier(), ItemIdentifier(document.id));
        EXPECT_EQ(harness.endpoints(), concat({endpoint::item}, oneUpload));
        const auto stored = harness.cloud.item(document.id);
        // One version step per save: each save is an in-place upload, not a delete followed by a
        // recreate.
        EXPECT_EQ(stored->version, document.version + save);
        EXPECT_EQ(harness.cloud.contents(document.id), text);
        base = outcome.item->itemVersion();
    }
    const auto live = harness.cloud.childrenOf(std::nullopt);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].id, document.id);
    // Only doc.txt remains at the top and the trash is empty, so no save left a stray item.
    EXPECT_TRUE(harness.api().trash().empty());
}

TEST(DriveModifyThreads, TheHostsDigestOfTheContentsNamesTheUploadAndIsChecked) {
    FileProviderHarness harness;
    const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "first");
    const auto second = harness.contentsFile("a.txt", "second");
    // The digest of the second contents file, handed over as the request's contentsSHA256.
    const std::string digest = CloudTransfers::sha256(second.string());
    const ChangeOutcome edited =
        harness.modifyItem(templateOf(item).pointer(), versionOf(item), ItemFields::contents,
                           second, {}, FileProvider::Request{.contentsSHA256 = digest});
    ASSERT_TRUE(edited.item) << edited.error->what();
    const auto sent = harness.cloud.requests(endpoint::uploads);
    ASSERT_EQ(sent.size(), 1u);
    // The digest is passed on to the upload body as sha256.
    EXPECT_NE(sent[0].body.find("\"sha256\":\"" + digest + "\""), std::string::npos);

    // A digest of other bytes: the edit is refused, and the stored file stays as it was.
    const CloudItem now = *harness.cloud.item(item.id);
    // The digest of "second" is sent with the contents "third", and the change fails.
    const ChangeOutcome refused = harness.modifyItem(
        templateOf(now).pointer(), versionOf(now), ItemFields::contents,
        harness.contentsFile("a.txt", "third"), {}, FileProvider::Request{.contentsSHA256 = digest});
    EXPECT_FALSE(refused.item);
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(harness.cloud.contents(item.id), "second");
}

TEST(DriveModifyThreads, DatesAndFieldsThatSendNothing) {
    const struct {
        const char* name;
        ItemFields fields;
        bool withDate;
        std::vector<std::string> endpoints;
    } cases[] = {
        {"date", ItemFields::contentModificationDate, true, {endpoint::item, endpoint::update}},
        {"date and contents", ItemFields::contentModificationDate | ItemFields::contents, true,
         concat({endpoint::item}, oneUpload)},
        {"date field without a date", ItemFields::contentModificationDate, false, {endpoint::item}},
        {"tags only", ItemFields::tagData | ItemFields::favoriteRank, true, {endpoint::item}},
        {"contents of a folder", ItemFields::contents, false, {endpoint::item}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        // Only the folder case uses a folder, chosen by its name.
        const CloudItem item = std::string(c.name) == "contents of a folder"
                                   ? harness.cloud.addFolder(std::nullopt, "F")
                                   : harness.cloud.addFile(std::nullopt, "a.txt", "a");
        TemplateItem changed = templateOf(item);
        // 1'700'000'000.0025 seconds is 2.5 ms past the second; the body expects 1700000000003, so
        // milliseconds are rounded, not truncated.
        if (c.withDate) changed.modified = Date::fromSecondsSince1970(1'700'000'000.0025);

        const ChangeOutcome outcome = harness.modifyItem(
            changed.pointer(), versionOf(item), c.fields, harness.contentsFile("a.txt", "edited"));

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        EXPECT_EQ(outcome.remainingFields, ItemFields());
        // A separate update is sent only for a date change on its own. With contents there is just
        // the upload, and a date field without a date, tags with favorite rank, or a folder's
        // contents cost only the fetch.
        EXPECT_EQ(harness.endpoints(), c.endpoints);
        EXPECT_EQ(outcome.item->itemVersion(), versionOf(*harness.cloud.item(item.id)));
        // The mtime body is checked only when an update was actually sent.
        if (harness.requests(endpoint::update) == 1) {
            EXPECT_EQ(harness.cloud.requests(endpoint::update)[0].body,
                      R"({"mtime":1700000000003})");
        }
    }
}

TEST(DriveModifyThreads, A401RerunsTheRenameFromTheWantedName) {
    FileProviderHarness harness;
    harness.cloud.addFile(std::nullopt, "b.txt", "taken");
    const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
    // Only the first update is answered with 401.
    harness.cloud.queue(endpoint::update,
                        FakeAnswer::envelope(401, "unauthorized", "Sign in to tdDrive again"));
    TemplateItem renamed = templateOf(item);
    renamed.name = "b.txt";

    // The rerun keeps the single fetch and restarts from the wanted name: after the 401 come an
    // update for b.txt, which clashes with the stored file, and one for b 2.txt.
    const ChangeOutcome outcome =
        harness.modifyItem(renamed.pointer(), versionOf(item), ItemFields::filename, std::nullopt);

    ASSERT_TRUE(outcome.item) << outcome.error->what();
    EXPECT_EQ(outcome.item->filename(), "b 2.txt");
    // agentCalls is two because the rerun takes a fresh session.
    EXPECT_EQ(harness.agentCalls(), 2u);
    EXPECT_EQ(harness.endpoints(), (std::vector<std::string>{endpoint::item, endpoint::update,
                                                             endpoint::update, endpoint::update}));
    const auto sent = harness.cloud.requests(endpoint::update);
    EXPECT_NE(sent[1].body.find("\"name\":\"b.txt\""), std::string::npos) << sent[1].body;
}

TEST(DriveModifyThreads, FailuresAreMapped) {
    const struct {
        const char* name;
        bool known;
        std::int64_t quota;
        ErrorCode error;
    } cases[] = {
        {"unknown item", false, 1 << 20, ErrorCode::noSuchItem},
        {"drive full", true, 2, ErrorCode::insufficientQuota},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        // A quota of 2 with an 11-byte replacement maps to insufficientQuota; the other case's 1
        // << 20 leaves room, so only the unknown id fails there.
        harness.cloud.setQuota(c.quota);
        const CloudItem item = harness.cloud.addFile(std::nullopt, "a.txt", "a");
        TemplateItem changed = templateOf(item);
        // The template names an id the fake never stored, while the base comes from the real item.
        if (!c.known) changed.identifier = ItemIdentifier("item-unknown");

        const ChangeOutcome outcome =
            harness.modifyItem(changed.pointer(), versionOf(item), ItemFields::contents,
                               harness.contentsFile("a.txt", "much longer"));

        EXPECT_FALSE(outcome.item);
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->is(c.error)) << outcome.error->what();
        // In both failures the stored contents stay a.
        EXPECT_EQ(harness.cloud.contents(item.id), "a");
    }
}

}  // namespace
}  // namespace tidora::testing
