#include "tidora/Apps.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "tidora/CommandLine.h"
#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

namespace {

// The platform's distant past (the first day of year 1 in its calendar, -63,114,076,800 s from
// 2001-01-01) in seconds since 1970: what an application without a usage record counts as.
constexpr double distantPast = -62'135'769'600.0;

double lastUsedSeconds(const InstalledApp& app) { return app.lastUsed ? app.lastUsed->secondsSince1970() : distantPast; }

}  // namespace

CLI::App* Apps::configure(CLI::App& root, Apps& command) {
    CLI::App* app = root.add_subcommand("apps", "List installed applications.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    CommandLine::addRawValue(*app, "--sort", command.sort, "name | size | last-used")
        ->default_str(std::string(command.sort.raw()));
    CommandLine::addOptionalInteger(
        *app, "--unused-days", command.unusedDays,
        "Only apps not opened for this many days (or with no usage record). Running apps are excluded.");
    app->add_flag("--no-sizes", command.noSizes, "Skip measuring app sizes (faster).");
    app->add_flag("--apple", command.apple, "Include Apple apps.");
    return app;
}

int Apps::run() const {
    std::vector<InstalledApp> apps;
    try {
        apps = options.client().apps(AppListOptions{!noSizes, apple});
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    apps = arrange(std::move(apps), sort, unusedDays, Date::now());
    if (options.useJSON()) {
        Output::json(apps);
        return 0;
    }
    Output::writeLine(header());
    for (const InstalledApp& app : apps) Output::writeLine(row(app));
    Output::writeLine("");
    Output::writeLine(footer(apps, !noSizes));
    return 0;
}

std::vector<InstalledApp> Apps::arrange(std::vector<InstalledApp> apps, Sort sort, std::optional<std::int64_t> unusedDays,
                                        Date now) {
    if (unusedDays) {
        const double cutoff = now.secondsSince1970() - static_cast<double>(*unusedDays) * 86'400.0;
        std::erase_if(apps, [cutoff](const InstalledApp& app) { return app.isRunning || !(lastUsedSeconds(app) < cutoff); });
    }
    switch (sort) {
    case Sort::name: break;
    case Sort::size:
        std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
            return a.sizeBytes.value_or(0) > b.sizeBytes.value_or(0);
        });
        break;
    case Sort::lastUsed:
        std::stable_sort(apps.begin(), apps.end(),
                         [](const InstalledApp& a, const InstalledApp& b) { return lastUsedSeconds(a) < lastUsedSeconds(b); });
        break;
    }
    return apps;
}

std::string Apps::header() {
    return "  " + Format::padRight("NAME", 30) + " " + Format::padRight("VERSION", 12) + " " + Format::padLeft("SIZE", 10) +
           "  " + Format::padRight("LAST USED", 14) + " NOTES";
}

std::string Apps::row(const InstalledApp& app) {
    std::string lastUsed = "unknown";
    if (app.isRunning) {
        lastUsed = "now";
    } else if (app.lastUsed) {
        lastUsed = Format::date(*app.lastUsed);
    }
    std::vector<std::string_view> notes;
    if (app.isRunning) notes.emplace_back("running");
    if (app.isAppStore) notes.emplace_back("App Store");
    if (!app.canUninstall) notes.emplace_back("can't uninstall");
    std::string joined;
    for (std::size_t i = 0; i < notes.size(); ++i) joined += std::string(i == 0 ? "" : ", ") + std::string(notes[i]);

    return "  " + Format::padRight(Format::cut(app.name, 30), 30) + " " +
           Format::padRight(Format::cut(app.version.value_or("-"), 12), 12) + " " +
           Format::padLeft(app.sizeBytes ? ByteCount::format(*app.sizeBytes) : std::string("-"), 10) + "  " +
           Format::padRight(lastUsed, 14) + " " + joined;
}

std::string Apps::footer(const std::vector<InstalledApp>& apps, bool withSizes) {
    std::string text = std::to_string(apps.size()) + " apps";
    if (withSizes) {
        std::int64_t total = 0;
        for (const InstalledApp& app : apps) {
            if (app.sizeBytes) total = addBytes(total, *app.sizeBytes);
        }
        text += " \u00b7 " + ByteCount::format(total);
    }
    return text;
}

}  // namespace tidora
