/*
 * Maps plan items to an application by bundle identifier so they can be titled and given an icon.
 * Candidate identifiers come from the item's owner, from its own name through bundleID, or from
 * vendorApps by folder name. iconPath records both hits (m_cache) and misses (m_misses), so it
 * asks the workspace at most once per identifier. displayName keeps only the names it found in
 * m_names, so it asks again for an identifier that has no application.
 */
#include "TidoraAppCore/ItemIcons.h"

#include <array>
#include <utility>
#include <vector>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"

namespace tidora::app {

namespace {

// Keys are lower-case whole folder names, matched against the key that vendorApp lower-cases. Two
// keys may lead to the same application.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> vendorApps{{
    {"google", "com.google.Chrome"},
    {"firefox", "org.mozilla.firefox"},
    {"mozilla", "org.mozilla.firefox"},
    {"microsoft edge", "com.microsoft.edgemac"},
    {"bravesoftware", "com.brave.Browser"},
    {"slack", "com.tinyspeck.slackmacgap"},
    {"spotify", "com.spotify.client"},
    {"discord", "com.hnc.Discord"},
    {"jetbrains", "com.jetbrains.intellij"},
}};

// These are compared with the lower-cased last piece, so "Plist" also counts. At most one suffix
// is dropped.
constexpr std::array<std::string_view, 5> droppedSuffixes{"plist", "savedstate", "binarycookies",
                                                          "shipit", "helper"};

void eraseAll(std::string& text, std::string_view piece) {
    // The search resumes where the erase happened, so adjacent copies all go: "Foo.app.app"
    // becomes "Foo".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
}

}  // namespace

std::optional<std::string> ItemIcons::bundleID(std::string_view name) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        // Empty pieces are skipped, so leading, trailing or doubled dots add no piece.
        if (end > start) pieces.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    // "com.google.Chrome.plist" has four pieces, loses "plist", and joins back to
    // "com.google.Chrome". "foo.plist" has two pieces and stops here.
    if (pieces.size() <= 2) return std::nullopt;
    const std::string last = Unicode::lowercased(pieces.back());
    for (const std::string_view suffix : droppedSuffixes) {
        if (last == suffix) {
            pieces.pop_back();
            break;
        }
    }
    // This is checked again after the suffix is dropped, because "com.foo.plist" has three pieces
    // but only two remain.
    if (pieces.size() < 3) return std::nullopt;
    std::string joined(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        joined += '.';
        joined += pieces[i];
    }
    return joined;
}

std::optional<std::string> ItemIcons::vendorApp(std::string_view folderName) {
    const std::string key = Unicode::lowercased(folderName);
    for (const auto& [folder, bundle] : vendorApps) {
        if (folder == key) return std::string(bundle);
    }
    return std::nullopt;
}

std::string ItemIcons::displayName(const PlanItem& item) {
    // An item keeps its own name when it is a Docker object or when its name differs from its
    // path's last component. Only a name taken straight from the path is replaced.
    if (item.docker) return item.name;
    const std::string component = std::string(PathText::lastComponent(item.path));
    if (item.name != component) return item.name;
    std::optional<std::string> identifier = bundleID(component);
    if (!identifier) identifier = vendorApp(component);
    if (!identifier) return item.name;

    std::string name;
    if (const auto known = m_names.find(*identifier); known != m_names.end()) {
        name = known->second;
    } else {
        const auto application = m_workspace.applicationPath(*identifier);
        // Not recorded: the look-up is tried again next time.
        if (!application) return item.name;
        // The application's file name without ".app" is used, so "/Applications/Slack.app" gives
        // "Slack". It is then kept for the identifier.
        name = std::string(PathText::lastComponent(*application));
        eraseAll(name, ".app");
        m_names.emplace(*identifier, name);
    }
    // The suffix test reads the item's own component, so two items that share an identifier can
    // still get different titles.
    if (Unicode::lowercased(component).ends_with(".shipit")) name += " updates";
    return name;
}

std::optional<std::string> ItemIcons::iconPath(const PlanItem& item) {
    // An application item draws its own bundle, and the three categories listed first never get an
    // application icon.
    switch (item.category) {
    case CleanCategory::installers:
    case CleanCategory::projectArtifacts:
    case CleanCategory::largeFiles: return std::nullopt;
    case CleanCategory::applications: return item.path;
    default: break;
    }
    const std::string component = std::string(PathText::lastComponent(item.path));
    std::vector<std::string> candidates;
    if (item.ownerBundleID) candidates.push_back(*item.ownerBundleID);
    if (auto fromName = bundleID(component)) candidates.push_back(std::move(*fromName));
    if (auto vendor = vendorApp(component)) candidates.push_back(std::move(*vendor));
    // Candidates are tried in the order owner, name, vendor, and the first one found wins. A
    // recorded miss moves on to the next candidate without asking the workspace again.
    for (const std::string& candidate : candidates) {
        if (const auto cached = m_cache.find(candidate); cached != m_cache.end())
            return cached->second;
        if (m_misses.contains(candidate)) continue;
        if (auto application = m_workspace.applicationPath(candidate)) {
            m_cache.emplace(candidate, *application);
            return application;
        }
        m_misses.insert(candidate);
    }
    return std::nullopt;
}

ItemIcons::Symbol ItemIcons::symbol(const PlanItem& item) {
    if (item.docker) {
        switch (item.docker->kind) {
        case DockerItem::Kind::volume: return {"externaldrive", Palette::dockerBlue};
        case DockerItem::Kind::buildCache: return {"square.stack.3d.up", Palette::dockerBlue};
        default: return {"shippingbox.fill", Palette::dockerBlue};
        }
    }
    // Non-Docker items use the free function app::symbol for the category, not this static member.
    return {app::symbol(item.category), tint(item.category)};
}

}  // namespace tidora::app
