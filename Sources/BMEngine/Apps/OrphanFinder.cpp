/*
 * Finds Library entries whose lower-cased names, with a data suffix cut, look like reverse-domain
 * bundle identifiers, and keeps those no known application accounts for. collect reads each folder
 * of `folders` in turn, in plain text order within a folder. orphans then filters the candidates
 * against the installed identifiers, Launch Services' identifiers, installed vendor prefixes, and
 * identifiers that extend or are extended by installed ones. Apple's identifiers are never
 * reported.
 */
#include "BMEngine/Apps/OrphanFinder.h"

#include <algorithm>

#include "BMCoding/Unicode.h"
#include "BMEngine/Apps/FolderListing.h"

namespace tidora {

namespace {

// Only the first suffix that matches is cut.
constexpr std::string_view cutSuffixes[] = {".plist", ".savedstate", ".binarycookies"};

// The first two non-empty parts joined with "." (or the only one): what one vendor's identifiers share.
std::string vendorPrefix(std::string_view identifier) {
    std::string out;
    int parts = 0;
    // "com.example.app.helper" gives "com.example"; "com" gives "com"; "" gives "".
    while (!identifier.empty() && parts < 2) {
        const auto dot = identifier.find('.');
        const std::string_view part = identifier.substr(0, dot);
        identifier =
            dot == std::string_view::npos ? std::string_view{} : identifier.substr(dot + 1);
        // The empty part of "com..example" was already consumed, so skipping it still moves on and
        // the result is "com.example".
        if (part.empty()) continue;
        if (parts++ > 0) out += '.';
        out += part;
    }
    return out;
}

bool isIdentifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

std::vector<OrphanFinder::Candidate> OrphanFinder::collect() const {
    std::vector<Candidate> out;
    const std::string library = home + "/Library";
    for (const auto& place : folders) {
        const std::string folder = library + "/" + std::string(place.folder);
        auto names = FolderListing::names(folder);
        if (!names) continue;
        FolderListing::sortPlain(*names);
        for (const auto& name : *names) {
            // Lower-cased before the suffix test, so "Com.Foo.Bar.PLIST" becomes "com.foo.bar".
            std::string identifier = Unicode::lowercased(name);
            for (const auto suffix : cutSuffixes) {
                if (identifier.ends_with(suffix)) {
                    identifier.resize(identifier.size() - suffix.size());
                    break;
                }
            }
            if (looksLikeBundleID(identifier))
                out.push_back({folder + "/" + name, identifier, std::string(place.label)});
        }
    }
    return out;
}

std::vector<OrphanFinder::Candidate> OrphanFinder::orphans(
    const std::vector<Candidate>& candidates, const std::set<std::string>& installed,
    const std::set<std::string>& knownToLaunchServices) {
    std::set<std::string, std::less<>> installedVendors;
    // One installed application covers its whole vendor: while "com.example.editor" is installed,
    // "com.example.old" is never reported.
    for (const auto& identifier : installed) installedVendors.insert(vendorPrefix(identifier));

    // c begins with an installed identifier followed by ".": some proper prefix of c that ends
    // before one of its dots is installed.
    const auto extendsInstalled = [&installed](const std::string& c) {
        // For "a.b.c.d" the prefixes "a", "a.b" and "a.b.c" are tried.
        for (auto dot = c.find('.'); dot != std::string::npos; dot = c.find('.', dot + 1)) {
            if (installed.contains(c.substr(0, dot))) return true;
        }
        return false;
    };
    // An installed identifier begins with c followed by ".": the set is sorted, so such identifiers
    // follow c + "." directly.
    const auto extendedByInstalled = [&installed](const std::string& c) {
        const std::string prefix = c + ".";
        // For c = "com.x", "com.x." sorts before every "com.x.*", so only the first entry at or
        // after it needs checking.
        const auto next = installed.lower_bound(prefix);
        return next != installed.end() && next->starts_with(prefix);
    };

    std::vector<Candidate> out;
    for (const auto& candidate : candidates) {
        const std::string& c = candidate.bundleID;
        // Apple's own data is never reported, whether or not an Apple application is installed.
        if (c.starts_with("com.apple.")) continue;
        if (installed.contains(c) || knownToLaunchServices.contains(c)) continue;
        if (installedVendors.contains(vendorPrefix(c))) continue;
        if (extendsInstalled(c) || extendedByInstalled(c)) continue;
        out.push_back(candidate);
    }
    return out;
}

bool OrphanFinder::looksLikeBundleID(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A name needs at least three parts, so "com.example" alone is not taken.
    if (parts.size() < 3) return false;
    // The first part must be one of the listed top-level domains.
    if (std::find(topLevelDomains.begin(), topLevelDomains.end(), parts.front()) ==
        topLevelDomains.end())
        return false;
    // An empty part (from a doubled, leading or trailing dot) or any character other than ASCII
    // letters, digits, "-" and "_" rejects the name.
    return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), isIdentifierCharacter);
    });
}

}  // namespace tidora
