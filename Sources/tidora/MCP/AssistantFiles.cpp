/*
 * Reads and replaces the assistants' configuration files, and turns every problem into an
 * AssistantConfigurator::Failure whose message names the path. readText and readObject return what
 * was on disk. The caller passes that text back to write as `old`, and it decides whether a backup
 * is made and whose permission bits the new file gets. readObject treats a missing or empty file
 * as an empty object, so a caller can add to it like any other.
 */
#include "tidora/MCP/AssistantFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "BMCoding/CodingError.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/JsonWriter.h"
#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "tidora/MCP/AssistantConfigurator.h"

namespace tidora::mcp::AssistantFiles {

namespace {

using Failure = AssistantConfigurator::Failure;

// The errno value's message from strerror, used in every failure text below.
std::string describe(int error) { return std::strerror(error); }

}  // namespace

std::string unreadable(const std::string& path, std::string_view reason) {
    // Only one final dot is dropped: reason "bad token." gives "a.json could not be read: bad
    // token; not modifying it."
    if (reason.ends_with('.')) reason.remove_suffix(1);
    return path + " could not be read: " + std::string(reason) + "; not modifying it.";
}

std::optional<std::string> readText(const std::string& path) {
    std::string text;
    if (const int error = Directory::readFile(path, text)) {
        // A dangling link counts as missing too: writing through it creates its target.
        if (error == ENOENT) return std::nullopt;
        // Any error other than a missing file, such as EACCES, stops the caller rather than
        // passing as absent.
        throw Failure(unreadable(path, describe(error)));
    }
    if (!Unicode::isValidUTF8(text)) throw Failure(unreadable(path, "it is not UTF-8 text"));
    return text;
}

Json readObject(const std::string& path, std::optional<std::string>& text) {
    // `text` is set before parsing, so an empty file leaves it holding "" rather than nothing, and
    // write then backs it up as an existing file.
    text = readText(path);
    if (!text || text->empty()) return Json(Json::Object{});
    Json value;
    try {
        value = readJson(*text);
    } catch (const CodingError& error) {
        throw Failure(unreadable(path, error.description()));
    }
    // Text such as "[]" or "3" parses but is refused here.
    if (!value.isObject()) throw Failure(path + " is not a JSON object; not modifying it.");
    return value;
}

std::string jsonText(const Json& object) { return writeJson(object, JsonLayout::pretty) + "\n"; }

void write(const std::string& path, std::string_view text, const std::optional<std::string>& old) {
    // The resolved path is replaced, so a link at `path` stays a link; the folder is taken from
    // the target.
    const std::string target = Directory::followingLinks(path);
    const std::string folder(PathText::parent(target));
    if (const int error = Directory::makeFolders(folder)) {
        throw Failure("Could not create the folder " + folder + ": " + describe(error) + ".");
    }
    mode_t mode = Directory::newFileMode();
    if (old) {
        // Only the lower twelve mode bits are kept, dropping the file-type bits; when no status is
        // available the new-file mode stays.
        if (const auto status = Directory::targetStatus(target)) mode = status->st_mode & 07777;
        // The backup is named after `path` as given, not after the link's target.
        const std::string backup = path + ".tidora-backup";
        if (const int error = Directory::writeReplacing(backup, *old, mode)) {
            throw Failure("Could not write the backup " + backup + ": " + describe(error) +
                          "; not modifying " + path + ".");
        }
    }
    // Runs only after the backup succeeded, so a failed backup throws before the original is
    // touched.
    if (const int error = Directory::writeReplacing(target, text, mode)) {
        throw Failure("Could not write " + path + ": " + describe(error) + ".");
    }
}

}  // namespace tidora::mcp::AssistantFiles
