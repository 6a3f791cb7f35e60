/*
 * Filters and orders the agent's list of installed applications, then renders it as fixed-width
 * text lines. arrange applies the unused-days cutoff first and sorts afterwards. header, row and
 * footer build the lines that table joins in that order, so the column widths in header and row
 * (30, 12, 10, 14) have to stay matched. An application without a last-use date counts as the
 * distant past in both the filter and the last-used sort.
 */
#include "TidoraClient/Apps.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraClient/Format.h"

namespace tidora::client::Apps {

namespace {

// The platform's distant past (the first day of year 1 in its calendar, -63,114,076,800 s from
// 2001-01-01) in seconds since 1970: what an application without a usage record counts as.
constexpr double distantPast = -62'135'769'600.0;

// An app with no usage record maps to distantPast, so the filter and the last-used sort treat it
// as older than any dated use.
double lastUsedSeconds(const InstalledApp& app) {
    return app.lastUsed ? app.lastUsed->secondsSince1970() : distantPast;
}

}  // namespace

std::vector<InstalledApp> arrange(std::vector<InstalledApp> apps, Sort sort,
                                  std::optional<std::int64_t> unusedDays, Date now) {
    if (unusedDays) {
        // Example: with now at 1,700,000,000 s and 30 days, the cutoff is 1,700,000,000 −
        // 2,592,000 = 1,697,408,000, so an app last used at 1,697,000,000 is kept.
        const double cutoff = now.secondsSince1970() - static_cast<double>(*unusedDays) * 86'400.0;
        std::erase_if(apps, [cutoff](const InstalledApp& app) {
            // Removes running apps and those used at or after the cutoff; the negated < puts a use
            // exactly at the cutoff on the removed side.
            return app.isRunning || !(lastUsedSeconds(app) < cutoff);
        });
    }
    switch (sort) {
    // Name order is the order the agent sent; nothing is re-sorted here.
    case Sort::name: break;
    case Sort::size:
        // stable_sort keeps the incoming order among equal sizes, including all apps without a
        // size, which compare as 0.
        std::stable_sort(apps.begin(), apps.end(),
                         [](const InstalledApp& a, const InstalledApp& b) {
                             return a.sizeBytes.value_or(0) > b.sizeBytes.value_or(0);
                         });
        break;
    case Sort::lastUsed:
        std::stable_sort(apps.begin(), apps.end(),
                         [](const InstalledApp& a, const InstalledApp& b) {
                             // Running apps get no special rank here; only the last-use time
                             // decides.
                             return lastUsedSeconds(a) < lastUsedSeconds(b);
                         });
        break;
    }
    return apps;
}

std::string header() {
    return "  " + Format::padRight("NAME", 30) + " " + Format::padRight("VERSION", 12) + " " +
           Format::padLeft("SIZE", 10) + "  " + Format::padRight("LAST USED", 14) + " NOTES";
}

std::string row(const InstalledApp& app) {
    // Running wins over a recorded date; an app that is neither running nor recorded shows
    // "unknown".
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
    for (std::size_t i = 0; i < notes.size(); ++i)
        joined += std::string(i == 0 ? "" : ", ") + std::string(notes[i]);

    // Name and version go through Format::cut with the same widths as their padding, so the rows
    // line up with the header's columns.
    return "  " + Format::padRight(Format::cut(app.name, 30), 30) + " " +
           Format::padRight(Format::cut(app.version.value_or("-"), 12), 12) + " " +
           Format::padLeft(app.sizeBytes ? ByteCount::format(*app.sizeBytes) : std::string("-"),
                           10) +
           "  " + Format::padRight(lastUsed, 14) + " " + joined;
}

std::string footer(const std::vector<InstalledApp>& apps, Sizes sizes) {
    std::string text = std::to_string(apps.size()) + " apps";
    if (sizes == Sizes::shown) {
        std::int64_t total = 0;
        for (const InstalledApp& app : apps) {
            // Apps without a size add nothing to the total; each sum goes through addBytes.
            if (app.sizeBytes) total = addBytes(total, *app.sizeBytes);
        }
        text += " \u00b7 " + ByteCount::format(total);
    }
    return text;
}

std::vector<std::string> table(const std::vector<InstalledApp>& apps, Sizes sizes) {
    std::vector<std::string> lines{header()};
    for (const InstalledApp& app : apps) lines.push_back(row(app));
    // This empty string becomes the blank line between the rows and the footer.
    lines.emplace_back();
    lines.push_back(footer(apps, sizes));
    return lines;
}

}  // namespace tidora::client::Apps
