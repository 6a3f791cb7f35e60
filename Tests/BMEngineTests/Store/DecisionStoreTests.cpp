// The history store's learning decisions, user rules and settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "BMCoding/CodingError.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"
#include "BMEngine/Store/OperationStore.h"
#include "StoreTestSupport.h"

namespace tidora {
namespace {

using namespace storetest;
using testing::TempDir;

// Fills a decision with rule "user_caches" and a path made of the caches folder plus the key. at()
// turns the date text into a Date.
DecisionEvent decision(std::string_view date, std::string key, bool positive, double weight = 1.0,
                       bool isRestore = false) {
    return DecisionEvent{at(date), std::move(key), "user_caches", "/home/me/Library/Caches/" + key,
                         positive, weight,         isRestore};
}

// ---- decisions ------------------------------------------------------------------------------

TEST(DecisionStore, RecordsAllDecisionsOfACallOrNone) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore store(path);
    // An empty list is accepted and adds no row.
    store.record({}, "op0", ClientKind::app);
    EXPECT_EQ(RawDatabase(path).value("SELECT count(*) FROM decision"), "0");

    // Both decisions of one call carry that call's operation ID and actor kind. The check below
    // shows ClientKind stored as the text "mcp", "cli" and so on.
    store.record({decision("2025-01-01 00:00:00.000", "a", true, 0.5),
                  decision("2025-01-02 00:00:00.000", "b", false, 3.0, true)},
                 "op1", ClientKind::mcp);
    // A missing operation ID is stored as SQL NULL, which coalesce turns into the text "NULL"
    // below.
    store.record({decision("2025-01-03 00:00:00.000", "c", false, 0.25)}, std::nullopt,
                 ClientKind::cli);
    // In the concatenated text, booleans appear as 0 or 1. Weight 3.0 keeps its decimal point
    // because it is stored as a REAL.
    EXPECT_EQ(RawDatabase(path).column(
                  "SELECT patternKey || '|' || positive || '|' || weight || '|' || isRestore || "
                  "'|' || coalesce(operationID, 'NULL') || '|' || actorKind FROM decision "
                  "ORDER BY rowid"),
              (std::vector<std::string>{"a|1|0.5|0|op1|mcp", "b|0|3.0|1|op1|mcp",
                                        "c|0|0.25|0|NULL|cli"}));

    // The trigger aborts only the insert of key "bad", so in the next call the first decision is
    // already inserted when the second one fails.
    RawDatabase(path).execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON decision WHEN NEW.patternKey = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The SQLite failure leaves record as an SqliteError.
    EXPECT_THROW(store.record({decision("2025-02-01 00:00:00.000", "ok", true),
                               decision("2025-02-01 00:00:00.000", "bad", true)},
                              "op2", ClientKind::app),
                 SqliteError);
    // The count is still 3, so "ok" was rolled back along with "bad". A call's decisions are
    // written all together or not at all.
    EXPECT_EQ(RawDatabase(path).value("SELECT count(*) FROM decision"), "3");
}

// Two calls, with records given out of date order, check that reading sorts by date rather than by
// insertion.
TEST(DecisionStore, ReadsDecisionsFromTheDateOnOldestFirst) {
    OperationStore store;
    const auto early = decision("2025-03-01 11:59:59.999", "early", true);
    const auto exact = decision("2025-03-01 12:00:00.000", "exact", true);
    const auto kept = decision("2025-03-02 08:00:00.000", "kept", false, 2.0);
    const auto restored = decision("2025-03-03 08:00:00.000", "restored", false, 3.0, true);
    // Recorded out of date order, in two calls.
    store.record({restored, early}, "op1", ClientKind::app);
    store.record({kept, exact}, std::nullopt, ClientKind::cli);

    // The bound is inclusive: "exact" is read, "early" one millisecond before it is not, and
    // "restored", recorded first, comes last.
    EXPECT_EQ(store.decisions(at("2025-03-01 12:00:00.000")),
              (std::vector<DecisionEvent>{exact, kept, restored}));
    // Moving the bound back by one millisecond brings in "early", so all four are read.
    EXPECT_EQ(store.decisions(at("2025-03-01 11:59:59.999")).size(), 4u);
    // One millisecond after the newest decision, nothing is left to read.
    EXPECT_TRUE(store.decisions(at("2025-03-03 08:00:00.001")).empty());
}

TEST(DecisionStore, ForgetsExactlyOnePatternKey) {
    OperationStore store;
    // These keys differ from each other only in letter case.
    store.record({decision("2025-03-01 00:00:00.000", "~/Library/Caches/*", true),
                  decision("2025-03-02 00:00:00.000", "~/library/caches/*", true),
                  decision("2025-03-03 00:00:00.000", "~/Library/Caches/*", false)},
                 std::nullopt, ClientKind::app);
    // Forgetting matches keys byte for byte. An upper-case variant and an unknown key both remove
    // nothing and do not throw.
    store.forget("~/LIBRARY/CACHES/*");
    store.forget("nothing");
    // With Date() as the bound, all three decisions come back.
    EXPECT_EQ(store.decisions(Date()).size(), 3u);
    // Removes both the positive and the negative decision with this exact key, leaving only the
    // lower-case one.
    store.forget("~/Library/Caches/*");
    const auto left = store.decisions(Date());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].patternKey, "~/library/caches/*");
}

// ---- user rules -----------------------------------------------------------------------------

TEST(DecisionStore, ARuleForTheSamePathReplacesTheEarlierOne) {
    OperationStore store;
    // The returned rule carries a newly made id along with what was passed.
    const auto first = store.setPreference("/Users/a/Downloads", PreferenceAction::never, "mine",
                                           at("2025-01-01 00:00:00.000"));
    // The id is 8 characters long.
    EXPECT_EQ(first.id.size(), 8u);
    // Each character must be a lower-case hex digit; isupper rules out 'A' to 'F'.
    const auto lowerHex = [](unsigned char c) { return std::isxdigit(c) && !std::isupper(c); };
    EXPECT_TRUE(std::all_of(first.id.begin(), first.id.end(), lowerHex)) << first.id;
    EXPECT_EQ(first, (UserPreference{first.id, "/Users/a/Downloads", PreferenceAction::never,
                                     at("2025-01-01 00:00:00.000"), "mine"}));

    // A rule for the same path replaces the whole earlier one, with a new id and no note.
    const auto second = store.setPreference("/Users/a/Downloads", PreferenceAction::always,
                                            std::nullopt, at("2025-02-01 00:00:00.000"));
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(store.preferences(), (std::vector<UserPreference>{UserPreference{
                                       second.id, "/Users/a/Downloads", PreferenceAction::always,
                                       at("2025-02-01 00:00:00.000"), std::nullopt}}));
    // The replaced rule's id is gone. Removing returns true once for a stored id, then false.
    EXPECT_FALSE(store.removePreference(first.id));
    EXPECT_TRUE(store.removePreference(second.id));
    EXPECT_FALSE(store.removePreference(second.id));
    EXPECT_TRUE(store.preferences().empty());
}

TEST(DecisionStore, RulesAreKeptPerExactPathAndListedInByteOrder) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore store(path);
    // These four paths differ only by case or a trailing slash, and each becomes its own rule.
    for (const char* rulePath : {"/Users/a/a", "/Users/a/B/", "/users/a/b", "/Users/a/B"}) {
        store.setPreference(rulePath, PreferenceAction::always, std::nullopt,
                            at("2025-01-01 00:00:00.000"));
    }
    // Writes an action text that no PreferenceAction stands for; the listing below reads it back
    // as never.
    RawDatabase(path).execute(
        "UPDATE preference SET action = 'sometimes' WHERE path = '/users/a/b'");

    std::vector<std::string> listed;
    for (const auto& rule : store.preferences()) {
        listed.push_back(rule.path + " " + std::string(rule.action.raw()));
    }
    // The order is by bytes. "/Users/a/B" precedes "/Users/a/B/" as its prefix. 'B' (0x42) sorts
    // before 'a' (0x61). "/users" comes last because 'u' (0x75) is above 'U' (0x55).
    EXPECT_EQ(listed, (std::vector<std::string>{"/Users/a/B always", "/Users/a/B/ always",
                                                "/Users/a/a always", "/users/a/b never"}));
}

// ---- settings -------------------------------------------------------------------------------

TEST(DecisionStore, SettingsReadNothingUntilSavedThenTheLatest) {
    OperationStore store;
    // Each setting reads as nullopt until it has been saved once.
    EXPECT_EQ(store.automationSettings(), std::nullopt);
    EXPECT_EQ(store.cleaningSettings(), std::nullopt);
    EXPECT_EQ(store.scheduleState(), std::nullopt);

    const AutomationSettings automation{AutomationLevel::safeOnly, 1'000, false};
    // Saving twice and reading back the second value shows that each save replaces the stored one.
    store.saveAutomationSettings(AutomationSettings::default_);
    store.saveAutomationSettings(automation);
    EXPECT_EQ(store.automationSettings(), automation);

    CleaningSettings cleaning;
    cleaning.quarantineDays = 14;
    // A non-ASCII folder name has to survive the save and read.
    cleaning.excludedFolders = {"/Users/a/Projects", "/Users/a/Ünïcode"};
    cleaning.schedule = CleanSchedule::weekly;
    store.saveCleaningSettings(CleaningSettings{});
    store.saveCleaningSettings(cleaning);
    EXPECT_EQ(store.cleaningSettings(), cleaning);

    ScheduleStatus schedule;
    schedule.schedule = CleanSchedule::daily;
    // The date is given to the microsecond: 1,740,000,000.123456 s after 1970, which is
    // 761,692,800.123456 s after 2001. The equality check requires this exact value back.
    schedule.enabledAt = Date::fromMicrosecondsSince1970(1'740'000'000'123'456);
    schedule.nextRunAt = at("2025-03-01 03:00:00.000");
    schedule.lastOperationID = "ab12cd34ef";
    schedule.lastFreedBytes = 123'456'789;
    // As with the other settings, a default value is saved first and then replaced.
    store.saveScheduleState(ScheduleStatus{});
    store.saveScheduleState(schedule);
    EXPECT_EQ(store.scheduleState(), schedule);
    // Settings are not touched by the other tables.
    EXPECT_EQ(store.automationSettings(), automation);
}

// The stored date is a number of seconds from 2001-01-01.
TEST(DecisionStore, SettingsAreJsonWithDatesAsSecondsSince2001) {
    TempDir home;
    const std::string path = databasePath(home);
    OperationStore store(path);
    ScheduleStatus schedule;
    schedule.schedule = CleanSchedule::monthly;
    // This is one day and half a second after the reference date, so it is written as 86400.5.
    schedule.enabledAt = at("2001-01-02 00:00:00.500");
    schedule.running = true;
    store.saveScheduleState(schedule);

    RawDatabase raw(path);
    // The JSON is stored as a blob, so it is cast to TEXT to be parsed here.
    EXPECT_EQ(raw.value("SELECT typeof(value) FROM setting WHERE key = 'schedule'"), "blob");
    const Json json =
        readJson(raw.value("SELECT CAST(value AS TEXT) FROM setting WHERE key = 'schedule'"));
    // Optional fields left unset (nextRunAt, lastRunAt, lastError, lastOperationID) are not
    // written at all, while the two counters are written as 0.
    EXPECT_EQ(
        writeJson(json, JsonLayout::compact),
        R"({"enabledAt":86400.5,"lastFreedBytes":0,"lastItemCount":0,"running":true,"schedule":"monthly"})");

    // Written elsewhere with other key orders, spacing and escapes: any valid JSON for the record.
    raw.execute(
        "UPDATE setting SET value = CAST('{ \"running\" : false, \"lastItemCount\" : 2, "
        "\"lastFreedBytes\" : 9, "
        "\"schedule\" : \"weekly\", \"lastRunAt\" : -0.25, \"lastError\" : \"a\\/b\" }' AS BLOB)");
    // The read accepts any key order and spacing, a negative date and an escaped slash.
    const auto read = store.scheduleState();
    ASSERT_TRUE(read);
    // -0.25 is a quarter second before the reference date.
    EXPECT_EQ(read->lastRunAt, Date::fromSecondsSinceReferenceDate(-0.25));
    // The JSON escape "\/" reads back as a plain "/".
    EXPECT_EQ(read->lastError, "a/b");

    // Dates written as ISO 8601 texts are not the stored form.
    raw.execute(
        "UPDATE setting SET value = "
        "CAST('{\"schedule\":\"off\",\"running\":false,\"lastFreedBytes\":0,"
        "\"lastItemCount\":0,\"lastRunAt\":\"2025-01-01T00:00:00Z\"}' AS BLOB)");
    // A date given as an ISO 8601 string where a number is expected makes the read throw
    // CodingError.
    EXPECT_THROW(store.scheduleState(), CodingError);
    // Missing cleaning keys take their defaults; a broken value fails the read.
    raw.execute("INSERT INTO setting (key, value) VALUES ('cleaning', CAST('{}' AS BLOB))");
    // An empty object reads as all defaults.
    EXPECT_EQ(store.cleaningSettings(), CleaningSettings{});
    raw.execute(
        "INSERT INTO setting (key, value) VALUES ('automation', CAST('{\"level\":' AS BLOB))");
    // A truncated JSON value makes the read throw rather than fall back to defaults.
    EXPECT_THROW(store.automationSettings(), CodingError);
}

}  // namespace
}  // namespace tidora
