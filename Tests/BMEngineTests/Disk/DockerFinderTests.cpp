/*
 * Tests for DockerFinder: its size and label parsers, how it turns a `docker system df -v` JSON
 * report into findings, how it runs a docker program to scan and remove, and how it locates that
 * program. FakeDocker puts a copy of the fixture program in a temporary folder; each test writes
 * the output, error text and exit status it should give, runs a scan or removal through a fresh
 * finder, and then reads back the arguments the program recorded. Static parsing tests need no
 * program at all.
 */
#include "BMEngine/Disk/DockerFinder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using Finding = DockerFinder::Found;
using Availability = DockerFinder::Availability;

// A copy of the fake docker program in a folder of its own, steered through files beside it.
class FakeDocker {
public:
    // Each FakeDocker owns a new temporary folder, so copy_file never meets an existing "docker"
    // there.
    FakeDocker() {
        const auto source =
            std::filesystem::path(TIDORA_FIXTURES) / "fake-docker";
        std::filesystem::copy_file(source, program());
    }
    std::string program() const { return (m_dir.path() / "docker").string(); }
    // All three files are rewritten on every call, so a later answer fully replaces an earlier
    // one, including a failing status.
    void answer(const std::string& output, const std::string& errors = "", int status = 0) const {
        write("stdout", output);
        write("stderr", errors);
        write("status", std::to_string(status));
    }
    // The arguments of the last run, one per entry.
    std::vector<std::string> arguments() const {
        // A missing "arguments" file leaves the stream failed and the result empty.
        std::ifstream in(m_dir.path() / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The temporary folder doubles as the home folder, and the program path is given explicitly,
    // so no search takes place.
    DockerFinder finder() const { return DockerFinder(m_dir.str(), program()); }

private:
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the program next runs.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(m_dir.path() / name) << text;
    }
    TempDir m_dir;
};

// Sizes use decimal units, with kB and KB both meaning 1,000; for example "0.5MB" is 0.5 ×
// 1,000,000 = 500,000. Whitespace around the text is trimmed, but a space between number and unit,
// a missing or lower-case unit, a binary unit, a non-finite or out-of-range number, or no number
// at all gives 0. A leading "+" is accepted, and "-1.9B" gives -1, so fractions of a byte are
// dropped toward zero.
TEST(DockerFinder, ParsesDecimalSizes) {
    const struct {
        const char* text;
        std::int64_t bytes;
    } cases[] = {
        {"1.5GB", 1'500'000'000},
        {" 512kB ", 512'000},
        {"\t3KB", 3'000},
        {"12B", 12},
        {"2TB", 2'000'000'000'000},
        {"0.5MB", 500'000},
        {"12", 0},
        {"2.1GiB", 0},
        {"1.5gb", 0},
        {"512 kB", 0},
        {"GB", 0},
        {"", 0},
        {"+1MB", 1'000'000},
        {"infGB", 0},
        {"1e300TB", 0},
        {"-1.9B", -1},
    };
    for (const auto& c : cases) {
        // The quotes make leading and trailing whitespace visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(DockerFinder::parseSize(c.text), c.bytes);
    }
}

// Entries are split at commas and empty entries are dropped; each remaining entry is split at its
// first "=" after any leading "=" signs, a missing "=" gives an empty value, a repeated key keeps
// its last value, and no labels at all gives an empty map.
TEST(DockerFinder, ReadsLabels) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(DockerFinder::labelMap("a=b,c,,d=e=f"), (Map{{"a", "b"}, {"c", ""}, {"d", "e=f"}}));
    EXPECT_EQ(DockerFinder::labelMap("a=1,a=2"), (Map{{"a", "2"}}));
    EXPECT_EQ(DockerFinder::labelMap("==k=v,x="), (Map{{"k", "v"}, {"x", ""}}));
    EXPECT_EQ(DockerFinder::labelMap(std::nullopt), Map{});
}

// A full 64-digit image id; the key and display name use only its first 12 digits.
const std::string digits64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(DockerFinder, ReadsImagesAsTheReportGivesThem) {
    const std::string report =
        R"({"Images":[
        {"ID":"sha256:)" +
        digits64 +
        R"(","Repository":"<none>","Tag":"<none>","Containers":"0","Size":"1.2GB","UniqueSize":"800MB"},
        {"ID":"sha256:aaaaaaaaaaaa1111","Repository":"postgres","Tag":"16","Containers":"0","Size":"400MB"},
        {"ID":"sha256:bbbbbbbbbbbb2222","Repository":"nginx","Tag":"<none>","Containers":"0","Size":"100MB"},
        {"ID":"sha256:cccccccccccc3333","Repository":"nginx","Containers":"+0","Size":"50MB"},
        {"ID":"sha256:dddddddddddd","Repository":"used","Tag":"1","Containers":"1","Size":"1GB"},
        {"ID":"sha256:eeeeeeeeeeee","Repository":"odd","Tag":"1","Containers":"none","Size":"1GB"},
        {"ID":"sha256:ffffffffffff","Repository":"nocount","Tag":"1","Size":"1GB"},
        {"ID":"sha256:999999999999","Repository":"empty","Tag":"1","Containers":"0","Size":"0B"},
        {"ID":"","Repository":"noid","Tag":"1","Containers":"0","Size":"1GB"},
        {"ID":"sha256:888888888888","Repository":"numeric","Tag":"1","Containers":0,"Size":"1GB"}
    ]})";
    const std::string kept =
        "Not used by any container. Docker downloads it again when it is needed.";
    // Each finding lists kind, reference, key, display name, size in bytes, reason and a final
    // flag; the flag is true here only for the dangling image.
    const std::vector<Finding> expected{
        {DockerItem::Kind::image, "sha256:" + digits64, "docker:image/0123456789ab",
         "Unnamed image 0123456789ab", 800'000'000,
         "A dangling image left by a rebuild. Nothing uses it.", true},
        {DockerItem::Kind::image, "postgres:16", "docker:image/postgres:16", "postgres:16",
         400'000'000, kept, false},
        // Untagged: removed by id, never as "nginx" (which means nginx:latest).
        {DockerItem::Kind::image, "sha256:bbbbbbbbbbbb2222", "docker:image/bbbbbbbbbbbb", "nginx",
         100'000'000, kept, false},
        {DockerItem::Kind::image, "sha256:cccccccccccc3333", "docker:image/cccccccccccc", "nginx",
         50'000'000, kept, false},
    };
    EXPECT_EQ(DockerFinder::parse(report), expected);
}

// Only exited and created containers are kept; running, paused and restarting ones, in the cases
// shown, are dropped, and so is one without an ID. The name falls back to the first 12 characters
// of the ID, the key is built from the name, and a compose project label is named in the reason.
TEST(DockerFinder, ReadsStoppedContainers) {
    const std::string report = R"({"Containers":[
        {"ID":"c1c1c1c1c1c1c1c1","Names":"web-1","State":"exited","Size":"12kB",
         "Labels":"com.docker.compose.project=shop,com.docker.compose.service=web"},
        {"ID":"c2c2c2c2c2c2c2c2","State":"created","Size":"0B"},
        {"ID":"c3","Names":"live","State":"Running","Size":"1MB"},
        {"ID":"c4","Names":"held","State":"paused","Size":"1MB"},
        {"ID":"c5","Names":"again","State":"RESTARTING","Size":"1MB"},
        {"Names":"noid","State":"exited","Size":"1MB"}
    ]})";
    const std::vector<Finding> expected{
        {DockerItem::Kind::container, "c1c1c1c1c1c1c1c1", "docker:container/web-1", "web-1", 12'000,
         "A stopped container of compose project \u201cshop\u201d. Removing it deletes changes "
         "made inside it; its "
         "volumes are kept.",
         false},
        {DockerItem::Kind::container, "c2c2c2c2c2c2c2c2", "docker:container/c2c2c2c2c2c2",
         "c2c2c2c2c2c2", 0,
         "A stopped container. Removing it deletes changes made inside it; its volumes are kept.",
         false},
    };
    EXPECT_EQ(DockerFinder::parse(report), expected);
}

// Only volumes with Links "0", a non-zero size and a name are kept. An anonymous-volume label
// shortens the name to its first 12 characters; the compose project and volume labels together
// give "db (compose project shop)"; a project label alone leaves the plain name.
TEST(DockerFinder, ReadsUnattachedVolumesAndNamesThem) {
    const std::string report = R"({"Volumes":[
        {"Name":"4f1e2d3c4b5a69788796a5b4","Links":"0","Size":"2MB","Labels":"com.docker.volume.anonymous="},
        {"Name":"shop_db","Links":"0","Size":"3MB","Labels":"com.docker.compose.project=shop,com.docker.compose.volume=db"},
        {"Name":"halfcompose","Links":"0","Size":"4MB","Labels":"com.docker.compose.project=shop"},
        {"Name":"attached","Links":"1","Size":"4MB"},
        {"Name":"hollow","Links":"0","Size":"0B"},
        {"Links":"0","Size":"4MB"}
    ]})";
    const std::string reason =
        "Not attached to any container. Removing a volume deletes its data for good: databases, "
        "uploads and other "
        "files.";
    const std::vector<Finding> expected{
        {DockerItem::Kind::volume, "4f1e2d3c4b5a69788796a5b4",
         "docker:volume/4f1e2d3c4b5a69788796a5b4", "Anonymous volume 4f1e2d3c4b5a", 2'000'000,
         reason, false},
        {DockerItem::Kind::volume, "shop_db", "docker:volume/shop_db", "db (compose project shop)",
         3'000'000, reason, false},
        {DockerItem::Kind::volume, "halfcompose", "docker:volume/halfcompose", "halfcompose",
         4'000'000, reason, false},
    };
    EXPECT_EQ(DockerFinder::parse(report), expected);
}

// Every entry that is neither in use nor shared is summed into a single finding: 1.5GB + 20MB =
// 1,520,000,000, since "True" with a capital letter does not match "true". When nothing is counted
// there is no build-cache finding at all.
TEST(DockerFinder, SumsTheBuildCacheThatIsNeitherInUseNorShared) {
    const std::string report = R"({"BuildCache":[
        {"ID":"a","Size":"1.5GB","InUse":"false","Shared":"false"},
        {"ID":"b","Size":"500MB","InUse":"false","Shared":"true"},
        {"ID":"c","Size":"700MB","InUse":"true"},
        {"ID":"d","Size":"20MB","InUse":"True"}
    ]})";
    const std::vector<Finding> expected{
        {DockerItem::Kind::buildCache, "", "docker:build-cache", "Build cache", 1'520'000'000,
         "Layers cached by docker build. Rebuilt the next time you build an image.", true},
    };
    EXPECT_EQ(DockerFinder::parse(report), expected);
    EXPECT_TRUE(
        DockerFinder::parse(
            R"({"BuildCache":[{"Size":"1GB","InUse":"true"},{"Size":"1GB","Shared":"true"}]})")
            .empty());
}

// The result always comes out in the order images, containers, volumes, build cache, whatever
// order the sections have in the JSON. An entry with only a Size counts as free build cache, and a
// container without a Size is still kept.
TEST(DockerFinder, KeepsTheReportOrderOfSections) {
    const auto rows = DockerFinder::parse(
        R"({"BuildCache":[{"Size":"1MB"}],"Volumes":[{"Name":"v","Links":"0","Size":"1MB"}],)"
        R"("Containers":[{"ID":"c","State":"exited"}],"Images":[{"ID":"i","Repository":"r","Tag":"t","Containers":"0","Size":"1MB"}]})");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, DockerItem::Kind::image);
    EXPECT_EQ(rows[1].kind, DockerItem::Kind::container);
    EXPECT_EQ(rows[2].kind, DockerItem::Kind::volume);
    EXPECT_EQ(rows[3].kind, DockerItem::Kind::buildCache);
}

// Anything other than exactly one JSON object yields nothing, and so does an Images value that is
// not an array. One non-object element in the list discards the whole report, including the valid
// image before it.
TEST(DockerFinder, ReadsNothingButOneObject) {
    const char* oneImageAndANumber =
        R"({"Images":[{"ID":"i","Repository":"r","Tag":"t","Containers":"0","Size":"1MB"},1]})";
    for (const char* data :
         {"[]", "not json", "", "42", "{} {}", R"({"Images":{"ID":"x"}})", oneImageAndANumber}) {
        SCOPED_TRACE(data);
        EXPECT_TRUE(DockerFinder::parse(data).empty());
    }
}

// A successful run whose output is not a report object still counts as found, with an empty list,
// rather than as an error.
TEST(DockerFinder, ScansThroughTheProgram) {
    FakeDocker docker;
    docker.answer(
        R"({"Images":[{"ID":"i1","Repository":"r","Tag":"t","Containers":"0","Size":"1MB"}]})");
    const Availability result = docker.finder().scan();
    ASSERT_EQ(result.which, Availability::Case::found);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].key, "docker:image/r:t");
    EXPECT_EQ(docker.arguments(),
              (std::vector<std::string>{"system", "df", "-v", "--format", "{{json .}}"}));

    docker.answer("[1, 2]");
    EXPECT_EQ(docker.finder().scan(), Availability::found({}));
}

// A non-zero status means notRunning, whatever stdout held. The error text is trimmed, blank text
// becomes "Docker did not answer", and a 250-character message is cut to 200.
TEST(DockerFinder, ReportsADaemonThatIsNotRunning) {
    FakeDocker docker;
    const std::string daemon =
        "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon "
        "running?";
    const std::string longText(250, 'e');
    const struct {
        std::string errors;
        int status;
        std::string message;
    } cases[] = {
        {"  " + daemon + "\n", 1, daemon},
        {"", 1, "Docker did not answer"},
        {" \n\t", 125, "Docker did not answer"},
        {longText, 1, std::string(200, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        docker.answer("{}", c.errors, c.status);
        EXPECT_EQ(docker.finder().scan(), Availability::notRunning(c.message));
    }
}

// Success is reported as nullopt. Images, containers and volumes are removed by "<kind> rm
// <reference>", while the build cache is always pruned as a whole, so its reference is never
// passed on.
TEST(DockerFinder, RemovesEachKindWithItsCommand) {
    FakeDocker docker;
    docker.answer("");
    const struct {
        DockerItem item;
        std::vector<std::string> arguments;
    } cases[] = {
        {{DockerItem::Kind::image, "sha256:abc"}, {"image", "rm", "sha256:abc"}},
        {{DockerItem::Kind::container, "c1"}, {"container", "rm", "c1"}},
        {{DockerItem::Kind::volume, "shop_db"}, {"volume", "rm", "shop_db"}},
        {{DockerItem::Kind::buildCache, "ignored"}, {"builder", "prune", "--force"}},
        {{DockerItem::Kind::buildCache, ""}, {"builder", "prune", "--force"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.reference);
        EXPECT_EQ(docker.finder().remove(c.item), std::nullopt);
        EXPECT_EQ(docker.arguments(), c.arguments);
    }
}

// A failure with blank error text is reported as "docker exited with" and the status. Otherwise
// the trimmed error text is returned, cut to 300 characters here instead of the 200 that scan
// uses: 250 passes whole and 310 becomes 300.
TEST(DockerFinder, ReportsAFailedRemoval) {
    FakeDocker docker;
    const DockerItem volume{DockerItem::Kind::volume, "shop_db"};
    docker.answer("", "", 1);
    EXPECT_EQ(docker.finder().remove(volume), "docker exited with 1");
    docker.answer("", "\nError response from daemon: volume is in use\n", 1);
    EXPECT_EQ(docker.finder().remove(volume), "Error response from daemon: volume is in use");
    const std::string longText(250, 'e');
    docker.answer("", longText, 1);
    EXPECT_EQ(docker.finder().remove(volume), longText);
    docker.answer("", std::string(310, 'x'), 1);
    EXPECT_EQ(docker.finder().remove(volume), std::string(300, 'x'));
}

TEST(DockerFinder, CutsMessagesAtWholeCharacters) {
    FakeDocker docker;
    // 199 letters and then a letter with a combining accent: the 200th character is two code points.
    const std::string message = std::string(199, 'a') + "e\u0301" + "tail";
    docker.answer("", message, 1);
    // Cutting at 200 characters keeps the combining accent together with its letter, so 201 code
    // points survive and only "tail" is lost.
    EXPECT_EQ(docker.finder().scan(), Availability::notRunning(std::string(199, 'a') + "e\u0301"));
}

// With an empty program path there is no executable, a scan reports notInstalled, and a removal
// returns a fixed message.
TEST(DockerFinder, IsNotInstalledWithoutAProgram) {
    TempDir home;
    const DockerFinder finder(home.str(), "");
    EXPECT_EQ(finder.executable(), std::nullopt);
    EXPECT_EQ(finder.scan(), Availability::notInstalled());
    EXPECT_EQ(finder.remove({DockerItem::Kind::image, "x"}), "Docker is not installed");
}

// A program path given explicitly is returned as is, without any check. Starting it fails with
// status 127 and an error text from the system, which scan and remove both pass on unchanged.
TEST(DockerFinder, ReportsAProgramThatCannotBeStarted) {
    TempDir home;
    const std::string missing = home.str() + "/no-such-docker";
    const DockerFinder finder(home.str(), missing);
    EXPECT_EQ(finder.executable(), missing);
    const auto run = DockerFinder::run(missing, {"version"});
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.error.find("No such file or directory"), std::string::npos) << run.error;
    EXPECT_EQ(finder.scan(), Availability::notRunning(run.error));
    EXPECT_EQ(finder.remove({DockerItem::Kind::volume, "v"}), run.error);
}

// The expected path is the first system path that is executable on this machine, falling back to
// the home folder's copy.
TEST(DockerFinder, SearchesTheCandidatePathsInOrder) {
    // Two system-wide paths come before the home folder's; one may exist on the test machine.
    std::optional<std::string> system;
    for (const char* path : {"/usr/local/bin/docker", "/opt/homebrew/bin/docker"}) {
        if (!system && ::access(path, X_OK) == 0) system = path;
    }
    TempDir home;
    const auto program = home.path() / ".orbstack/bin/docker";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(
        std::filesystem::path(TIDORA_FIXTURES) / "fake-docker", program);
    // With no program path given, the finder searches the candidate paths under this home folder.
    EXPECT_EQ(DockerFinder(home.str()).executable(), system.value_or(program.string()));
    // A file that cannot be run is no program.
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Once its execute bits are removed, the home copy is no longer picked.
    EXPECT_NE(DockerFinder(home.str()).executable(), program.string());
}

// The injected function is called instead of starting a process: it receives the program path and
// the arguments and returns the run result, so "1kB" comes back as 1,000 bytes without any program
// being run.
TEST(DockerFinder, UsesAnInjectedRunner) {
    std::vector<std::string> seen;
    const DockerFinder finder(
        "/nonexistent", "/bin/docker-anything",
        [&seen](const std::string& program, const std::vector<std::string>& arguments) {
            seen = arguments;
            seen.insert(seen.begin(), program);
            return DockerFinder::RunResult{0, R"({"BuildCache":[{"Size":"1kB"}]})", ""};
        });
    const auto result = finder.scan();
    ASSERT_EQ(result.which, Availability::Case::found);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].sizeBytes, 1'000);
    EXPECT_EQ(seen.front(), "/bin/docker-anything");
}

// The byte 0xFF is not valid UTF-8 and appears as U+FFFD in the message.
TEST(DockerFinder, ReplacesIllFormedBytesInWhatTheProgramSays) {
    FakeDocker docker;
    docker.answer("", "bad \xff byte", 1);
    EXPECT_EQ(docker.finder().scan(), Availability::notRunning("bad \uFFFD byte"));
}

}  // namespace
}  // namespace tidora
