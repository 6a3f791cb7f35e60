// The built-in tables of the safety policy, in their exact order: the order is the order in which
// rows are tested, and the first matching row decides.

#include "SafetyGuard/SafetyPolicy.h"

namespace tidora {

// Matched three ways in evaluate: a path equal to or under a row is denied as protected, a path
// holding one is denied as containing it, and only these rows carry a link-resolved key. Matching
// is by components, so a file row such as "~/.netrc" works like a folder row. Example:
// "/private/var" holds "/private/var/db" and is denied as containing it.
const std::vector<PathRule>& SafetyPolicy::defaultProtected() {
    // Function-local static: built once on the first call with thread-safe initialisation, then
    // returned by reference; each policy copies the rows into its own compiled tables.
    static const std::vector<PathRule> rows{
        {"/System", "macOS system volume"},
        {"/usr", "System binaries"},
        {"/bin", "System binaries"},
        {"/sbin", "System binaries"},
        {"/private/etc", "System configuration"},
        {"/private/var/db", "System databases"},
        {"/Library/Keychains", "System keychains"},
        {"/Library/Application Support/com.apple.TCC", "Privacy permissions database"},
        {"/Applications/Safari.app", "Safari (system app)"},
        {"~/Library/Keychains", "Keychains"},
        {"~/Library/Mobile Documents", "iCloud Drive"},
        {"~/Library/CloudStorage", "Cloud storage (Dropbox, Google Drive, OneDrive\u2026)"},
        {"~/Library/Mail", "Mail data"},
        {"~/Library/Messages", "Messages"},
        {"~/Library/Calendars", "Calendars"},
        {"~/Library/Safari", "Safari bookmarks and history"},
        {"~/Library/Accounts", "Internet accounts"},
        {"~/Library/Application Support/AddressBook", "Contacts"},
        {"~/Library/Application Support/com.apple.TCC", "Privacy permissions database"},
        {"~/Library/Application Support/Tidora", "Tidora data"},
        {"~/Library/Preferences/com.tidora.app.plist", "Tidora settings"},
        {"~/Library/Application Support/Brightmop", "Tidora data (old name)"},
        {"~/Library/Preferences/com.brightmop.app.plist", "Tidora settings (old name)"},
        {"~/Library/Group Containers/group.com.apple.notes", "Notes"},
        {"~/Pictures/Photos Library.photoslibrary", "Photos library"},
        {"~/.ssh", "SSH keys"},
        {"~/.gnupg", "GPG keys"},
        {"~/.aws", "AWS credentials"},
        {"~/.azure", "Azure credentials"},
        {"~/.kube", "Kubernetes credentials"},
        {"~/.netrc", "Network credentials"},
        {"~/.password-store", "Password store"},
        {"~/.config/gcloud", "Google Cloud credentials"},
    };
    return rows;
}

// Denied only on exact key equality, so the folder itself is never removed while what lies inside
// is still judged by zones. Example: "~/Library/Caches" is denied as structural, while
// "~/Library/Caches/x" goes on to the zone and automatic-root steps.
const std::vector<PathRule>& SafetyPolicy::defaultStructural() {
    static const std::vector<PathRule> rows{
        {"/Users", "Users folder"},
        {"/Library", "System Library folder"},
        {"/Library/Caches", "System caches folder"},
        {"/Library/Logs", "System logs folder"},
        {"/Applications", "Applications folder"},
        {"~", "Home folder"},
        {"~/Library", "Library folder"},
        {"~/Library/Caches", "Caches folder"},
        {"~/Library/Logs", "Logs folder"},
        {"~/Library/Application Support", "Application Support folder"},
        {"~/Library/Preferences", "Preferences folder"},
        {"~/Library/Containers", "Containers folder"},
        {"~/Library/Group Containers", "Group Containers folder"},
        {"~/Library/LaunchAgents", "LaunchAgents folder"},
        {"~/Library/Developer", "Developer folder"},
        {"~/Library/Saved Application State", "Saved Application State folder"},
        {"~/Library/HTTPStorages", "HTTPStorages folder"},
        {"~/Library/WebKit", "WebKit folder"},
        {"~/Library/Cookies", "Cookies folder"},
        {"~/Library/Fonts", "Fonts folder"},
        {"~/Applications", "Applications folder"},
        {"~/Documents", "Documents folder"},
        {"~/Desktop", "Desktop folder"},
        {"~/Downloads", "Downloads folder"},
        {"~/Pictures", "Pictures folder"},
        {"~/Movies", "Movies folder"},
        {"~/Music", "Music folder"},
        {"~/Public", "Public folder"},
        {"~/.Trash", "Trash"},
        {"~/.config", "Config folder"},
        {"~/.cache", "Cache folder"},
        {"~/.local", "Local folder"},
    };
    return rows;
}

// Evaluate takes the longest containing row, so order only settles ties. Example:
// "~/Library/Logs/a" lies under "~" and "~/Library", and the longer gives userLibrary; "~/.zshrc"
// gets "~" and becomes userDotfiles by its leading dot. A path under no row, such as "/opt/x", is
// denied as outside.
const std::vector<ZoneRule>& SafetyPolicy::defaultZones() {
    // The "~/.Trash" rows here and in the other tables are where `standard` inserts the home Trash
    // rows.
    static const std::vector<ZoneRule> rows{
        {"~", PathZone::userContent, false},
        {"~/Library", PathZone::userLibrary, false},
        {"~/.Trash", PathZone::trash, false},
        {"~/Applications", PathZone::applications, false},
        {"/Applications", PathZone::applications, false},
        {"/Library/Caches", PathZone::systemLibrary, true},
        {"/Library/Logs", PathZone::systemLibrary, true},
    };
    return rows;
}

const std::vector<PathRule>& SafetyPolicy::defaultAuto() {
    // The first containing row names the rule and lifts autonomy to auto, unless the zone is
    // userContent. No row here lies under another. Example: "~/.cache/pip/x" is userDotfiles and
    // matches "~/.cache", so it is auto with rule "Tool caches".
    static const std::vector<PathRule> rows{
        {"~/Library/Caches", "User caches"},
        {"~/Library/Logs", "User logs"},
        {"~/.Trash", "Trash"},
        {"~/Library/Developer/Xcode/DerivedData", "Xcode DerivedData"},
        {"~/Library/Developer/CoreSimulator/Caches", "Simulator caches"},
        {"~/.cache", "Tool caches"},
        {"~/.npm/_cacache", "npm cache"},
    };
    return rows;
}

}  // namespace tidora
