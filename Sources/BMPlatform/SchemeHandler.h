#pragma once
// Stand-in for the platform's registry of URL schemes, which sends "tidora://…" addresses to the
// application declared for them: a desktop entry that names the application's program and the
// scheme's handler type, and the user's default for that type in mimeapps.list. The application
// writes both at each start, each only when it would change, so that the desktop's opener
// (xdg-open) hands the agent's approval addresses to it.
//
// What it cannot do as the platform does: desktops read these files when they like; an opener
// started before the first write may not know the handler yet.

#include <filesystem>
#include <string>
#include <string_view>

namespace tidora::SchemeHandler {

struct Registration {
    // The user's home folder: the entry goes to ~/.local/share/applications, the default to
    // ~/.config/mimeapps.list.
    std::filesystem::path home;
    // The desktop entry's file name ("com.tidora.app.desktop").
    std::string desktopID;
    // The name the desktop shows ("Tidora").
    std::string name;
    // The program that receives the address as its one argument.
    std::filesystem::path program;
    // "tidora".
    std::string scheme;
};

// Writes what is missing or different. Throws SystemError when a file cannot be written, and
// std::invalid_argument for a program path a desktop entry cannot carry (control characters,
// bytes that are not UTF-8).
void install(const Registration& registration);

// The desktop entry's text.
std::string desktopEntry(const Registration& registration);

// The program path as one argument of an Exec line: quoted when it is empty or holds anything
// but letters, digits, non-ASCII text and "/._-+,@:%"; inside the quotes '"', '`', '$' and '\'
// are escaped; "%" is always doubled; then every backslash is doubled once more for the entry's
// own string escapes.
std::string execArgument(const std::string& program);

// mimeapps.list's text with `desktopID` as the default of `mimeType` in [Default Applications]
// (the group added when missing); every other line as it was.
std::string withDefault(std::string_view mimeApps, std::string_view mimeType,
                        std::string_view desktopID);

}  // namespace tidora::SchemeHandler
