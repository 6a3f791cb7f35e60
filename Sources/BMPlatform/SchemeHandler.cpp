/*
 * Registers the application as a URL scheme's handler by writing a desktop entry and a default in
 * mimeapps.list under the user's home. install builds the entry text with desktopEntry, which
 * quotes the program through execArgument. It then merges the default into the current
 * mimeapps.list text with withDefault. Each file is written only when its new text differs from
 * what is on disk.
 */
#include "BMPlatform/SchemeHandler.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"

namespace tidora::SchemeHandler {

namespace {

constexpr std::string_view defaultsGroup = "[Default Applications]";

// These bytes may stand unquoted in an Exec argument. Any other ASCII byte forces quotes, while
// bytes from 0x80 up (UTF-8 text) never do.
bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+,@:%").find(c) != std::string_view::npos;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeIfChanged(const std::filesystem::path& path, const std::string& text) {
    // A file that already holds exactly this text is left alone.
    if (Directory::targetExists(path.string()) && readAll(path) == text) return;
    if (const int error = Directory::makeFolders(path.parent_path().string())) {
        throw SystemError("Cannot create " + path.parent_path().string(), error);
    }
    if (const int error = Directory::writeReplacing(path.string(), text, 0644)) {
        throw SystemError("Cannot write " + path.string(), error);
    }
}

// Splits on '\n', and a final newline adds no empty line. For example, "a\nb\n" gives {"a","b"},
// and "a\n\nb" gives {"a","","b"}.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::string_view trimmedLine(std::string_view line) {
    // Stripping a trailing '\r' lets lines ending in "\r\n" match group names and keys.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

}  // namespace

std::string execArgument(const std::string& program) {
    if (!Unicode::isValidUTF8(program))
        throw std::invalid_argument("The program's path is not valid UTF-8");
    // An empty path is quoted so that it still forms an argument.
    bool quote = program.empty();
    for (const char c : program) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            throw std::invalid_argument("The program's path holds a control character");
        // For example, "/opt/My App/run" holds a space, so it is quoted; non-ASCII bytes alone
        // never cause quoting.
        if (!plain(c) && byte < 0x80) quote = true;
    }
    std::string argument = quote ? "\"" : "";
    for (const char c : program) {
        switch (c) {
        // Escaped once for the quoting rule, then each backslash once more for the string rule.
        case '"': argument += "\\\\\""; break;
        case '`': argument += "\\\\`"; break;
        case '$': argument += "\\\\$"; break;
        // One backslash becomes four: two from the quoting rule, each doubled again for the string
        // rule.
        case '\\': argument += "\\\\\\\\"; break;
        // "%" starts a field code in Exec lines, so it is doubled whether quoted or not.
        case '%': argument += "%%"; break;
        default: argument += c;
        }
    }
    if (quote) argument += "\"";
    return argument;
}

std::string desktopEntry(const Registration& registration) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           registration.name +
           "\n"
           "Exec=" +
           execArgument(registration.program.string()) +
           " %u\n"
           "MimeType=x-scheme-handler/" +
           registration.scheme +
           ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

std::string withDefault(std::string_view mimeApps, std::string_view mimeType,
                        std::string_view desktopID) {
    // For example, "x-scheme-handler/tidora=com.tidora.app.desktop"; the key is the same text up
    // to and including "=".
    const std::string entry = std::string(mimeType) + "=" + std::string(desktopID);
    const std::string key = std::string(mimeType) + "=";
    std::string out;
    bool inDefaults = false;
    bool sawDefaults = false;
    bool written = false;
    for (const std::string_view line : lines(mimeApps)) {
        const std::string_view trimmed = trimmedLine(line);
        if (trimmed.starts_with("[")) {
            // Leaving the defaults group without our key: it goes at the group's end.
            if (inDefaults && !written) {
                out += entry + "\n";
                written = true;
            }
            // Only a header equal to "[Default Applications]" after trimming opens the defaults
            // group.
            inDefaults = trimmed == defaultsGroup;
            sawDefaults = sawDefaults || inDefaults;
        } else if (inDefaults && trimmed.starts_with(key)) {
            if (!written) out += entry + "\n";
            written = true;
            continue;
        }
        out += std::string(line) + "\n";
    }
    // The defaults group was the last group, so the entry goes at the end of the text.
    if (inDefaults && !written) {
        out += entry + "\n";
        written = true;
    }
    if (!sawDefaults) {
        // A blank line separates the new group from earlier text unless one is already there; for
        // example, "[Added Associations]\nx=y\n" gains one "\n" first.
        if (!out.empty() && !out.ends_with("\n\n")) out += "\n";
        out += std::string(defaultsGroup) + "\n" + entry + "\n";
    }
    return out;
}

void install(const Registration& registration) {
    const std::filesystem::path entry =
        registration.home / ".local/share/applications" / registration.desktopID;
    writeIfChanged(entry, desktopEntry(registration));
    const std::filesystem::path mimeApps = registration.home / ".config/mimeapps.list";
    // A missing mimeapps.list reads as empty text, and withDefault then returns the defaults group
    // alone.
    const std::string current =
        Directory::targetExists(mimeApps.string()) ? readAll(mimeApps) : std::string();
    const std::string wanted =
        withDefault(current, "x-scheme-handler/" + registration.scheme, registration.desktopID);
    if (wanted != current) writeIfChanged(mimeApps, wanted);
}

}  // namespace tidora::SchemeHandler
