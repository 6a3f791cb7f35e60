/*
 * Checks the presentation helpers. These cover palette colours resolved per colour scheme and
 * split into channels, category tints and symbols, and the safety pill picked for a plan item.
 * They also cover ItemIcons, which derives bundle identifiers, display names and icon paths from a
 * Workspace and caches them, along with DiskCapacity built from volume facts and Appearance parsed
 * from stored text. CountingWorkspace wraps a FakeWorkspace and counts applicationPath calls, so
 * the tests can prove which look-ups ItemIcons caches and which it repeats.
 */
#include <gtest/gtest.h>

#include "Support/FakeWorkspace.h"
#include "Support/Records.h"
#include "TidoraAppCore/Appearance.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::testing {
namespace {

// A workspace that counts how often it is asked for an application.
class CountingWorkspace final : public Workspace {
public:
    // Only applicationPath matters here: no applications are running and terminate always refuses.
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    bool terminate(pid_t) const override { return false; }
    std::optional<std::string> applicationPath(std::string_view bundleIdentifier) const override {
        ++lookups;
        return installed.applicationPath(bundleIdentifier);
    }
    FakeWorkspace installed;
    // Mutable because the counting applicationPath override is const.
    mutable int lookups = 0;
};

// Builds a plan item with the fixed id "i" and size 1, plus the given path, name and category.
PlanItem item(const std::string& path, const std::string& name,
              CleanCategory category = CleanCategory::appCaches) {
    PlanItem made = planItem("i", path, 1, category);
    made.name = name;
    return made;
}

TEST(Theme, PaletteResolvesLightAndDarkValues) {
    EXPECT_EQ(app::Palette::accent.resolved(app::ColorScheme::light), 0x1F7A8Cu);
    EXPECT_EQ(app::Palette::accent.resolved(app::ColorScheme::dark), 0x4FB3C8u);
    // Channels are taken from high byte to low: 0x1F7A8C gives 0x1F, 0x7A and 0x8C.
    EXPECT_EQ(app::DynamicColor::red(0x1F7A8C), 0x1F);
    EXPECT_EQ(app::DynamicColor::green(0x1F7A8C), 0x7A);
    EXPECT_EQ(app::DynamicColor::blue(0x1F7A8C), 0x8C);
    // The one category whose dark value is the darker.
    EXPECT_EQ(app::tint(CleanCategory::appState), (app::DynamicColor{0x94A3B8, 0x7C8798}));
    EXPECT_EQ(app::symbol(CleanCategory::projectArtifacts), "folder.badge.gearshape");
    EXPECT_EQ(app::symbol(CleanCategory::userFiles), "person.crop.square");
}

// Rules in order: a Docker volume beats a running app and reads "Deletes data"; next comes a
// running app. With no flags, zero foreign-owned files is Safe and one is Needs admin. A restored
// note gives Restored before and a preference gives Your rule. A learned rule stays Safe unless
// autonomy is confirm, which makes it Review.
TEST(Theme, SafetyPillTakesTheFirstRuleThatHolds) {
    const auto with = [](auto change) {
        PlanItem made = planItem("i", "/x", 1);
        change(made);
        return app::safetyPill(made);
    };
    const auto note = [](LearningNote::Source source) {
        return LearningNote{source, 0, 0, 1, "s"};
    };
    EXPECT_EQ(with([](PlanItem& i) {
                  i.docker = DockerItem{DockerItem::Kind::volume, "v"};
                  i.runningApp = "com.x";
              }),
              (app::PillLabel{"Deletes data", app::Palette::critical}));
    EXPECT_EQ(with([](PlanItem& i) { i.runningApp = "com.x"; }).text, "App running");
    EXPECT_EQ(with([](PlanItem& i) { i.foreignOwnedFiles = 0; }).text, "Safe");
    EXPECT_EQ(with([](PlanItem& i) { i.foreignOwnedFiles = 1; }).text, "Needs admin");
    EXPECT_EQ(with([&](PlanItem& i) { i.learning = note(LearningNote::Source::restored); }),
              (app::PillLabel{"Restored before", app::Palette::review}));
    EXPECT_EQ(with([&](PlanItem& i) { i.learning = note(LearningNote::Source::preference); }),
              (app::PillLabel{"Your rule", app::Palette::learned}));
    EXPECT_EQ(with([&](PlanItem& i) { i.learning = note(LearningNote::Source::learnedRule); }).text,
              "Safe");
    EXPECT_EQ(with([&](PlanItem& i) {
                  i.learning = note(LearningNote::Source::learnedRule);
                  i.autonomy = Autonomy::confirm;
              }),
              (app::PillLabel{"Review", app::Palette::review}));
}

// Empty parts from repeated dots are dropped, as "..com..x..y.." becomes "com.x.y". A single
// dotted pair such as "com.apple" gives nothing, and so does a name without dots.
TEST(ItemIcons, BundleIdentifiersFromNames) {
    const struct {
        const char* name;
        std::optional<std::string> identifier;
    } cases[] = {
        {"com.google.Chrome.plist", "com.google.Chrome"},
        {"com.microsoft.edgemac.ShipIt", "com.microsoft.edgemac"},
        {"com.apple.plist", std::nullopt},
        {"com.apple", std::nullopt},
        {"..com..x..y..", "com.x.y"},
        {"org.Example.App.helper", "org.Example.App"},
        {"a.b.c.d.savedState", "a.b.c.d"},
        {"Google", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::ItemIcons::bundleID(c.name), c.identifier);
    }
}

// Names and icons are cached separately. A name that is found costs one look-up ever, and an icon
// miss is remembered, but a name that is not found is looked up on every call.
TEST(ItemIcons, NamesAndIconsCostOneLookUpPerIdentifier) {
    CountingWorkspace workspace;
    workspace.installed.install("com.microsoft.edgemac", "/Applications/Microsoft Edge.app");
    app::ItemIcons icons(workspace);

    const PlanItem updates =
        item("/h/Library/Caches/com.microsoft.edgemac.ShipIt", "com.microsoft.edgemac.ShipIt");
    EXPECT_EQ(icons.displayName(updates), "Microsoft Edge updates");
    EXPECT_EQ(icons.displayName(updates), "Microsoft Edge updates");
    EXPECT_EQ(workspace.lookups, 1);
    EXPECT_EQ(icons.cachedNames(), 1u);

    // Owner first, then the name's identifier, then the vendor folder; each asked once.
    PlanItem owned = item("/h/Library/Caches/Google", "Google");
    owned.ownerBundleID = "com.nowhere.app";
    EXPECT_EQ(icons.iconPath(owned), std::nullopt);
    EXPECT_EQ(icons.iconPath(owned), std::nullopt);
    EXPECT_EQ(icons.misses(), 2u);
    // "Google" yields no identifier, so the first call costs two look-ups, the owner and the
    // vendor folder, and the repeat costs none.
    EXPECT_EQ(workspace.lookups, 3);
    EXPECT_EQ(icons.iconPath(updates), "/Applications/Microsoft Edge.app");
    EXPECT_EQ(icons.iconPath(updates), "/Applications/Microsoft Edge.app");
    EXPECT_EQ(icons.cachedIcons(), 1u);
    // The icon cache is separate from the name cache, so the updates item costs one more look-up
    // here.
    EXPECT_EQ(workspace.lookups, 4);

    // A name that is not found is asked again: nothing is recorded for it.
    const PlanItem google = item("/h/Library/Application Support/Google", "Google");
    EXPECT_EQ(icons.displayName(google), "Google");
    EXPECT_EQ(icons.displayName(google), "Google");
    // Two calls, two look-ups, since unfound names are not recorded.
    EXPECT_EQ(workspace.lookups, 6);
    workspace.installed.install("com.google.Chrome", "/Applications/Google Chrome.app");
    // Once Chrome is installed, the vendor folder resolves to its application name on the next
    // call.
    EXPECT_EQ(icons.displayName(google), "Google Chrome");
}

TEST(ItemIcons, WhatHasNoApplicationIcon) {
    FakeWorkspace workspace;
    workspace.install("com.google.Chrome", "/Applications/Google Chrome.app");
    app::ItemIcons icons(workspace);
    // These categories get no application icon even when the name matches an installed vendor.
    // Applications use their own path instead.
    for (const CleanCategory category :
         {CleanCategory::installers, CleanCategory::projectArtifacts, CleanCategory::largeFiles}) {
        EXPECT_EQ(icons.iconPath(item("/h/Google", "Google", category)), std::nullopt);
    }
    EXPECT_EQ(icons.iconPath(item("/Applications/X.app", "X", CleanCategory::applications)),
              "/Applications/X.app");
    // A name that differs from the path's last component is kept as it is.
    EXPECT_EQ(icons.displayName(item("/h/Caches/com.google.Chrome", "Chrome cache")),
              "Chrome cache");
    // A Docker item keeps its name and uses a fixed symbol and colour.
    PlanItem docker = item("docker:volume/data", "data");
    docker.docker = DockerItem{DockerItem::Kind::volume, "data"};
    EXPECT_EQ(icons.displayName(docker), "data");
    EXPECT_EQ(app::ItemIcons::symbol(docker).name, "externaldrive");
    EXPECT_EQ(app::ItemIcons::symbol(docker).color, app::Palette::dockerBlue);
    EXPECT_EQ(app::ItemIcons::symbol(item("/x", "x", CleanCategory::logs)).name, "doc.text");
}

TEST(DiskCapacity, FromTheVolumeFacts) {
    // No volume, or a volume with zero capacity, gives no DiskCapacity.
    EXPECT_EQ(app::DiskCapacity::from(std::nullopt), std::nullopt);
    EXPECT_EQ(app::DiskCapacity::from(VolumeInfo{std::nullopt, 0, 0}), std::nullopt);
    // A volume without a label goes by its mount point's name.
    EXPECT_EQ(app::DiskCapacity::from(VolumeInfo{std::nullopt, 100, 40, "/home"}),
              (app::DiskCapacity{.name = "Home", .total = 100, .available = 40}));
    // Without a label or a mount point, the name falls back to "/"; a label always wins.
    EXPECT_EQ(app::DiskCapacity::from(VolumeInfo{std::nullopt, 100, 40})->name, "/");
    EXPECT_EQ(app::DiskCapacity::from(VolumeInfo{"Data", 100, 40, "/home"})->name, "Data");
    // Reads the real volume, so only a positive total is checked.
    const auto current = app::DiskCapacity::current();
    ASSERT_TRUE(current.has_value());
    EXPECT_GT(current->total, 0);
}

TEST(Appearance, StoredValuesAndTitles) {
    // Only the exact lowercase stored text matches. "Dark" and a missing value fall back to
    // system, whose title is "Auto".
    EXPECT_EQ(app::appearanceFromStored(std::nullopt), app::Appearance::system);
    EXPECT_EQ(app::appearanceFromStored("dark"), app::Appearance::dark);
    EXPECT_EQ(app::appearanceFromStored("Dark"), app::Appearance::system);
    EXPECT_EQ(app::Appearance(app::Appearance::system).title(), "Auto");
    EXPECT_EQ(app::Appearance(app::Appearance::light).raw(), "light");
}

}  // namespace
}  // namespace tidora::testing
