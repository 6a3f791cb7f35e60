#pragma once
// Runs an outside program (git, docker, systemctl, xdg-open) and waits for it: posix_spawn with an
// argument vector, never a shell, so no argument can change what runs. Standard output and standard
// error are drained together, so a chatty program never blocks on a full pipe, and a time-out sends
// the terminate signal (and, should the program ignore it, the kill signal 5 s later).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidora {

// Where the program's standard error goes.
enum class ErrorStream {
    // Kept apart, in ProcessResult::errors.
    separate,
    // Sent to the null device.
    discarded,
    // Into the same pipe as standard output, in the order written; ProcessResult::errors stays empty.
    mergedIntoOutput,
};

struct ProcessRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Set on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Nothing: no time-out, the call returns only once the program has closed its output and exited.
    std::optional<std::chrono::milliseconds> timeout = std::chrono::milliseconds{60'000};
    ErrorStream errors = ErrorStream::separate;
};

struct ProcessResult {
    // False when the program could not be started at all (startError holds the errno).
    bool started = false;
    int startError = 0;
    // The exit status of a program that exited, or the number of the signal that ended it.
    int terminationStatus = -1;
    bool endedBySignal = false;
    // The time-out ended the program.
    bool timedOut = false;
    std::string output;
    std::string errors;

    bool succeeded() const { return started && !endedBySignal && terminationStatus == 0; }
};

// Blocks the calling thread until the program has exited. Never throws for the program's sake.
ProcessResult runProcess(const ProcessRequest& request);

// Starts the program in a session of its own and not as a child of this process: nothing here waits
// for it, and it outlives this process (a service started where no service manager answers). Its
// standard input is the null device; its standard output and error are this process's.
// `keepDescriptor`, when not -1, stays open in the program under the same number (the request's
// time-out does not apply). Returns 0 once the program runs, else the errno of the failing step.
int startDetached(const ProcessRequest& request, int keepDescriptor = -1);

// Starts the program as a child of this process, for a program that runs as long as it likes and
// that this process waits for itself (waitForChild): a host kept alive where no service manager
// keeps it. Its standard input is the null device, its standard output and error are this
// process's, and its signal mask and dispositions are the defaults, whatever this process blocks.
// `keepDescriptor`, when not -1, stays open in it under the same number. Returns 0 and sets `pid`,
// or the errno of the failing step.
int startChild(const ProcessRequest& request, pid_t& pid, int keepDescriptor = -1);

// Blocks until the child `pid` has ended; its termination status and whether a signal ended it.
ProcessResult waitForChild(pid_t pid);

// The first executable regular file named `name` in the folders of `searchPath` (a PATH value), in
// their order. Empty and relative entries are passed over: a program is never taken from the
// current folder.
std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                 std::string_view searchPath);
// The same in this process's PATH, or in the shell's default path when PATH is unset.
std::optional<std::filesystem::path> findProgram(std::string_view name);

}  // namespace tidora
