#include "BMEngine/Disk/Git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "BMCoding/PathText.h"
#include "BMEngine/Disk/DiskPaths.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/ProcessRunner.h"

namespace tidora::Git {

const std::optional<std::string>& executable() {
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        for (const std::string_view candidate : candidates) {
            if (Directory::isExecutableFile(std::string(candidate))) return std::string(candidate);
        }
        return std::nullopt;
    }();
    return found;
}

Program Program::standard() { return Program{executable(), std::chrono::seconds(10)}; }

std::optional<std::string> repositoryRoot(std::string_view folder, std::string_view boundary) {
    // Lengths in bytes: the folder and the boundary come from the same walk, so the folders above
    // the folder and the boundary are prefixes of one path, which bytes order as characters do.
    std::string_view current = folder;
    for (;;) {
        if (current.size() < boundary.size()) return std::nullopt;
        if (Directory::entryExists(PathText::child(current, ".git"))) return std::string(current);
        const std::string_view parent = PathText::parent(current);
        if (parent.empty() || parent == current) return std::nullopt;
        current = parent;
    }
}

Tracked hasTrackedFiles(std::string_view folder, std::string_view repository,
                        const Program& program) {
    if (!program.path) return Tracked::undetermined;
    const std::string prefix = std::string(repository) + "/";
    if (!folder.starts_with(prefix)) return Tracked::undetermined;
    const std::string relative(folder.substr(prefix.size()));

    ProcessRequest request;
    request.program = *program.path;
    // A folder name is a path, never a pattern: "*" or "[ab]" in it must not match other folders.
    request.arguments = {
        "--literal-pathspecs", "-C", std::string(repository), "ls-files", "-z", "--", relative};
    // A query must not take the index lock from the user's own git commands.
    request.environment = {{"GIT_OPTIONAL_LOCKS", "0"}};
    request.timeout = program.timeout;
    request.errors = ErrorStream::discarded;
    const ProcessResult result = runProcess(request);
    if (!result.succeeded() || result.timedOut) return Tracked::undetermined;
    return result.output.empty() ? Tracked::untracked : Tracked::tracked;
}

}  // namespace tidora::Git
