/*
 * Starts outside programs with posix_spawn or fork and exec, always from an argument vector and an
 * environment built from this process's own plus the request's additions. runProcess makes
 * close-on-exec pipes, spawns the program with its output and errors redirected into them, drains
 * both with poll while enforcing the time-out, and only then reaps the child. startChild and
 * waitForChild split spawning and reaping for a long-lived child. startDetached double-forks so
 * the program ends up outside this process's children, and reports an exec failure back through a
 * pipe. findProgram searches a PATH value, taking only absolute folders.
 */
#include "BMPlatform/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "BMPlatform/Directory.h"

extern char** environ;

namespace tidora {

namespace {

// Closes a descriptor once; -1 means closed.
void closeOnce(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Duplicate names already in environ keep their first value, since emplace does not overwrite. An
// addition replaces a value in its original position, and new names go at the end. With environ
// PATH=/bin and additions {LANG,C},{PATH,/x}, the result is PATH=/x then LANG=C. Entries without
// '=' are dropped.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::map<std::string, std::string> variables;
    std::vector<std::string> order;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = text.substr(0, equals);
        if (variables.emplace(name, text.substr(equals + 1)).second) order.push_back(name);
    }
    for (const auto& [name, value] : additions) {
        if (variables.insert_or_assign(name, value).second) order.push_back(name);
    }
    std::vector<std::string> out;
    out.reserve(order.size());
    // Every name in order is present in the map, so operator[] never inserts here.
    for (const auto& name : order) out.push_back(name + "=" + variables[name]);
    return out;
}

// The argument and environment vectors of a request, as exec wants them; they point into the
// texts held here.
struct Vectors {
    explicit Vectors(const ProcessRequest& request)
        : environment(environmentWith(request.environment)) {
        arguments.push_back(request.program.string());
        arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
        // The pointers are taken only after all strings have been pushed, so no later reallocation
        // of `arguments` or `environment` moves what they point at.
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

}  // namespace

namespace {

// Starts the program with its standard output into `output` and its errors where the request
// asks (into `errors` when separate); 0 or the error of posix_spawn.
int spawnIntoPipes(const ProcessRequest& request, int output, int errors, pid_t& pid) {
    // `errors` is -1 unless the request keeps standard error separate, and only that case reads
    // it.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    switch (request.errors) {
    case ErrorStream::separate:
        ::posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
        break;
    case ErrorStream::discarded:
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        break;
    case ErrorStream::mergedIntoOutput:
        ::posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
        break;
    }
    Vectors vectors(request);
    // posix_spawn returns its error number rather than setting errno; the pipes' own descriptors
    // close at exec because of O_CLOEXEC, leaving only the duplicated 1 and 2.
    const int spawned = ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr,
                                      vectors.argv.data(), vectors.envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Reads the two pipes (-1: none) into the result until both have ended, closing each at its end.
// With a time-out, the program gets SIGTERM when it passes (timedOut is set) and SIGKILL five
// seconds later, after which whatever still holds the pipes open is not waited for.
void readUntilEnd(const ProcessRequest& request, pid_t pid, int& output, int& errors,
                  ProcessResult& result) {
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> terminateAt =
        request.timeout ? std::optional(Clock::now() + *request.timeout) : std::nullopt;
    std::optional<Clock::time_point> killAt;
    char buffer[16 * 1024];
    while (output >= 0 || errors >= 0) {
        const auto now = Clock::now();
        // The timedOut check makes SIGTERM go out once; later passes go to the kill branch.
        if (!result.timedOut && terminateAt && now >= *terminateAt) {
            result.timedOut = true;
            ::kill(pid, SIGTERM);
            killAt = now + std::chrono::seconds(5);
        } else if (killAt && now >= *killAt) {
            ::kill(pid, SIGKILL);
            // Whatever still holds the pipes open (a grandchild) is not waited for.
            break;
        }
        // Before the terminate signal poll sleeps until the time-out; after it, until the kill
        // deadline.
        const auto due = killAt ? killAt : terminateAt;
        // -1: poll waits for the pipes alone.
        const long long wait =
            due ? std::max<long long>(
                      std::chrono::ceil<std::chrono::milliseconds>(*due - now).count(), 0)
                : -1;
        // poll ignores an entry whose descriptor is -1, so a pipe that has already ended, or was
        // never made, is passed over.
        pollfd entries[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
        // Rounding up keeps poll from waking a fraction early and spinning, so 1.2 ms left becomes
        // 2 ms. The clamp to 2^30 ms keeps a long time-out within int.
        const int ready =
            ::poll(entries, 2, static_cast<int>(std::min<long long>(wait, 1LL << 30)));
        // On EINTR the loop goes round again and recomputes the deadlines.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (entries[i].fd < 0 || entries[i].revents == 0) continue;
            int& fd = i == 0 ? output : errors;
            std::string& sink = i == 0 ? result.output : result.errors;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeOnce(fd);
            }
        }
    }
}

}  // namespace

ProcessResult runProcess(const ProcessRequest& request) {
    ProcessResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    const bool separateErrors = request.errors == ErrorStream::separate;
    // When errors are not separate, errPipe stays {-1,-1} and spawnIntoPipes gets -1.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || (separateErrors && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        result.startError = errno;
        // closeOnce on a -1 does nothing, so one line covers whichever pipes were made.
        closeOnce(outPipe[0]), closeOnce(outPipe[1]), closeOnce(errPipe[0]), closeOnce(errPipe[1]);
        return result;
    }

    pid_t pid = 0;
    const int spawned = spawnIntoPipes(request, outPipe[1], errPipe[1], pid);
    // The write ends must be closed here, or this process would hold them open and readUntilEnd
    // would never see end of file.
    closeOnce(outPipe[1]);
    closeOnce(errPipe[1]);
    if (spawned != 0) {
        result.startError = spawned;
        closeOnce(outPipe[0]);
        closeOnce(errPipe[0]);
        return result;
    }
    result.started = true;

    // After a kill readUntilEnd may return with pipes still open; they are closed here before
    // reaping.
    readUntilEnd(request, pid, outPipe[0], errPipe[0], result);
    closeOnce(outPipe[0]);
    closeOnce(errPipe[0]);

    // Reaping comes after draining, so the child never blocks writing into a full pipe while this
    // thread waits on it.
    const ProcessResult ended = waitForChild(pid);
    result.endedBySignal = ended.endedBySignal;
    result.terminationStatus = ended.terminationStatus;
    return result;
}

int startChild(const ProcessRequest& request, pid_t& pid, int keepDescriptor) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A dup2 onto itself clears close-on-exec: the descriptor goes to the program.
    if (keepDescriptor >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, keepDescriptor, keepDescriptor);
    // An empty mask with POSIX_SPAWN_SETSIGMASK and a full set with POSIX_SPAWN_SETSIGDEF start
    // the program with nothing blocked and every signal at its default action.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    ::sigemptyset(&none);
    sigset_t all;
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    Vectors vectors(request);
    const int spawned = ::posix_spawn(&pid, request.program.c_str(), &actions, &attributes,
                                      vectors.argv.data(), vectors.envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

ProcessResult waitForChild(pid_t pid) {
    ProcessResult result;
    result.started = true;
    int status = 0;
    // Without WUNTRACED, waitpid reports only an ended child; it is retried after a signal
    // interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        result.endedBySignal = true;
        result.terminationStatus = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.terminationStatus = WEXITSTATUS(status);
    }
    return result;
}

int startDetached(const ProcessRequest& request, int keepDescriptor) {
    // Everything the children need is made before forking: after fork only async-signal-safe calls.
    Vectors vectors(request);
    auto& argv = vectors.argv;
    auto& envp = vectors.envp;

    // The program's exec failure comes back through this pipe; its end on success closes it.
    int report[2];
    // The write end is close-on-exec, so a successful exec closes it and the parent's read returns
    // 0.
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        ::setsid();
        // The middle process exits at once, so the program is reparented and never becomes this
        // process's child. Exit code 1 marks a failed second fork.
        const pid_t program = ::fork();
        if (program != 0) ::_exit(program < 0 ? 1 : 0);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            if (null != STDIN_FILENO) ::close(null);
        }
        // Descriptors from 3 to 1023 are closed, except the kept one and the report pipe; 0 to 2
        // stay, with standard input on the null device.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepDescriptor && fd != report[1]) ::close(fd);
        }
        if (keepDescriptor >= 0) {
            // Clearing FD_CLOEXEC lets the kept descriptor survive execve under its own number.
            const int flags = ::fcntl(keepDescriptor, F_GETFD);
            if (flags >= 0) ::fcntl(keepDescriptor, F_SETFD, flags & ~FD_CLOEXEC);
        }
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    // Waiting for the middle first means its copy of report[1] is gone, so end of file on the read
    // can only come from the program's exec.
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n = 0;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A full errno read means exec failed, even though the middle process exited 0.
    if (n == static_cast<ssize_t>(sizeof error)) return error;
    // ECHILD covers a middle process that failed its fork or ended abnormally.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
    return 0;
}

// For the last entry, find returns npos and substr takes the rest. "/usr/bin::bin:/bin" checks
// /usr/bin, skips "" and "bin", then checks /bin.
std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                 std::string_view searchPath) {
    while (true) {
        const std::size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        if (folder.starts_with('/')) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (Directory::isExecutableFile(candidate.string())) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        searchPath.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the default folders; a PATH set to empty yields no folder and
    // nothing is found.
    return findProgram(name, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace tidora
