// The host's logic over a scripted extension and a clock the test moves, without a mount.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "BMCoding/Digest.h"
#include "FileProvider/Host/ControlSocket.h"
#include "FileProvider/Host/Replica.h"
#include "FileProvider/ItemIdentifier.h"
#include "FileProviderTests/Support/HostHarness.h"

namespace tidora::FileProvider::testing {
namespace {

TEST(HostThreads, QueuedOperationsKeepTheirOrder) {
    HostHarness h;
    const BackingItem old = h.backing.putFolder(std::nullopt, "old");
    const BackingItem inside = h.backing.putFile(old.id, "x", "x");
    ASSERT_TRUE(h.settle());

    const auto folder = h.host->makeFolder(rootNode, "a");
    ASSERT_EQ(folder.error(), 0);
    ASSERT_EQ(h.writeNew(folder->node, "b.txt", "bytes"), 0);
    ASSERT_EQ(h.host->makeFolder(folder->node, "c").error(), 0);
    const NodeId oldNode = h.node({"old"});
    ASSERT_EQ(h.host->removeFile(oldNode, "x"), 0);
    ASSERT_EQ(h.host->removeFolder(rootNode, "old"), 0);

    // A new file waits a moment after its last close, for a rename that may follow.
    h.clock.advance(100ms);
    EXPECT_EQ(h.position("create b.txt"), -1);
    h.clock.advance(100ms);
    ASSERT_TRUE(h.settle());

    EXPECT_LT(h.position("create a"), h.position("create b.txt"));
    EXPECT_LT(h.position("create a"), h.position("create c"));
    EXPECT_LT(h.position("delete " + inside.id), h.position("delete " + old.id));
    const auto a = h.backing.find(std::nullopt, "a");
    ASSERT_TRUE(a);
    const auto b = h.backing.find(a->id, "b.txt");
    ASSERT_TRUE(b);
    EXPECT_EQ(h.backing.bytes(b->id), "bytes");
    EXPECT_TRUE(h.backing.item(old.id).deleted);
}

TEST(HostThreads, SaveByRenameReplacesTheContentsUnderTheSameIdentifier) {
    HostHarness h;
    const BackingItem doc = h.backing.putFile(std::nullopt, "doc.txt", "old");
    ASSERT_TRUE(h.settle());
    ASSERT_NE(h.node({"doc.txt"}), 0u);

    ASSERT_EQ(h.writeNew(rootNode, "doc.txt.tmp", "new"), 0);
    ASSERT_EQ(h.host->rename(rootNode, "doc.txt.tmp", rootNode, "doc.txt", RenameMode::replace), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());

    EXPECT_EQ(h.count("modify doc.txt contents"), 1);
    EXPECT_EQ(h.count("create"), 0);
    EXPECT_EQ(h.count("delete"), 0);
    EXPECT_EQ(h.backing.bytes(doc.id), "new");
    EXPECT_EQ(h.backing.children(std::nullopt, 0, 100).items.size(), 1u);
    EXPECT_EQ(h.read(h.node({"doc.txt"})), "new");
}

TEST(HostThreads, TheBytesOfDeletedAndReplacedFilesLeaveTheDiskWhileOpenOnesStillRead) {
    HostHarness h;
    ASSERT_TRUE(h.settle());
    for (const char* name : {"kept.txt", "gone.txt", "doc.txt", "doc.txt.tmp"})
        ASSERT_EQ(h.writeNew(rootNode, name, name), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    const auto stillOpen = h.host->open(h.node({"gone.txt"}), O_RDONLY);
    ASSERT_TRUE(stillOpen.ok());

    ASSERT_EQ(h.host->removeFile(rootNode, "gone.txt"), 0);
    ASSERT_EQ(h.host->rename(rootNode, "doc.txt.tmp", rootNode, "doc.txt", RenameMode::replace), 0);
    // Deleted before its creation went out.
    ASSERT_EQ(h.writeNew(rootNode, "brief.txt", "brief"), 0);
    ASSERT_EQ(h.host->removeFile(rootNode, "brief.txt"), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());

    std::vector<std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(h.state.path() / "content"))
        contents.push_back(entry.path().filename());
    EXPECT_EQ(contents.size(), 2u) << ::testing::PrintToString(contents);
    EXPECT_EQ(h.read(h.node({"doc.txt"})), "doc.txt.tmp");
    const auto bytes = h.host->read(*stillOpen, 0, 100);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, "gone.txt");
    EXPECT_EQ(h.host->close(*stillOpen), 0);
}

TEST(HostThreads, ClosedFilesWaitForAPauseInTheClosesAroundThemAtMostTheBusyWait) {
    HostHarness h;
    ASSERT_TRUE(h.settle());
    h.extension.hold(CallKind::create);
    // Each call sent is answered at once, so that it frees its slot.
    const auto take = [&] {
        auto call = h.extension.takeHeld();
        if (!call) return std::string("nothing");
        call->run(std::nullopt);
        return call->description;
    };
    // A folder goes out at once: the look that sends it has also passed over the files.
    int folders = 0;
    const auto nextLook = [&] {
        EXPECT_EQ(h.host->makeFolder(rootNode, "look-" + std::to_string(++folders)).error(), 0);
        return take();
    };

    ASSERT_EQ(h.writeNew(rootNode, "a.txt", "a"), 0);
    h.clock.advance(150ms);
    ASSERT_EQ(h.writeNew(rootNode, "b.txt", "b"), 0);
    h.clock.advance(100ms);
    EXPECT_EQ(nextLook(), "create look-1") << "a.txt's delay is over, but b.txt was closed after it";
    h.clock.advance(100ms);
    EXPECT_EQ(take(), "create a.txt");
    EXPECT_EQ(take(), "create b.txt");

    // Closes that never pause (150 ms apart) hold a file back for the busy wait, no longer.
    ASSERT_EQ(h.writeNew(rootNode, "c.txt", "c"), 0);
    int closes = 0;
    const auto nextClose = [&] {
        h.clock.advance(150ms);
        ASSERT_EQ(h.writeNew(rootNode, "burst-" + std::to_string(closes++) + ".txt", "x"), 0);
    };
    while (closes < 66) nextClose();
    EXPECT_EQ(nextLook(), "create look-2") << "9.7 s after c.txt's delay";
    nextClose();
    h.clock.advance(150ms);
    EXPECT_EQ(take(), "create c.txt") << "10 s after its delay, 50 ms after the last close";

    h.extension.release(CallKind::create);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.backing.children(std::nullopt, 0, 200).items.size(), 72u);
}

TEST(HostThreads, WhileFilesAreBeingClosedTheWorkerSleepsUntilThePauseNotUntilEachFile) {
    // A look at the queue passes over every file waiting in it, under the host's lock: one look
    // per file closed would slow every call of a program closing thousands of them.
    HostHarness h;
    ASSERT_TRUE(h.settle());
    h.extension.hold(CallKind::create);
    const auto start = h.clock.now();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        ASSERT_EQ(h.writeNew(rootNode, name, "x"), 0);
        h.clock.advance(50ms);
    }
    // A folder makes the worker look now, before any file's delay is over.
    ASSERT_EQ(h.host->makeFolder(rootNode, "look").error(), 0);
    auto look = h.extension.takeHeld();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->description, "create look");
    look->run(std::nullopt);
    EXPECT_EQ(h.clock.waitForSleepers(1), start + 300ms) << "the end of c.txt's delay, not a.txt's";
    h.extension.release(CallKind::create);
    h.clock.advance(150ms);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.count("create"), 4);
}

TEST(HostThreads, SavesByRenameWhileEarlierWorkIsUnderWayKeepOneIdentity) {
    // The document's own creation, then its first save's upload, are still under way when the next
    // saves come: each answer passes on to the file that replaced it, and the last bytes go out
    // once, as a change of the same item.
    HostHarness h;
    ASSERT_TRUE(h.settle());
    h.extension.hold(CallKind::create);
    h.extension.hold(CallKind::modify);
    ASSERT_EQ(h.writeNew(rootNode, "doc.txt", "v1"), 0);
    h.clock.advance(2s);
    auto creation = h.extension.takeHeld();
    ASSERT_TRUE(creation);
    const auto save = [&](const std::string& bytes) {
        ASSERT_EQ(h.writeNew(rootNode, ".doc.txt.swp", bytes), 0);
        ASSERT_EQ(
            h.host->rename(rootNode, ".doc.txt.swp", rootNode, "doc.txt", RenameMode::replace), 0);
    };
    save("v2");
    save("v3");
    creation->run(std::nullopt);
    h.clock.advance(2s);
    auto upload = h.extension.takeHeld();
    ASSERT_TRUE(upload);
    save("v4");
    save("v5");
    h.extension.release(CallKind::modify);
    upload->run(std::nullopt);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());

    const auto items = h.backing.children(std::nullopt, 0, 100).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "doc.txt");
    EXPECT_EQ(h.backing.bytes(items[0].id), "v5");
    EXPECT_EQ(h.count("create"), 1);
    EXPECT_EQ(h.count("modify doc.txt contents"), 2);
    EXPECT_EQ(h.count("delete"), 0);
    EXPECT_EQ(h.read(h.node({"doc.txt"})), "v5");
}

TEST(HostThreads, ASaveByRenameNeverWaitsForTheRenamedFilesOwnUpload) {
    // The temporary file's creation, or its new bytes, are still with the service when the editor
    // renames it over the document: the rename is answered at once, and once the service answers,
    // the temporary file's item is deleted and the document keeps its identity.
    for (const CallKind held : {CallKind::create, CallKind::modify}) {
        SCOPED_TRACE(held == CallKind::create ? "creation" : "modification");
        HostHarness h;
        const BackingItem doc = h.backing.putFile(std::nullopt, "doc.txt", "old");
        ASSERT_TRUE(h.settle());
        if (held == CallKind::modify) {
            ASSERT_EQ(h.writeNew(rootNode, "doc.txt.tmp", "draft"), 0);
            h.clock.advance(2s);
            ASSERT_TRUE(h.settle());
            ASSERT_TRUE(h.backing.find(std::nullopt, "doc.txt.tmp"));
        }
        h.extension.hold(held);
        if (held == CallKind::create) {
            ASSERT_EQ(h.writeNew(rootNode, "doc.txt.tmp", "new"), 0);
        } else {
            const auto handle = h.host->open(h.node({"doc.txt.tmp"}), O_WRONLY | O_TRUNC);
            ASSERT_EQ(handle.error(), 0);
            ASSERT_EQ(h.host->write(*handle, "new", 0), 0);
            ASSERT_EQ(h.host->close(*handle), 0);
        }
        h.clock.advance(2s);
        auto upload = h.extension.takeHeld();
        ASSERT_TRUE(upload);

        auto renamed = std::async(std::launch::async, [&] {
            return h.host->rename(rootNode, "doc.txt.tmp", rootNode, "doc.txt",
                                  RenameMode::replace);
        });
        EXPECT_EQ(within(renamed), 0) << "the rename waited for the service";
        EXPECT_EQ(h.read(h.node({"doc.txt"})), "new");
        // Released first: the document's own modification may follow the answer at once.
        h.extension.release(held);
        upload->run(std::nullopt);
        h.clock.advance(2s);
        ASSERT_TRUE(h.settle());

        EXPECT_EQ(h.backing.bytes(doc.id), "new");
        const auto items = h.backing.children(std::nullopt, 0, 100).items;
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].id, doc.id);
        EXPECT_EQ(h.names(rootNode), std::vector<std::string>{"doc.txt"});
    }
}

TEST(HostThreads, ASaveByRenameOfAFileTheServiceHoldsDeletesOnlyThatFile) {
    HostHarness h;
    const BackingItem doc = h.backing.putFile(std::nullopt, "doc.txt", "old");
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.writeNew(rootNode, "draft.txt", "new"), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    const auto draft = h.backing.find(std::nullopt, "draft.txt");
    ASSERT_TRUE(draft);

    ASSERT_EQ(h.host->rename(rootNode, "draft.txt", rootNode, "doc.txt", RenameMode::replace), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.backing.bytes(doc.id), "new");
    EXPECT_FALSE(h.backing.item(doc.id).deleted);
    EXPECT_TRUE(h.backing.item(draft->id).deleted);
    EXPECT_EQ(h.names(rootNode), std::vector<std::string>{"doc.txt"});
}

TEST(HostThreads, AFileStillArrivingIsReadAsItsBytesComeAndFailsOnlyWithItsFetch) {
    HostHarness h(0s);
    h.backing.putFile(std::nullopt, "whole.bin", "0123456789");
    h.backing.putFile(std::nullopt, "broken.bin", "abcdefghij");
    ASSERT_TRUE(h.settle());
    h.extension.streamFetches(4);
    const struct {
        const char* name;
        std::optional<Error> rest;
        std::string first;
        std::string later;
        int laterError;
    } cases[] = {
        {"whole.bin", std::nullopt, "0123", "456789", 0},
        {"broken.bin", Error::fileProvider(ErrorCode::serverUnreachable), "abcd", "", EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = h.host->open(h.node({c.name}), O_RDONLY);
        ASSERT_EQ(opened.error(), 0);
        const FileHandle handle = *opened;
        // The first bytes are there while the rest is still held.
        const auto bytes = h.host->read(handle, 0, 4);
        ASSERT_EQ(bytes.error(), 0);
        EXPECT_EQ(*bytes, c.first);
        auto later = std::async(std::launch::async, [&] {
            const auto rest = h.host->read(handle, 4, 100);
            return std::make_pair(rest.error(), rest.ok() ? *rest : std::string());
        });
        EXPECT_EQ(later.wait_for(0s), std::future_status::timeout);
        auto rest = h.extension.takeHeld();
        ASSERT_TRUE(rest);
        rest->run(c.rest);
        const auto answer = within(later);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, c.laterError);
        EXPECT_EQ(answer->second, c.later);
        ASSERT_EQ(h.host->close(handle), 0);
    }
    h.extension.streamFetches(std::nullopt);
    EXPECT_EQ(h.read(h.node({"whole.bin"})), "0123456789");
    EXPECT_EQ(h.read(h.node({"broken.bin"})), "abcdefghij");
    EXPECT_EQ(h.count("fetch"), 3) << "the whole file is kept; the broken one is fetched again";
}

TEST(HostThreads, TheReplicaKeepsTheModeAndDateAProgramSetsAndSendsThem) {
    HostHarness h;
    ASSERT_TRUE(h.settle());
    NodeId made = 0;
    ASSERT_EQ(h.writeNew(rootNode, "run.sh", "#!/bin/sh\n", &made), 0);
    // 2001-09-09, as rsync -a or touch -d would set it.
    const std::int64_t date = 1'000'000'000'000'000'000;
    const auto changed = h.host->setAttributes(
        made, AttributeChange{.size = std::nullopt, .modified = date, .permissions = 0750});
    ASSERT_EQ(changed.error(), 0);
    EXPECT_EQ(changed->permissions, 0750u);
    EXPECT_EQ(changed->modified, date);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    // The creation carries both, in its template and on the contents file it hands over.
    const auto creation = h.extension.asked().back();
    EXPECT_EQ(creation.item->contentModificationDate(),
              Date::fromMicrosecondsSince1970(date / 1000));
    EXPECT_TRUE(creation.item->fileSystemFlags().contains(FileSystemFlags::userExecutable));
    ASSERT_TRUE(creation.contents);
    EXPECT_EQ(creation.contents->st_mtim.tv_sec, date / 1'000'000'000);
    EXPECT_EQ(creation.contents->st_mode & 0777, 0750u);

    // A later touch and chmod are changes of their own, kept over a restart of the host.
    ASSERT_EQ(h.host
                  ->setAttributes(made, AttributeChange{.size = std::nullopt,
                                                        .modified = date + 1'000'000'000,
                                                        .permissions = 0600})
                  .error(),
              0);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.extension.calls().back(), "modify run.sh date flags");
    EXPECT_FALSE(h.extension.asked().back().item->fileSystemFlags().contains(
        FileSystemFlags::userExecutable));
    h.restart();
    ASSERT_TRUE(h.settle());
    const auto out = h.host->attributes(made);
    ASSERT_EQ(out.error(), 0);
    EXPECT_EQ(out->permissions, 0600u);
    EXPECT_EQ(out->modified, date + 1'000'000'000);
}

std::string sha256Of(std::string_view bytes) {
    Digest digest = Digest::sha256();
    digest.update(bytes);
    return digest.hex();
}

TEST(HostThreads, AFileWrittenInOrderFromItsStartIsHandedOverWithItsDigest) {
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    const auto writeAll = [](HostHarness& h, FileHandle handle,
                             std::vector<std::pair<std::int64_t, std::string>> writes) {
        for (const auto& [offset, bytes] : writes)
            if (const int error = h.host->write(handle, bytes, offset); error != 0) return error;
        return h.host->close(handle);
    };
    const auto fresh = [&](std::vector<std::pair<std::int64_t, std::string>> writes) {
        return [=](HostHarness& h, NodeId& made) {
            const auto created = h.host->createFile(rootNode, "f", 0644);
            if (!created.ok()) return created.error();
            made = created->attributes.node;
            return writeAll(h, created->handle, writes);
        };
    };
    // The file holds "abcd" and is known to the service; then it is written again.
    const auto existing = [&](int flags, std::vector<std::pair<std::int64_t, std::string>> writes) {
        return [=](HostHarness& h, NodeId& made) {
            if (const int error = h.writeNew(rootNode, "f", "abcd", &made); error != 0)
                return error;
            h.clock.advance(2s);
            if (!h.settle()) return ETIMEDOUT;
            const auto handle = h.host->open(made, flags);
            if (!handle.ok()) return handle.error();
            return writeAll(h, *handle, writes);
        };
    };
    std::vector<std::pair<std::int64_t, std::string>> inBlocks;
    for (std::size_t at = 0; at < large.size(); at += 256 << 10)
        inBlocks.emplace_back(at, large.substr(at, 256 << 10));
    const struct {
        const char* name;
        std::function<int(HostHarness&, NodeId&)> write;
        std::string bytes;
        bool digest;
    } cases[] = {
        {"in order", fresh({{0, "ab"}, {2, "cd"}}), "abcd", true},
        {"in order, megabytes", fresh(inBlocks), large, true},
        {"out of order", fresh({{2, "cd"}, {0, "ab"}}), "abcd", false},
        {"past the end", fresh({{0, "ab"}, {3, "d"}}), std::string("ab\0d", 4), false},
        {"written over in place", existing(O_RDWR, {{0, "xy"}}), "xycd", false},
        {"written anew after truncation", existing(O_RDWR | O_TRUNC, {{0, "xyz"}}), "xyz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing goes out while the test writes: the clock stands still.
        HostHarness h;
        ASSERT_TRUE(h.settle());
        NodeId made = 0;
        ASSERT_EQ(c.write(h, made), 0);
        h.clock.advance(2s);
        ASSERT_TRUE(h.settle());
        const auto handle = h.host->open(made, O_RDONLY);
        ASSERT_TRUE(handle.ok());
        const auto bytes = h.host->read(*handle, 0, c.bytes.size() + 1);
        h.host->close(*handle);
        ASSERT_TRUE(bytes.ok());
        EXPECT_TRUE(*bytes == c.bytes);
        const auto asked = h.extension.asked().back();
        ASSERT_TRUE(asked.contents);
        EXPECT_EQ(asked.contentsSHA256,
                  c.digest ? std::optional(sha256Of(c.bytes)) : std::nullopt);
    }

    // Cut after its writes and made as long again, a file has no digest to give.
    HostHarness h;
    ASSERT_TRUE(h.settle());
    const auto created = h.host->createFile(rootNode, "cut", 0644);
    ASSERT_TRUE(created.ok());
    ASSERT_EQ(h.host->write(created->handle, "abcd", 0), 0);
    for (const std::int64_t size : {2, 4}) {
        ASSERT_TRUE(h.host
                        ->setAttributes(created->attributes.node,
                                        AttributeChange{.size = size, .modified = std::nullopt,
                                                        .permissions = std::nullopt})
                        .ok());
    }
    ASSERT_EQ(h.host->close(created->handle), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.extension.asked().back().contentsSHA256, std::nullopt);

    // A digest whose upload failed is not offered again: the retry reads the file itself.
    h.extension.failNext(CallKind::create, Error::fileProvider(ErrorCode::serverUnreachable));
    ASSERT_EQ(h.writeNew(rootNode, "again", "abcd"), 0);
    h.clock.advance(2s);
    ASSERT_TRUE(h.extension.waitForCalls("create again", 1));
    ASSERT_TRUE(h.quiet());
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    const auto asked = h.extension.asked();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[asked.size() - 2].contentsSHA256, sha256Of("abcd"));
    EXPECT_EQ(asked.back().contentsSHA256, std::nullopt);
}

TEST(HostThreads, AnswersApplyBack) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.names(rootNode).empty());
    // Another device made a.txt; this host has not heard of it yet.
    h.backing.putFile(std::nullopt, "a.txt", "theirs");
    ASSERT_EQ(h.writeNew(rootNode, "a.txt", "mine"), 0);
    ASSERT_TRUE(h.settle());

    // The service kept this file under another name, which the mount now shows.
    EXPECT_EQ(h.node({"a.txt"}), 0u);
    ASSERT_NE(h.node({"a 2.txt"}), 0u);
    EXPECT_EQ(h.read(h.node({"a 2.txt"})), "mine");

    h.host->signal();
    ASSERT_TRUE(h.settle());
    ASSERT_NE(h.node({"a.txt"}), 0u);
    EXPECT_EQ(h.read(h.node({"a.txt"})), "theirs");
}

TEST(HostThreads, FolderTakenOverMergesWithTheOneTheReplicaHolds) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.names(rootNode).empty());
    const BackingItem theirs = h.backing.putFolder(std::nullopt, "shared");
    const auto mine = h.host->makeFolder(rootNode, "shared");
    ASSERT_EQ(mine.error(), 0);
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.writeNew(mine->node, "n.txt", "n"), 0);
    ASSERT_TRUE(h.settle());

    EXPECT_EQ(h.node({"shared"}), mine->node);
    EXPECT_TRUE(h.backing.find(theirs.id, "n.txt"));
}

TEST(HostThreads, LocalBytesSurviveARemoteChangeAndMeetTheConflictRoad) {
    HostHarness h(0s);
    const BackingItem note = h.backing.putFile(std::nullopt, "n.txt", "v1");
    ASSERT_TRUE(h.settle());
    const NodeId node = h.node({"n.txt"});
    ASSERT_EQ(h.read(node), "v1");

    h.extension.failNext(CallKind::modify, Error::fileProvider(ErrorCode::notAuthenticated));
    ASSERT_EQ(h.overwrite(node, "local"), 0);
    ASSERT_TRUE(h.settle());
    h.backing.replace(note.id, "remote");
    h.extension.hold(CallKind::modify);
    h.host->signal();
    auto upload = h.extension.takeHeld();
    ASSERT_TRUE(upload);
    // The remote change has been read, but the local bytes stay until their upload is answered.
    EXPECT_EQ(h.read(node), "local");

    h.extension.release(CallKind::modify);
    upload->run(std::nullopt);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.read(node), "remote");
    h.host->signal();
    ASSERT_TRUE(h.settle());
    const NodeId copy = h.node({"n (conflict on Test).txt"});
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(h.read(copy), "local");
}

TEST(HostThreads, WritesDuringAnUploadNeverReachTheBytesItReads) {
    // A writer that opens while the upload runs gets a copy of its own; one that stays open across
    // the upload goes on writing into the file, and the upload reads a copy.
    enum class Writer { opensDuringTheUpload, staysOpenAcrossIt };
    for (const Writer writer : {Writer::opensDuringTheUpload, Writer::staysOpenAcrossIt}) {
        SCOPED_TRACE(static_cast<int>(writer));
        HostHarness h;
        const BackingItem file = h.backing.putFile(std::nullopt, "u.txt", "v1");
        ASSERT_TRUE(h.settle());
        const NodeId node = h.node({"u.txt"});
        ASSERT_EQ(h.read(node), "v1");

        h.extension.hold(CallKind::modify);
        FileHandle open = 0;
        if (writer == Writer::staysOpenAcrossIt) {
            const auto opened = h.host->open(node, O_RDWR);
            ASSERT_EQ(opened.error(), 0);
            open = *opened;
            ASSERT_EQ(h.host->write(open, "first", 0), 0);
        } else {
            ASSERT_EQ(h.overwrite(node, "first"), 0);
        }
        // Left alone for the settle delay: sent, open writer or not.
        h.clock.advance(2s);
        auto upload = h.extension.takeHeld();
        ASSERT_TRUE(upload);
        ASSERT_EQ(writer == Writer::staysOpenAcrossIt ? h.host->write(open, "second", 0)
                                                      : h.overwrite(node, "second"),
                  0);
        // The upload reads the file as it was when it was sent.
        upload->run(std::nullopt);
        EXPECT_EQ(h.backing.bytes(file.id), "first");
        if (writer == Writer::staysOpenAcrossIt) {
            ASSERT_EQ(h.host->close(open), 0);
        }
        // The later bytes follow in the next upload.
        h.clock.advance(2s);
        auto next = h.extension.takeHeld();
        ASSERT_TRUE(next);
        h.extension.release(CallKind::modify);
        next->run(std::nullopt);
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.backing.bytes(file.id), "second");
        EXPECT_EQ(h.read(node), "second");
        EXPECT_EQ(h.count("modify u.txt"), 2);
    }
}

TEST(HostThreads, ARemoteDeletionOfADirtyFileMakesItAnew) {
    HostHarness h(0s);
    ASSERT_EQ(h.writeNew(rootNode, "keep.txt", "first"), 0);
    ASSERT_TRUE(h.settle());
    const auto made = h.backing.find(std::nullopt, "keep.txt");
    ASSERT_TRUE(made);

    h.extension.failNext(CallKind::modify, Error::fileProvider(ErrorCode::notAuthenticated));
    ASSERT_EQ(h.overwrite(h.node({"keep.txt"}), "second"), 0);
    ASSERT_TRUE(h.settle());
    h.backing.remove(made->id);
    h.host->signal();
    ASSERT_TRUE(h.settle());

    const auto again = h.backing.find(std::nullopt, "keep.txt");
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, made->id);
    EXPECT_EQ(h.backing.bytes(again->id), "second");
}

TEST(HostThreads, OutOfReachRetriesWithGrowingPausesOtherFailuresWaitForASignal) {
    HostHarness h;
    ASSERT_TRUE(h.settle());
    h.extension.failNext(CallKind::create, Error::fileProvider(ErrorCode::serverUnreachable), 2);
    ASSERT_EQ(h.host->makeFolder(rootNode, "r").error(), 0);
    ASSERT_TRUE(h.extension.waitForCalls("create r", 1));
    ASSERT_TRUE(h.quiet());
    h.clock.advance(1s);
    ASSERT_TRUE(h.extension.waitForCalls("create r", 2));
    ASSERT_TRUE(h.quiet());
    // The second pause is 2 s.
    h.clock.advance(1s);
    EXPECT_EQ(h.count("create r"), 2);
    h.clock.advance(1s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.count("create r"), 3);
    EXPECT_TRUE(h.backing.find(std::nullopt, "r"));

    h.extension.failNext(CallKind::create, Error::fileProvider(ErrorCode::insufficientQuota));
    ASSERT_EQ(h.host->makeFolder(rootNode, "q").error(), 0);
    ASSERT_TRUE(h.settle());
    h.clock.advance(600s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.count("create q"), 1);
    h.host->signal();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.count("create q"), 2);
    EXPECT_TRUE(h.backing.find(std::nullopt, "q"));
}

TEST(HostThreads, ARetriedCreationSaysItMayAlreadyExist) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    h.extension.failNext(CallKind::create, Error::fileProvider(ErrorCode::serverUnreachable));
    ASSERT_EQ(h.host->makeFolder(rootNode, "again").error(), 0);
    ASSERT_TRUE(h.extension.waitForCalls("create again", 1));
    ASSERT_TRUE(h.quiet());
    h.clock.advance(1s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.extension.creationOptions(), (std::vector<bool>{false, true}));
}

TEST(HostThreads, FsyncMakesTheBytesDurableHereAndNeverWaitsForTheUpload) {
    HostHarness h;
    ASSERT_TRUE(h.settle());
    h.extension.hold(CallKind::create);
    const auto created = h.host->createFile(rootNode, "f.txt", 0644);
    ASSERT_EQ(created.error(), 0);
    const NodeId made = created->attributes.node;
    const FileHandle handle = created->handle;
    ASSERT_EQ(h.host->write(handle, "synced", 0), 0);
    auto fsync = std::async(std::launch::async, [&] { return h.host->synchronize(made); });
    EXPECT_EQ(within(fsync), 0);
    ASSERT_EQ(h.host->close(handle), 0);
    EXPECT_EQ(h.count("create"), 0) << "nothing was sent, let alone answered";

    // The upload goes out after the settle delay and may take as long as it likes.
    h.clock.advance(2s);
    auto creation = h.extension.takeHeld();
    ASSERT_TRUE(creation);
    auto again = std::async(std::launch::async, [&] { return h.host->synchronize(made); });
    EXPECT_EQ(within(again), 0);
    h.extension.release(CallKind::create);
    creation->run(std::nullopt);
    ASSERT_TRUE(h.settle());
    const auto stored = h.backing.find(std::nullopt, "f.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(h.backing.bytes(stored->id), "synced");
}

// The replica as a crash would leave it now: the state folder as the disk holds it (the database
// and its log, without the shared index a running host keeps), opened and reconciled as at start.
std::optional<Node> afterCrash(const std::filesystem::path& state,
                               const std::filesystem::path& copy, NodeId id) {
    namespace fs = std::filesystem;
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(state)) {
        if (entry.path().filename().string().ends_with("-shm")) continue;
        fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
    }
    Replica replica(copy, ItemIdentifier::rootContainer().rawValue());
    replica.reconcileContent();
    const Node* node = replica.find(id);
    return node ? std::optional(*node) : std::nullopt;
}

TEST(HostThreads, TheReplicasLogGoesIntoTheDatabaseWhileTheHostRuns) {
    ::tidora::testing::TempDir state;
    Replica replica(state.path(), ItemIdentifier::rootContainer().rawValue());
    // SQLite's files say it: the log's header counts the times it started again over pages all in
    // the database, and the shared index how many of its pages are in the database now.
    const auto word = [&](const char* file, std::streamoff at, bool bigEndian) {
        std::ifstream in(state.path() / file, std::ios::binary);
        in.seekg(at);
        unsigned char bytes[4] = {};
        in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        std::uint32_t value = 0;
        if (bigEndian) {
            for (const unsigned char byte : bytes) value = value << 8 | byte;
        } else {
            std::memcpy(&value, bytes, sizeof value);
        }
        return value;
    };
    const auto checkpointed = [&] {
        return word("replica.sqlite-wal", 12, true) > 0 || word("replica.sqlite-shm", 96, false) > 0;
    };
    ASSERT_FALSE(checkpointed());
    Node root = *replica.find(rootNode);
    // A checkpoint starts after a thousand pages; far more commits than it needs to end follow.
    int commit = 0;
    while (++commit <= 100'000 && !checkpointed()) {
        root.size = commit;
        replica.update(root);
    }
    EXPECT_TRUE(checkpointed());
}

TEST(HostThreads, AFileBeingWrittenIsRecordedAtFsyncAndAfterItsCloseAndACrashKeepsItsBytes) {
    HostHarness h;
    ::tidora::testing::TempDir crashes;
    ASSERT_TRUE(h.settle());
    // Its folder is not on the extension's side yet: the file cannot go out.
    h.extension.hold(CallKind::create);
    const auto folder = h.host->makeFolder(rootNode, "d");
    ASSERT_EQ(folder.error(), 0);
    auto folderCreated = h.extension.takeHeld();
    ASSERT_TRUE(folderCreated);
    const auto created = h.host->createFile(folder->node, "f.txt", 0644);
    ASSERT_EQ(created.error(), 0);
    const NodeId made = created->attributes.node;
    ASSERT_EQ(h.host->write(created->handle, "written ", 0), 0);
    ASSERT_EQ(h.host->write(created->handle, "in parts", 8), 0);

    // Between writes the record may lag; the bytes and their size never do.
    const auto crashed = afterCrash(h.state.path(), crashes.path() / "1", made);
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->size, 16);
    EXPECT_TRUE(crashed->hasDirtyBytes());

    const auto recorded = [&](const char* crash) {
        const auto now = h.host->attributes(made);
        const auto stored = afterCrash(h.state.path(), crashes.path() / crash, made);
        return now.ok() && stored && stored->size == now->size && stored->modified == now->modified;
    };
    // As the mount asks it: through the program's own handle.
    ASSERT_EQ(h.host->synchronize(made, false, created->handle), 0);
    EXPECT_TRUE(recorded("2")) << "a full fsync keeps the size and the time";
    ASSERT_EQ(h.host->write(created->handle, "!", 16), 0);
    ASSERT_EQ(h.host->close(created->handle), 0);
    // The worker's look that sends another file closed meanwhile has recorded this one too.
    ASSERT_EQ(h.writeNew(rootNode, "g.txt", "other"), 0);
    h.clock.advance(200ms);
    auto other = h.extension.takeHeld();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->description, "create g.txt");
    EXPECT_TRUE(recorded("3")) << "the worker's next look after the last close keeps them";

    h.extension.release(CallKind::create);
    folderCreated->run(std::nullopt);
    other->run(std::nullopt);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.read(made), "written in parts!");
}

TEST(HostThreads, AClosedFileGoesOutAtOnceAndAnOpenOneOnceItsWritesSettle) {
    HostHarness h;
    ASSERT_TRUE(h.settle());
    h.extension.hold(CallKind::create);
    const auto open = h.host->createFile(rootNode, "open.bin", 0644);
    ASSERT_EQ(open.error(), 0);
    const FileHandle writer = open->handle;
    ASSERT_EQ(h.host->write(writer, "part one", 0), 0);
    ASSERT_EQ(h.writeNew(rootNode, "closed.bin", "whole"), 0);

    // Far short of the settle delay: the closed file goes, the open one (first in the queue,
    // so it would have gone first) keeps gathering its writes.
    h.clock.advance(200ms);
    auto closed = h.extension.takeHeld();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->description, "create closed.bin");
    ASSERT_EQ(h.host->write(writer, " and two", 8), 0);
    h.clock.advance(1900ms);
    EXPECT_EQ(h.position("create open.bin"), -1);

    // Once its writer closes, it goes after the same moment, once, with every write.
    ASSERT_EQ(h.host->close(writer), 0);
    h.clock.advance(200ms);
    auto opened = h.extension.takeHeld();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->description, "create open.bin");
    h.extension.release(CallKind::create);
    closed->run(std::nullopt);
    opened->run(std::nullopt);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.count("create open.bin"), 1);
    const auto stored = h.backing.find(std::nullopt, "open.bin");
    ASSERT_TRUE(stored);
    EXPECT_EQ(h.backing.bytes(stored->id), "part one and two");
}

TEST(HostThreads, SecondAnswersAreDroppedAsFaults) {
    HostHarness h(0s);
    h.extension.answerTwice(true);
    ASSERT_TRUE(h.settle());
    const auto folder = h.host->makeFolder(rootNode, "d");
    ASSERT_EQ(folder.error(), 0);
    ASSERT_EQ(h.writeNew(folder->node, "e.txt", "e"), 0);
    ASSERT_TRUE(h.settle());

    const auto d = h.backing.find(std::nullopt, "d");
    ASSERT_TRUE(d);
    EXPECT_EQ(h.backing.children(d->id, 0, 100).items.size(), 1u);
    const auto log = h.log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("fault") != std::string::npos && line.find("again") != std::string::npos;
    }));
    EXPECT_EQ(h.read(h.node({"d", "e.txt"})), "e");
}

TEST(HostThreads, CallsWithoutProgressAreGivenUpAfter120Seconds) {
    HostHarness h;
    h.backing.putFolder(std::nullopt, "slow");
    ASSERT_TRUE(h.settle());
    const NodeId slow = h.node({"slow"});

    h.extension.hold(CallKind::list);
    auto listing = std::async(std::launch::async, [&] { return h.host->list(slow).error(); });
    auto held = h.extension.takeHeld();
    ASSERT_TRUE(held);
    h.clock.advance(119s);
    EXPECT_EQ(listing.wait_for(0s), std::future_status::timeout);
    h.clock.advance(2s);
    EXPECT_EQ(within(listing), EIO);
    // The late answer is dropped.
    held->run(std::nullopt);
    h.extension.release(CallKind::list);

    h.extension.hold(CallKind::create);
    ASSERT_EQ(h.writeNew(rootNode, "late.txt", "x"), 0);
    h.clock.advance(2s);
    auto creation = h.extension.takeHeld();
    ASSERT_TRUE(creation);
    h.clock.advance(121s);
    ASSERT_TRUE(h.quiet());
    h.extension.release(CallKind::create);
    creation->run(std::nullopt);
    // Given up counts as out of reach: it is sent again after a pause.
    h.clock.advance(1s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.count("create late.txt"), 2);
}

// Each page is applied while the next one is asked for; the listing ends only with the last.
TEST(HostThreads, AListingAnsweredPageByPageFromAnotherThreadEndsWithTheWholeFolder) {
    HostHarness h(0s);
    const BackingItem folder = h.backing.putFolder(std::nullopt, "folder");
    std::string dropped;
    for (const char* name : {"a", "b", "c", "d", "e", "same", "same"}) {
        const BackingItem item = h.backing.putFile(folder.id, name, name);
        if (std::string(name) == "c") dropped = item.id;
    }
    h.extension.setPageSize(2);
    ASSERT_TRUE(h.settle());
    const NodeId node = h.node({"folder"});

    // Pages of two, answered by this thread: a b | c d | e same | same.
    const auto listAnsweringEachPage = [&] {
        h.extension.hold(CallKind::list);
        auto listing = std::async(std::launch::async, [&] { return h.host->list(node).error(); });
        for (int page = 0; page < 4; ++page) {
            auto held = h.extension.takeHeld();
            ASSERT_TRUE(held) << "page " << page;
            EXPECT_EQ(listing.wait_for(0s), std::future_status::timeout) << "page " << page;
            held->run(std::nullopt);
        }
        h.extension.release(CallKind::list);
        EXPECT_EQ(within(listing), 0);
    };
    listAnsweringEachPage();
    // The second "same" (on the last page) stays hidden behind the first.
    EXPECT_EQ(h.names(node), (std::vector<std::string>{"a", "b", "c", "d", "e", "same"}));

    // Listed again after the service forgot its changes: what no page holds any more is gone.
    h.backing.remove(dropped);
    h.backing.putFile(folder.id, "zz", "z");
    h.backing.forgetChangesBefore(h.backing.cursor());
    h.host->signal();
    ASSERT_TRUE(h.settle());
    listAnsweringEachPage();
    EXPECT_EQ(h.names(node), (std::vector<std::string>{"a", "b", "d", "e", "same", "zz"}));
}

TEST(HostThreads, AFailedListingGivesTheErrnoOfItsError) {
    HostHarness h(0s);
    h.backing.putFolder(std::nullopt, "gone");
    h.backing.putFolder(std::nullopt, "locked");
    ASSERT_TRUE(h.settle());
    const NodeId gone = h.node({"gone"});
    const NodeId locked = h.node({"locked"});
    const struct {
        NodeId folder;
        ErrorCode error;
        int expected;
    } cases[] = {{locked, ErrorCode::notAuthenticated, EACCES},
                 {gone, ErrorCode::noSuchItem, ENOENT},
                 {locked, ErrorCode::serverUnreachable, EIO}};
    for (const auto& c : cases) {
        h.extension.failNext(CallKind::list, Error::fileProvider(c.error));
        EXPECT_EQ(h.host->list(c.folder).error(), c.expected) << static_cast<int>(c.error);
    }
}

TEST(HostThreads, TheControlSocketJoinsFinishedConnectionsAsNewOnesCome) {
    HostHarness h(0s);
    const auto socket = h.state.path() / "control";
    ControlSocket control(*h.host, socket, nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ControlSocket::send(socket, "ping", 20s), "unknown");
    // Each connection was done before the next came: only the last one's thread is left.
    EXPECT_EQ(control.connectionThreads(), 1u);
    EXPECT_EQ(ControlSocket::send(socket, "signal", 20s), "ok");
    EXPECT_EQ(control.connectionThreads(), 1u);
}

TEST(HostThreads, AnExpiredAnchorForgetsTheListings) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.names(rootNode).empty());
    h.backing.putFile(std::nullopt, "new.txt", "n");
    h.backing.forgetChangesBefore(h.backing.cursor());
    h.host->signal();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.names(rootNode), std::vector<std::string>{"new.txt"});
    EXPECT_GE(h.count("anchor"), 2);
}

TEST(HostThreads, NamesTheMountCannotShowStayHidden) {
    HostHarness h(0s);
    for (const char* name : {"", ".", "..", "a/b", "fine"})
        h.backing.putFile(std::nullopt, name, "x");
    const BackingItem holder = h.backing.putFolder(std::nullopt, "holder");
    h.backing.putFile(holder.id, "..", "unseen");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.names(rootNode), (std::vector<std::string>{"fine", "holder"}));
    // A folder holding only what cannot be shown is not empty: nothing is deleted unseen.
    EXPECT_TRUE(h.names(h.node({"holder"})).empty());
    EXPECT_EQ(h.host->removeFolder(rootNode, "holder"), ENOTEMPTY);
}

TEST(HostThreads, LocalNamesThatCannotTravelAreRefused) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.host->createFile(rootNode, "bad\xff", 0644).error(), EILSEQ);
    EXPECT_EQ(h.host->makeFolder(rootNode, ".Trash-0").error(), EPERM);
    const auto sub = h.host->makeFolder(rootNode, "sub");
    ASSERT_EQ(sub.error(), 0);
    EXPECT_EQ(h.host->makeFolder(sub->node, ".Trash").error(), 0);
    EXPECT_EQ(DomainHost::link(), EPERM);
}

TEST(HostThreads, LocalOnlyItemsStayInTheReplica) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.writeNew(rootNode, ".DS_Store", "local"), 0);
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.backing.find(std::nullopt, ".DS_Store"));
    EXPECT_EQ(h.read(h.node({".DS_Store"})), "local");
}

TEST(HostThreads, ChangesSurviveARestartOfTheHost) {
    HostHarness h(0s);
    ASSERT_TRUE(h.settle());
    h.extension.failNext(CallKind::create, Error::fileProvider(ErrorCode::notAuthenticated));
    ASSERT_EQ(h.writeNew(rootNode, "later.txt", "kept"), 0);
    ASSERT_TRUE(h.settle());
    h.restart();
    ASSERT_TRUE(h.settle());
    const auto stored = h.backing.find(std::nullopt, "later.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(h.backing.bytes(stored->id), "kept");
}

}  // namespace
}  // namespace tidora::FileProvider::testing
