/*
 * Checks how installed apps are filtered, sorted and laid out as a table, with records built by a
 * local helper and dated from the fixture's fixed now. Apps::arrange takes the agent's list, a
 * sort, an optional unused-days cutoff and the current time, and returns the apps to show.
 * Apps::row, header and footer turn apps into the table's text, with name and version cut by
 * user-perceived character rather than by byte.
 */
#include "TidoraClient/Apps.h"

#include <gtest/gtest.h>

#include <limits>

#include "TidoraClient/Format.h"
#include "TidoraClientTests/ClientFixture.h"

namespace tidora::client {
namespace {

using namespace clienttest;

// Derives bundle id and path from the name. daysAgo, when given, sets lastUsed that many days
// before now; without it the app has no last-use record.
InstalledApp app(std::string name, std::optional<std::int64_t> size, std::optional<double> daysAgo,
                 bool running = false) {
    InstalledApp a;
    a.bundleID = "com.example." + name;
    a.name = std::move(name);
    a.version = "1.0";
    a.path = "/Applications/" + a.name + ".app";
    a.sizeBytes = size;
    if (daysAgo) a.lastUsed = now.addingSeconds(-*daysAgo * day);
    a.isRunning = running;
    a.canUninstall = true;
    return a;
}

std::string names(const std::vector<InstalledApp>& apps) {
    std::string text;
    // Joins names with single spaces, so an empty result compares equal to "".
    for (const auto& a : apps) text += (text.empty() ? "" : " ") + a.name;
    return text;
}

TEST(Apps, FilterAndSortKeepTheAgentsOrderForTies) {
    // Agent order: Old, Recent, Never, Busy, Edge, Twin. Old and Edge share 5,000 bytes and Recent
    // and Twin share 9,000, so ties show whether the agent's order is kept.
    const std::vector<InstalledApp> listed{
        app("Old", 5'000, 31),
        app("Recent", 9'000, 29),
        app("Never", std::nullopt, std::nullopt),
        app("Busy", 7'000, 400, true),
        app("Edge", 5'000, 30),
        app("Twin", 9'000, std::nullopt),
    };
    // Against a 30-day cutoff, Old (31 days) passes, while Recent (29) and Edge (exactly 30) do
    // not. Busy is running, and apps with no record pass. A zero or negative cutoff lets every
    // non-running app through. An int64-max cutoff passes nothing, not even apps with no record.
    // Size sorts largest first, with missing sizes last. Last-use sorts apps with no record first,
    // then oldest first: Busy 400, Old 31, Edge 30, Recent 29.
    const struct {
        const char* name;
        Apps::Sort sort;
        std::optional<std::int64_t> unusedDays;
        const char* expected;
    } cases[] = {
        {"agent order", Apps::Sort::name, std::nullopt, "Old Recent Never Busy Edge Twin"},
        // Exactly 30 days ago is not strictly before the cutoff; running apps never pass.
        {"unused 30 days", Apps::Sort::name, 30, "Old Never Twin"},
        {"unused 0 days", Apps::Sort::name, 0, "Old Recent Never Edge Twin"},
        {"unused -1 days", Apps::Sort::name, -1, "Old Recent Never Edge Twin"},
        {"unused for ever", Apps::Sort::name, std::numeric_limits<std::int64_t>::max(), ""},
        {"by size, ties stable, no size last", Apps::Sort::size, std::nullopt,
         "Recent Twin Busy Old Edge Never"},
        {"by last use, no record first", Apps::Sort::lastUsed, std::nullopt,
         "Never Twin Busy Old Edge Recent"},
        {"filtered then sorted", Apps::Sort::size, 30, "Twin Old Never"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(Apps::arrange(listed, c.sort, c.unusedDays, now)), c.expected);
    }
}

// Row layout: two spaces, name cut and padded to 31, a space, version cut and padded to 12, a
// space, and the size right-aligned to 10. Then two spaces, last use padded to 14, a space, and
// notes joined with ", ". A running app with no record shows "now" and a missing size shows "-".
TEST(Apps, TableColumnsCutNamesAndVersionsByCharacter) {
    InstalledApp plain = app("Safari", 1'230'000'000, std::nullopt);
    InstalledApp everything =
        app("ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", std::nullopt, std::nullopt, true);
    everything.version = "1.2.3-beta.45678";
    everything.isAppStore = true;
    everything.canUninstall = false;
    // 29 x's, an e with a combining acute, then "!": the accented e is the 31st character and the
    // "!" is dropped.
    InstalledApp composed = app(std::string(29, 'x') + "e\u0301!", 999, std::nullopt);
    composed.version.reset();
    composed.canUninstall = false;
    // The joined family emoji counts as one character, and the 13 é's of the version are cut to
    // 12.
    InstalledApp wide =
        app("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", 12'000, std::nullopt);
    wide.version = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";

    const struct {
        const InstalledApp* app;
        std::string row;
    } cases[] = {
        {&plain, "  Safari                         1.0             1.23 GB  unknown        "},
        {&everything,
         "  ABCDEFGHIJKLMNOPQRSTUVWXYZabcd 1.2.3-beta.4          -  now            running, App "
         "Store, can't uninstall"},
        // A letter and its combining accent are one character: the 31st character is cut.
        {&composed, "  " + std::string(29, 'x') +
                        "e\u0301 -             999 bytes  unknown        can't uninstall"},
        {&wide,
         "  \U0001F468\u200D\U0001F469\u200D\U0001F467 Family                       "
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9      12 KB  "
         "unknown        "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app->name);
        EXPECT_EQ(Apps::row(*c.app), c.row);
    }

    // A dated app shows Format::date of its last use, and a size of 1 prints as "1 byte".
    InstalledApp used = app("Notes", 1, 3);
    EXPECT_EQ(Apps::row(used), "  Notes                          1.0              1 byte  " +
                                   Format::padRight(Format::date(*used.lastUsed), 14) + " ");
    EXPECT_EQ(Apps::header(),
              "  NAME                           VERSION            SIZE  LAST USED      NOTES");
}

TEST(Apps, FooterCountsAppsAndAddsTheMeasuredSizes) {
    EXPECT_EQ(Apps::footer({}, Apps::Sizes::shown), "0 apps \u00b7 Zero KB");
    EXPECT_EQ(Apps::footer({}, Apps::Sizes::omitted), "0 apps");
    EXPECT_EQ(Apps::footer({app("A", 1'500'000, {})}, Apps::Sizes::shown), "1 apps \u00b7 1.5 MB");
    EXPECT_EQ(Apps::footer({app("A", 1'000, {}), app("B", {}, {}), app("C", 2'000, {})},
                           Apps::Sizes::shown),
              "3 apps \u00b7 3 KB");
    EXPECT_EQ(
        Apps::footer({app("A", std::numeric_limits<std::int64_t>::max(), {}), app("B", 5, {})},
                     Apps::Sizes::shown),
        "2 apps \u00b7 9,223.37 PB");
}

}  // namespace
}  // namespace tidora::client
