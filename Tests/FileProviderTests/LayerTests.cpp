// The layer's values: the errno each error becomes, content types, progress, and the call book
// that guards every completion handler.

#include <gtest/gtest.h>

#include <cerrno>

#include "FileProvider/ContentType.h"
#include "FileProvider/Error.h"
#include "FileProvider/Host/CallBook.h"
#include "FileProvider/ItemProperties.h"
#include "FileProvider/Progress.h"
#include "Support/ManualTimerClock.h"

namespace tidora::FileProvider {
namespace {

using namespace std::chrono_literals;

// Each case feeds one Error through errnoFor: File Provider codes map to their own errno, codes
// with no closer match (server unreachable, expired sync anchor) and any unknown domain fall back
// to EIO, and a POSIX error keeps its own number.
TEST(Error, EachErrorBecomesTheErrnoOfItsKind) {
    const struct {
        Error error;
        int expected;
    } cases[] = {
        {Error::fileProvider(ErrorCode::noSuchItem), ENOENT},
        {Error::fileProvider(ErrorCode::filenameCollision), EEXIST},
        {Error::fileProvider(ErrorCode::directoryNotEmpty), ENOTEMPTY},
        {Error::fileProvider(ErrorCode::insufficientQuota), EDQUOT},
        {Error::fileProvider(ErrorCode::notAuthenticated), EACCES},
        {Error::cocoa(CocoaErrorCode::featureUnsupported, "Links are not stored in tdDrive"),
         EPERM},
        {Error::fileProvider(ErrorCode::serverUnreachable), EIO},
        {Error::fileProvider(ErrorCode::syncAnchorExpired), EIO},
        {Error::cocoa(CocoaErrorCode::fileWriteUnknown, "Storage answered HTTP 500"), EIO},
        {Error::posix(ENOSPC), ENOSPC},
        {Error("SomeOtherDomain", 7, "odd"), EIO},
    };
    for (const auto& c : cases) {
        // Puts the error's text in any failure message, so a failing case can be told apart from
        // the others.
        SCOPED_TRACE(c.error.what());
        EXPECT_EQ(errnoFor(c.error), c.expected);
    }
}

// Pins the raw numbers of the codes and flag sets, so errors and capabilities compared by value
// match what the drive reports.
TEST(Error, TheFileProviderCodesAndBitsAreTheOnesTheDriveReports) {
    EXPECT_EQ(static_cast<int>(ErrorCode::notAuthenticated), -1000);
    EXPECT_EQ(static_cast<int>(ErrorCode::syncAnchorExpired), -1002);
    EXPECT_EQ(static_cast<int>(ErrorCode::noSuchItem), -1005);
    EXPECT_EQ(static_cast<int>(ErrorCode::directoryNotEmpty), -1007);
    EXPECT_EQ(static_cast<int>(ErrorCode::excludedFromSync), -2010);
    const ItemCapabilities all = ItemCapabilities::allowsReading | ItemCapabilities::allowsWriting |
                                 ItemCapabilities::allowsReparenting |
                                 ItemCapabilities::allowsRenaming |
                                 ItemCapabilities::allowsDeleting;
    EXPECT_EQ(all.rawValue, 47u);
    EXPECT_EQ((FileSystemFlags::userReadable | FileSystemFlags::userWritable).rawValue, 6u);
    // allowsAddingSubItems is not one of the five flags combined above, yet contains() finds it,
    // so its bits lie inside that union; allowsTrashing's do not.
    EXPECT_TRUE(all.contains(ItemCapabilities::allowsAddingSubItems));
    EXPECT_FALSE(all.contains(ItemCapabilities::allowsTrashing));
}

TEST(ContentType, TypesConformToTheirParents) {
    EXPECT_TRUE(ContentType::folder().conforms(ContentType::directory()));
    EXPECT_FALSE(ContentType::package().conforms(ContentType::folder()));
    EXPECT_FALSE(ContentType::symbolicLink().conforms(ContentType::data()));
    EXPECT_TRUE(ContentType::aliasFile().conforms(ContentType::data()));
    // The extension is looked up without regard to case, and the result must conform to the given
    // parent.
    const auto text = ContentType::fromFilenameExtension("TXT", ContentType::data());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->conforms(ContentType::plainText()));
    // An unknown extension gives nothing rather than falling back to the parent type.
    EXPECT_FALSE(ContentType::fromFilenameExtension("unknown-ext", ContentType::data()));
    // A known extension whose type does not conform to the required parent also gives nothing.
    EXPECT_FALSE(ContentType::fromFilenameExtension("txt", ContentType::folder()));
}

TEST(Progress, CancellingRunsTheHandlerOnce) {
    Progress progress(100);
    int runs = 0;
    progress.setCancellationHandler([&] { ++runs; });
    // The second cancel finds the progress already cancelled and does not run the handler again.
    progress.cancel();
    progress.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(progress.isCancelled());
    // A handler set after cancellation runs at once, so a late subscriber still hears about it.
    progress.setCancellationHandler([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

// Fixture: the manual clock moves only when a test advances it, so deadlines are exact, and the
// logger appends each line CallBook writes to `lines` for the test to read.
struct Book {
    tidora::testing::ManualTimerClock clock;
    std::vector<std::string> lines;
    Logger logger{"com.tidora", "fileprovider",
                  [this](std::string_view line) { lines.emplace_back(line); }};
    CallBook book{clock, logger};
};

TEST(CallBook, OnlyTheFirstCompletionCounts) {
    Book b;
    int givenUp = 0;
    const auto call = b.book.open("the creation of a", [&] { ++givenUp; });
    EXPECT_TRUE(call->complete());
    // A second completion is refused and logged once as a fault naming the call.
    EXPECT_FALSE(call->complete());
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_NE(b.lines[0].find("fault"), std::string::npos);
    EXPECT_NE(b.lines[0].find("the creation of a"), std::string::npos);
    // Well past any patience, expire finds nothing to give up: a completed call is no longer
    // tracked.
    b.clock.advance(200s);
    b.book.expire();
    EXPECT_EQ(givenUp, 0);
}

TEST(CallBook, ACallWithoutProgressIsGivenUpAfterItsPatience) {
    Book b;
    int givenUp = 0;
    const auto progress = Progress::withTotalUnitCount(100);
    bool cancelled = false;
    progress->setCancellationHandler([&] { cancelled = true; });
    // The call watches this progress, and a change in its completed count resets the call's 120 s
    // patience.
    const auto call = b.book.open("an upload", [&] { ++givenUp; });
    call->setProgress(progress);

    b.clock.advance(100s);
    progress->setCompletedUnitCount(10);
    b.clock.advance(20s);
    // It moved at 100 s: the 120 s run from there, not from this look.
    EXPECT_EQ(b.book.expire(), b.clock.now() + 100s);
    EXPECT_EQ(givenUp, 0);
    // 219 s: the deadline at 220 s (100 s when it moved plus 120 s) has not come.
    b.clock.advance(99s);
    b.book.expire();
    EXPECT_EQ(givenUp, 0);
    b.clock.advance(1s);
    // 220 s: the call is given up, its handler runs and its progress is cancelled; with no call
    // left open, expire returns no next deadline.
    EXPECT_FALSE(b.book.expire().has_value());
    EXPECT_EQ(givenUp, 1);
    EXPECT_TRUE(cancelled);
    // A completion after that is dropped like a second one.
    EXPECT_FALSE(call->complete());
}

// touch() at 119 s moves the deadline to 239 s: at 238 s the call is still open, and at 239 s it
// is given up.
TEST(CallBook, ObserverCallsCountAsProgress) {
    Book b;
    int givenUp = 0;
    const auto call = b.book.open("a listing", [&] { ++givenUp; });
    b.clock.advance(119s);
    call->touch();
    b.clock.advance(119s);
    b.book.expire();
    EXPECT_EQ(givenUp, 0);
    b.clock.advance(1s);
    b.book.expire();
    EXPECT_EQ(givenUp, 1);
}

}  // namespace
}  // namespace tidora::FileProvider
