/*
 * Finds reclaimable Docker objects and removes them. It runs `docker system df -v --format {{json
 * .}}` once through the runner, decodes both streams to UTF-8, and reads the Images, Containers,
 * Volumes and BuildCache sections of the JSON object into Found rows. Removing an item runs the
 * matching rm or prune command for its kind. The program path is looked up again on every scan and
 * remove. Failures become Availability cases or message strings, trimmed and cut to a fixed number
 * of user-perceived characters.
 */
#include "BMEngine/Disk/DockerFinder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "BMCoding/CodingError.h"
#include "BMCoding/JsonReader.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMPlatform/SystemError.h"
#include "BMProtocol/ByteSum.h"

namespace tidora {

namespace {

// A Docker program that hangs (a stuck daemon socket) must not hold a scan or a clean for ever.
constexpr std::chrono::seconds programTimeout{180};

// Both streams arrive as bytes; ill-formed UTF-8 becomes U+FFFD so that messages can be shown and
// the report parsed.
std::string decodeReplacing(std::string_view bytes) {
    // Valid input is returned as it is, skipping the round trip through UTF-16. Only ill-formed
    // input goes through the ICU conversion.
    if (Unicode::isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

// The first `count` user-perceived characters of a valid UTF-8 text.
std::string leadingCharacters(std::string_view text, std::size_t count) {
    // ASCII text is cut by bytes, since each byte is one character. The exception is "\r\n", which
    // a character break iterator counts as one cluster, so any '\r' sends the text through ICU.
    // For example, "abcdef" with count 3 gives "abc".
    if (Unicode::isASCII(text) && text.find('\r') == std::string_view::npos) {
        return std::string(text.substr(0, count));
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If no break iterator can be made, the text is returned whole rather than cut.
    if (U_FAILURE(status)) return std::string(text);
    characters->setText(unicode);
    int32_t end = 0;
    // Each next() moves one user-perceived character, so an "e" followed by a combining accent
    // counts once. A text shorter than `count` hits DONE and is returned whole.
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    // `end` is a UTF-16 offset from the iterator, so the cut is made on the UnicodeString before
    // converting back to UTF-8.
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

// The report's fields are read as strings only; anything else counts as missing.
std::optional<std::string> text(const Json& object, std::string_view key) {
    // Numbers, booleans, null and nested values all read as missing, just as an absent key does.
    const Json* value = object.find(key);
    if (value == nullptr || !value->isString()) return std::nullopt;
    return value->string();
}

// The fallback stands in both for a missing key and for a value that is not a string.
std::string text(const Json& object, std::string_view key, std::string_view fallback) {
    auto value = text(object, key);
    return value ? std::move(*value) : std::string(fallback);
}

// The decimal integer 0 in any of the spellings a plain integer reading accepts ("0", "+00", "-0").
bool readsAsZero(const std::optional<std::string>& value) {
    // An absent value is not zero, so a row without the field is skipped by the callers. For
    // example, "-0" reads as zero once its sign is dropped, "10" does not, and "" and "+" do not
    // either.
    if (!value) return false;
    std::string_view digits = *value;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

// The objects of one section of the report; a section that is not an array of objects only is
// empty.
std::vector<const Json*> section(const Json& report, std::string_view key) {
    std::vector<const Json*> rows;
    const Json* value = report.find(key);
    if (value == nullptr || !value->isArray()) return rows;
    for (const Json& row : value->array()) {
        // A single non-object row empties the whole section, not just that row.
        if (!row.isObject()) return {};
        rows.push_back(&row);
    }
    return rows;
}

// After each erase the search restarts at the erased position. For example, "sha256:abc" gives
// "abc".
std::string withoutAll(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

void addImages(const Json& report, std::vector<DockerFinder::Found>& out) {
    for (const Json* image : section(report, "Images")) {
        if (!readsAsZero(text(*image, "Containers"))) continue;
        const std::string id = text(*image, "ID", "");
        const std::string repository = text(*image, "Repository", "<none>");
        const std::string tag = text(*image, "Tag", "<none>");
        const auto sizeText = text(*image, "UniqueSize");
        const std::int64_t size =
            DockerFinder::parseSize(sizeText ? *sizeText : text(*image, "Size", "0"));
        if (size <= 0 || id.empty()) continue;
        // For example, "sha256:0123456789abcdef…" gives the short ID "0123456789ab".
        const std::string shortID = leadingCharacters(withoutAll(id, "sha256:"), 12);
        if (repository == "<none>") {
            out.push_back({DockerItem::Kind::image, id, "docker:image/" + shortID,
                           "Unnamed image " + shortID, size,
                           "A dangling image left by a rebuild. Nothing uses it.", true});
        } else if (tag == "<none>") {
            // Without a tag the bare repository would name "<repository>:latest", another image (or
            // none); only the image's id names this one, and several such images of one repository
            // need keys of their own.
            out.push_back(
                {DockerItem::Kind::image, id, "docker:image/" + shortID, repository, size,
                 "Not used by any container. Docker downloads it again when it is needed.", false});
        } else {
            // A tagged image is removed by its "repository:tag" name. The same name also serves as
            // its key and its display name.
            const std::string name = repository + ":" + tag;
            out.push_back(
                {DockerItem::Kind::image, name, "docker:image/" + name, name, size,
                 "Not used by any container. Docker downloads it again when it is needed.", false});
        }
    }
}

// Any state other than running, paused or restarting counts as stopped, compared lower-cased; this
// includes a missing state. Unlike images and volumes, a container with size 0 is still listed.
void addContainers(const Json& report, std::vector<DockerFinder::Found>& out) {
    for (const Json* container : section(report, "Containers")) {
        const std::string state = Unicode::lowercased(text(*container, "State", ""));
        if (state == "running" || state == "paused" || state == "restarting") continue;
        const std::string id = text(*container, "ID", "");
        const auto names = text(*container, "Names");
        // Without a Names field, the first 12 characters of the ID stand in as the name. That name
        // then also forms the key.
        const std::string name = names ? *names : leadingCharacters(id, 12);
        const auto labels = DockerFinder::labelMap(text(*container, "Labels"));
        const auto project = labels.find("com.docker.compose.project");
        std::string reason =
            project != labels.end()
                ? "A stopped container of compose project \u201c" + project->second +
                      "\u201d. Removing it deletes changes made inside it; its volumes are kept."
                : "A stopped container. Removing it deletes changes made inside it; its volumes "
                  "are kept.";
        // The check on the ID comes after the reason is built, but a row without an ID still
        // produces nothing.
        if (id.empty()) continue;
        out.push_back({DockerItem::Kind::container, id, "docker:container/" + name, name,
                       DockerFinder::parseSize(text(*container, "Size", "0")), std::move(reason),
                       false});
    }
}

void addVolumes(const Json& report, std::vector<DockerFinder::Found>& out) {
    for (const Json* volume : section(report, "Volumes")) {
        // Only volumes whose Links field reads as zero, meaning attached to no container, are
        // candidates.
        if (!readsAsZero(text(*volume, "Links"))) continue;
        const std::string name = text(*volume, "Name", "");
        const std::int64_t size = DockerFinder::parseSize(text(*volume, "Size", "0"));
        if (name.empty() || size <= 0) continue;
        const auto labels = DockerFinder::labelMap(text(*volume, "Labels"));
        const auto project = labels.find("com.docker.compose.project");
        const auto composeVolume = labels.find("com.docker.compose.volume");
        std::string display = name;
        // The anonymous label wins over the compose labels. Without either, the raw volume name is
        // shown.
        if (labels.contains("com.docker.volume.anonymous")) {
            display = "Anonymous volume " + leadingCharacters(name, 12);
        } else if (project != labels.end() && composeVolume != labels.end()) {
            display = composeVolume->second + " (compose project " + project->second + ")";
        }
        out.push_back({DockerItem::Kind::volume, name, "docker:volume/" + name, std::move(display),
                       size,
                       "Not attached to any container. Removing a volume deletes its data for "
                       "good: databases, "
                       "uploads and other files.",
                       false});
    }
}

// Entries that are in use or shared are left out; only the exact string "true" marks them. The
// rest are summed into one preselected item whose reference is empty, since removing it prunes the
// whole cache.
void addBuildCache(const Json& report, std::vector<DockerFinder::Found>& out) {
    std::int64_t total = 0;
    for (const Json* entry : section(report, "BuildCache")) {
        if (text(*entry, "InUse", "false") == "true" || text(*entry, "Shared", "false") == "true")
            continue;
        total = addBytes(total, DockerFinder::parseSize(text(*entry, "Size", "0")));
    }
    if (total > 0) {
        out.push_back({DockerItem::Kind::buildCache, "", "docker:build-cache", "Build cache", total,
                       "Layers cached by docker build. Rebuilt the next time you build an image.",
                       true});
    }
}

}  // namespace

// An empty runner is replaced by the static run, so `runner` is never empty after construction.
DockerFinder::DockerFinder(std::string home, std::optional<std::string> executable, Runner runner)
    : home(std::move(home)),
      runner(runner ? std::move(runner) : Runner(&DockerFinder::run)),
      executableOverride(std::move(executable)) {}

std::optional<std::string> DockerFinder::executable() const {
    // An override is returned without checking that it is executable. Only an empty override means
    // there is no program.
    if (executableOverride) {
        if (executableOverride->empty()) return std::nullopt;
        return *executableOverride;
    }
    // Debian's own package installs the program as /usr/bin/docker.
    const std::string candidates[] = {
        "/usr/local/bin/docker",
        "/opt/homebrew/bin/docker",
        home + "/.orbstack/bin/docker",
        "/Applications/OrbStack.app/Contents/MacOS/xbin/docker",
        "/Applications/Docker.app/Contents/Resources/bin/docker",
        "/usr/bin/docker",
    };
    // The first candidate that is an executable file wins, so the order of the list sets the
    // precedence.
    for (const auto& candidate : candidates) {
        if (Directory::isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

DockerFinder::Availability DockerFinder::scan() const {
    const auto program = executable();
    if (!program) return Availability::notInstalled();
    // Exit status 0 always means found, even when parsing yields nothing. Any other status,
    // including 127 for a launch failure, means notRunning, with the error stream cut to 200
    // characters.
    const RunResult result = runner(*program, {"system", "df", "-v", "--format", "{{json .}}"});
    if (result.status == 0) return Availability::found(parse(result.output));
    const std::string message = Unicode::trimmed(result.error, Unicode::Blanks::whiteSpace);
    if (message.empty()) return Availability::notRunning("Docker did not answer");
    return Availability::notRunning(leadingCharacters(message, 200));
}

std::optional<std::string> DockerFinder::remove(const DockerItem& item) const {
    const auto program = executable();
    if (!program) return "Docker is not installed";
    std::vector<std::string> arguments;
    // The build-cache case ignores item.reference and prunes with --force, so it never waits on a
    // confirmation prompt.
    switch (item.kind) {
    case DockerItem::Kind::image: arguments = {"image", "rm", item.reference}; break;
    case DockerItem::Kind::container: arguments = {"container", "rm", item.reference}; break;
    case DockerItem::Kind::volume: arguments = {"volume", "rm", item.reference}; break;
    case DockerItem::Kind::buildCache: arguments = {"builder", "prune", "--force"}; break;
    }
    const RunResult result = runner(*program, arguments);
    if (result.status == 0) return std::nullopt;
    const std::string message = Unicode::trimmed(result.error, Unicode::Blanks::whiteSpace);
    // For example, status 1 with an empty error stream gives "docker exited with 1".
    if (message.empty()) return "docker exited with " + std::to_string(result.status);
    return leadingCharacters(message, 300);
}

DockerFinder::RunResult DockerFinder::run(const std::string& executable,
                                          const std::vector<std::string>& arguments) {
    ProcessRequest request;
    request.program = executable;
    request.arguments = arguments;
    request.timeout = programTimeout;
    const ProcessResult result = runProcess(request);
    if (!result.started)
        return {127, "", "Could not launch " + executable + ": " + errnoText(result.startError)};
    return {static_cast<std::int32_t>(result.terminationStatus), decodeReplacing(result.output),
            decodeReplacing(result.errors)};
}

std::vector<DockerFinder::Found> DockerFinder::parse(std::string_view data) {
    std::vector<Found> out;
    Json report;
    // Only CodingError is caught here; any other exception from the reader propagates to the
    // caller.
    try {
        report = readJson(decodeReplacing(data));
    } catch (const CodingError&) {
        return out;
    }
    if (!report.isObject()) return out;
    // The calls run in this order, so the result always lists images, then containers, volumes and
    // the build cache.
    addImages(report, out);
    addContainers(report, out);
    addVolumes(report, out);
    addBuildCache(report, out);
    return out;
}

std::int64_t DockerFinder::parseSize(std::string_view text) {
    // Only spaces and tabs are trimmed. A text made only of them gives 0.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    // The suffixes are tried in order, and "B" comes last because every other suffix also ends in
    // "B". For example, "1.5GB" matches "GB" and gives 1.5 × 1e9 = 1500000000. A text without a
    // unit suffix gives 0.
    static constexpr std::pair<std::string_view, double> units[] = {
        {"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"kB", 1e3}, {"KB", 1e3}, {"B", 1},
    };
    for (const auto& [suffix, unit] : units) {
        if (!text.ends_with(suffix)) continue;
        std::string_view number = text.substr(0, text.size() - suffix.size());
        // A leading "+" is a valid sign for a decimal reading; from_chars alone refuses it.
        if (number.size() > 1 && number.front() == '+' && number[1] != '-' && number[1] != '+') {
            number.remove_prefix(1);
        }
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // Trailing junk fails as well, so "1.5xGB" gives 0 rather than 1.5 GB.
        if (error != std::errc() || end != number.data() + number.size()) return 0;
        const double bytes = value * unit;
        // 2^63 is exactly representable; anything from there on (or not finite) is no size at all.
        if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0 ||
            bytes < -9223372036854775808.0)
            return 0;
        // The cast truncates toward zero: "1.5B" gives 1, and "-2kB" gives -2000, which the
        // callers that check size drop.
        return static_cast<std::int64_t>(bytes);
    }
    return 0;
}

std::map<std::string, std::string> DockerFinder::labelMap(
    const std::optional<std::string>& labels) {
    std::map<std::string, std::string> map;
    if (!labels) return map;
    std::string_view rest = *labels;
    // The text is split at every comma, so a value that contains a comma is split too. Empty
    // pieces are skipped, leading '=' signs are dropped, a piece without '=' gets an empty value,
    // and a later key overwrites an earlier one. For example, "a=1,,=b=2,c" gives {a:"1", b:"2",
    // c:""}.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (piece.empty()) continue;
        piece.remove_prefix(std::min(piece.find_first_not_of('='), piece.size()));
        const auto equals = piece.find('=');
        std::string key(piece.substr(0, equals));
        std::string value =
            equals == std::string_view::npos ? "" : std::string(piece.substr(equals + 1));
        map.insert_or_assign(std::move(key), std::move(value));
    }
    return map;
}

}  // namespace tidora
