/*
 * Exercises registering the app as handler of a URL scheme on a freedesktop desktop. execArgument
 * turns a program path into a quoted Exec argument and throws for a newline or invalid UTF-8.
 * withDefault edits mimeapps.list text so the scheme's key names the desktop ID. install writes
 * the desktop entry and mimeapps.list under a given home, and leaves unchanged files unwritten.
 */
#include "BMPlatform/SchemeHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Support/Processes.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// Plain paths stay bare, even non-ASCII UTF-8; a space or a $, ", ` or backslash makes the
// argument double-quoted; % is doubled to %% whether quoted or not. In the C++ literals, "\\\\$"
// means two backslashes before $.
TEST(SchemeHandler, ExecArgumentsFollowTheDesktopEntryQuoting) {
    const struct {
        const char* program;
        const char* argument;
    } cases[] = {
        {"/opt/Tidora.app/Contents/MacOS/Tidora", "/opt/Tidora.app/Contents/MacOS/Tidora"},
        {"/home/me/My Apps/Tidora", "\"/home/me/My Apps/Tidora\""},
        {"/tmp/100%/Tidora", "/tmp/100%%/Tidora"},
        {"/tmp/a b%c/T", "\"/tmp/a b%%c/T\""},
        {"/tmp/$HOME/\"q\"/`x`", "\"/tmp/\\\\$HOME/\\\\\"q\\\\\"/\\\\`x\\\\`\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
        {"/tmp/Caf\u00e9/T", "/tmp/Caf\u00e9/T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(SchemeHandler::execArgument(c.program), c.argument);
    }
    // A newline and a lone 0xff byte, which is not UTF-8, are rejected with std::invalid_argument.
    EXPECT_THROW(SchemeHandler::execArgument("/tmp/a\nb"), std::invalid_argument);
    EXPECT_THROW(SchemeHandler::execArgument("/tmp/\xff"), std::invalid_argument);
}

TEST(SchemeHandler, TheDefaultJoinsMimeAppsKeepingEveryOtherLine) {
    const std::string key = "x-scheme-handler/tidora";
    const std::string id = "com.tidora.app.desktop";
    // Empty text gains a new [Default Applications] group with just our key.
    EXPECT_EQ(SchemeHandler::withDefault("", key, id),
              "[Default Applications]\nx-scheme-handler/tidora=com.tidora.app.desktop\n");
    const std::string other = "[Added Associations]\ntext/plain=gedit.desktop;\n";
    // A file without that group keeps its text, and the new group follows after a blank line.
    EXPECT_EQ(SchemeHandler::withDefault(other, key, id),
              other + "\n[Default Applications]\nx-scheme-handler/tidora=com.tidora.app.desktop\n");
    const std::string existing =
        "# mine\n[Default "
        "Applications]\ntext/html=firefox.desktop\nx-scheme-handler/tidora=old.desktop\n"
        "[Added Associations]\nimage/png=eog.desktop;\n";
    // An existing value for our key is replaced in place; the comment, other keys and later groups
    // keep their order.
    EXPECT_EQ(
        SchemeHandler::withDefault(existing, key, id),
        "# mine\n[Default "
        "Applications]\ntext/html=firefox.desktop\nx-scheme-handler/tidora=com.tidora.app.desktop\n"
        "[Added Associations]\nimage/png=eog.desktop;\n");
    const std::string withoutOurs =
        "[Default Applications]\ntext/html=firefox.desktop\n[Other]\na=b\n";
    // A missing key is added at the end of [Default Applications], before the next group starts.
    EXPECT_EQ(SchemeHandler::withDefault(withoutOurs, key, id),
              "[Default "
              "Applications]\ntext/html=firefox.desktop\nx-scheme-handler/"
              "tidora=com.tidora.app.desktop\n[Other]\na=b\n");
    // A second run over its own result changes nothing.
    const std::string done = SchemeHandler::withDefault(existing, key, id);
    EXPECT_EQ(SchemeHandler::withDefault(done, key, id), done);
}

TEST(SchemeHandler, InstallWritesOnlyWhatChanged) {
    TempDir home;
    // The program path holds a space, so the Exec line must show it quoted, followed by %u.
    const SchemeHandler::Registration registration{.home = home.path(),
                                                   .desktopID = "com.tidora.app.desktop",
                                                   .name = "Tidora",
                                                   .program = "/opt/My Apps/Tidora",
                                                   .scheme = "tidora"};
    // The file is created first, with its folder, so the ofstream below can open it and fill it
    // with one existing default.
    home.file(".config/mimeapps.list");
    std::ofstream(home.path() / ".config/mimeapps.list")
        << "[Default Applications]\ntext/html=firefox.desktop\n";
    SchemeHandler::install(registration);
    const auto entry = home.path() / ".local/share/applications/com.tidora.app.desktop";
    EXPECT_NE(testing::readFile(entry).find("Exec=\"/opt/My Apps/Tidora\" %u\n"),
              std::string::npos);
    EXPECT_NE(testing::readFile(entry).find("MimeType=x-scheme-handler/tidora;\n"),
              std::string::npos);
    EXPECT_EQ(testing::readFile(home.path() / ".config/mimeapps.list"),
              "[Default "
              "Applications]\ntext/html=firefox.desktop\nx-scheme-handler/"
              "tidora=com.tidora.app.desktop\n");

    // Unchanged files are not written again.
    const auto stamp = std::filesystem::last_write_time(entry) - std::chrono::hours(1);
    std::filesystem::last_write_time(entry, stamp);
    std::filesystem::last_write_time(home.path() / ".config/mimeapps.list", stamp);
    SchemeHandler::install(registration);
    EXPECT_EQ(std::filesystem::last_write_time(entry), stamp);
    EXPECT_EQ(std::filesystem::last_write_time(home.path() / ".config/mimeapps.list"), stamp);
}

}  // namespace
}  // namespace tidora
