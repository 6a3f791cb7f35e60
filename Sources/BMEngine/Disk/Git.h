#pragma once
// The three git questions the project-artefact finder asks: where the git program is, which
// repository contains a folder, and whether git tracks any file in a folder. git runs through the
// process runner with an argument vector, never a shell.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tidora::Git {

// Whether git tracks files in a folder.
enum class Tracked {
    // git lists at least one tracked file in it.
    tracked,
    // git lists none.
    untracked,
    // git was not asked, or gave no usable answer.
    undetermined,
};

// Where the git program is looked for, in this order.
inline constexpr std::array<std::string_view, 5> candidates{
    "/opt/homebrew/bin/git",
    "/usr/local/bin/git",
    "/Library/Developer/CommandLineTools/usr/bin/git",
    "/Applications/Xcode.app/Contents/Developer/usr/bin/git",
    "/usr/bin/git",  // where Debian installs it
};

// The first candidate that is an executable file for this user, or absent; looked up once per
// process (also when several threads ask first at once) and kept for its life.
const std::optional<std::string>& executable();

// How a question is put to git: the program (absent: there is none) and how long one run may take
// before it is ended.
struct Program {
    std::optional<std::string> path;
    std::chrono::milliseconds timeout{10'000};

    // The program found by executable() and 10 seconds.
    static Program standard();
};

// The nearest folder at or above `folder` that holds an entry named ".git" (a folder, or the file
// of a worktree or submodule). The search goes up through every folder whose path is at least as
// long as `boundary`'s, the boundary itself included. Absent when there is none.
std::optional<std::string> repositoryRoot(std::string_view folder, std::string_view boundary);

// Asks git (`ls-files`) whether it tracks any file in `folder`, which must lie strictly inside
// `repository`, the top folder of the repository that contains it. The folder is handed to git as
// a literal path, never as a pattern, and git takes no optional locks. Blocks until git has exited;
// a run still going after the program's time-out is ended. No program, a folder outside the
// repository, a program that cannot start, a non-zero exit or a run cut off all give undetermined.
Tracked hasTrackedFiles(std::string_view folder, std::string_view repository,
                        const Program& program = Program::standard());

}  // namespace tidora::Git
