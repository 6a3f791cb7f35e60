/*
 * Manages systemd user units. SystemdUserUnit builds a unit file's text from a Service, writes it
 * into ~/.config/systemd/user and drives it with `systemctl --user`, run from an argument vector
 * with a 30-second limit. SystemdLoginItem wraps one such unit for the agent program inside an
 * application bundle and maps unit states onto LoginItem statuses. Every systemctl call except the
 * one in state() goes through systemctl(), which turns a failed start, a timeout, a signal or a
 * nonzero exit into LoginItem::Error; state() folds those into unknown instead. Text that a unit
 * file cannot carry is rejected before anything is written.
 */
#include "BMPlatform/LoginItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <utility>

#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

constexpr std::string_view agentRelativePath = "Contents/MacOS/TidoraAgent";
constexpr std::chrono::seconds systemctlTimeout{30};

// Builds an Error in the "errno" domain whose sentence ends with the system's text for `error`.
LoginItem::Error errnoError(const std::string& what, int error) {
    return LoginItem::Error(what + ": " + errnoText(error), "errno", error);
}

// A user manager is found through XDG_RUNTIME_DIR, which a bare environment (an assistant starting
// the tool) lacks; the session's folder of this uid is the one it would name.
std::vector<std::pair<std::string, std::string>> systemctlEnvironment() {
    if (::getenv("XDG_RUNTIME_DIR") != nullptr) return {};
    const std::string folder = "/run/user/" + std::to_string(::getuid());
    struct stat info {};
    // The folder is used only when it exists, is a directory and belongs to this uid; otherwise
    // nothing is added.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return {};
    return {{"XDG_RUNTIME_DIR", folder}};
}

// Returns the first line holding anything but spaces and tabs, trimmed of leading spaces and tabs
// and trailing spaces, tabs and carriage returns: "\n  enabled \r\n" gives "enabled". Empty when
// every line is blank.
std::string firstLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos) return line.substr(first);
        // After the last line, end equals text.size(), so start moves past the end and the loop
        // stops.
        start = end + 1;
    }
    return {};
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A description as a unit file holds it: "%" starts a specifier, so it is doubled; a backslash at
// the end of a line joins the next one, so backslashes are left out. A line break or another
// control character cannot be written.
std::string descriptionText(std::string_view description) {
    // Validity is checked over the whole text first, so the loop below only has to look at single
    // bytes for controls.
    if (!Unicode::isValidUTF8(description)) {
        throw LoginItem::Error(
            "The description is not valid UTF-8 and cannot be written in a unit file", "errno",
            EINVAL);
    }
    std::string text;
    for (const char c : description) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multibyte characters and pass; only ASCII controls and DEL
        // are refused.
        if (byte < 0x20 || byte == 0x7f) {
            throw LoginItem::Error(
                "The description holds a control character and cannot be written in a unit file",
                "errno", EINVAL);
        }
        // Example: the description a%b\c is written as a%%bc.
        if (c == '%') {
            text += "%%";
        } else if (c != '\\') {
            text += c;
        }
    }
    return text;
}

}  // namespace

SystemdUserUnit::SystemdUserUnit(std::string unitName, std::filesystem::path home,
                                 std::filesystem::path systemctl)
    : m_name(std::move(unitName)), m_home(std::move(home)), m_systemctl(std::move(systemctl)) {}

std::filesystem::path SystemdUserUnit::unitPath() const {
    return m_home / ".config/systemd/user" / m_name;
}

// Builds three sections: [Unit] with the description and, when restartOnFailure is set, the start
// limits; [Service] with the optional notify type, start timeout, restart policy and ExecStart;
// [Install] naming default.target, under whose wants folder `enable` links the unit.
std::string SystemdUserUnit::unitText(const Service& service, std::string_view what) {
    std::string command;
    for (const std::string& word : service.command) {
        if (!Unicode::isValidUTF8(word)) {
            throw LoginItem::Error("The " + std::string(what) +
                                       " is not valid UTF-8 and cannot be written in a unit file",
                                   "errno", EINVAL);
        }
        // Quoted, so that spaces stay in the one argument; systemd reads C escapes inside the
        // quotes and expands "%" specifiers and "$" variables, so each is written in its literal form.
        std::string quoted = "\"";
        for (const char c : word) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                throw LoginItem::Error(
                    "The " + std::string(what) +
                        " holds a control character and cannot be written in a unit file",
                    "errno", EINVAL);
            }
            switch (c) {
            case '\\': quoted += "\\\\"; break;
            case '"': quoted += "\\\""; break;
            case '%': quoted += "%%"; break;
            case '$': quoted += "$$"; break;
            default: quoted += c;
            }
        }
        quoted += "\"";
        // Quoted words are joined by single spaces: the command {"/opt/a b", "x$y"} gives
        // ExecStart="/opt/a b" "x$$y".
        command += (command.empty() ? "" : " ") + quoted;
    }
    std::string text =
        "[Unit]\n"
        "Description=" +
        descriptionText(service.description) + "\n";
    if (const auto& restart = service.restartOnFailure) {
        text += "StartLimitIntervalSec=" + std::to_string(restart->intervalSeconds) + "\n" +
                "StartLimitBurst=" + std::to_string(restart->burst) + "\n";
    }
    text +=
        "\n"
        "[Service]\n";
    // A startTimeoutSeconds of zero or less writes no TimeoutStartSec, leaving systemd's own
    // default.
    if (service.notifiesReady) text += "Type=notify\n";
    if (service.startTimeoutSeconds > 0)
        text += "TimeoutStartSec=" + std::to_string(service.startTimeoutSeconds) + "\n";
    if (const auto& restart = service.restartOnFailure) {
        text +=
            "Restart=on-failure\n"
            "RestartSec=" +
            std::to_string(restart->pauseSeconds) + "\n";
    }
    text += "ExecStart=" + command +
            "\n"
            "\n"
            "[Install]\n"
            "WantedBy=default.target\n";
    return text;
}

// lstat looks at the unit path itself, so a symbolic link counts as a file even when it dangles;
// an lstat error other than ENOENT gives unknown without asking systemd.
SystemdUserUnit::State SystemdUserUnit::state() const {
    struct stat info {};
    if (::lstat(unitPath().c_str(), &info) != 0)
        return errno == ENOENT ? State::noFile : State::unknown;
    ProcessRequest request{
        m_systemctl, {"--user", "is-enabled", m_name}, systemctlEnvironment(), systemctlTimeout};
    const ProcessResult result = runProcess(request);
    // The exit status is not checked: the printed word alone decides, so "disabled" counts even
    // when systemctl exits nonzero.
    if (!result.started || result.timedOut || result.endedBySignal) return State::unknown;
    const std::string state = firstLine(result.output);
    if (state == "enabled") return State::enabled;
    if (state == "disabled") return State::disabled;
    return State::unknown;
}

void SystemdUserUnit::install(const Service& service) const {
    // write throws before enabling when the file or the reload fails, so a unit is never enabled
    // from a file systemd has not read.
    write(service);
    enableAndStart();
}

void SystemdUserUnit::write(const Service& service) const {
    const std::string text = unitText(service);
    std::error_code error;
    // Creates the unit folder and any missing parents; a folder that already exists is no error.
    std::filesystem::create_directories(unitPath().parent_path(), error);
    if (error)
        throw errnoError("Cannot create " + unitPath().parent_path().string(), error.value());
    // A nonzero return from writeReplacing is taken as an errno value; the unit file gets mode
    // 0644.
    if (const int error = Directory::writeReplacing(unitPath().string(), text, 0644)) {
        throw errnoError("Cannot write " + unitPath().string(), error);
    }
    // The reload makes systemd read the new or changed file before it is enabled or started.
    systemctl({"--user", "daemon-reload"});
}

void SystemdUserUnit::enableAndStart() const { systemctl({"--user", "enable", "--now", m_name}); }

void SystemdUserUnit::discard() const {
    // Where `enable` links a unit that is wanted by default.target.
    const auto link = unitPath().parent_path() / "default.target.wants" / m_name;
    struct stat info {};
    // Only a symbolic link is removed at the wants path; the results of both unlinks are ignored.
    if (::lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(link.c_str());
    ::unlink(unitPath().c_str());
}

void SystemdUserUnit::remove() const {
    struct stat info {};
    // A missing unit file means nothing is registered, so remove returns without running
    // systemctl.
    if (::lstat(unitPath().c_str(), &info) != 0) {
        if (errno == ENOENT) return;
        throw errnoError("Cannot read " + unitPath().string(), errno);
    }
    try {
        systemctl({"--user", "disable", "--now", m_name});
    } catch (const LoginItem::Error&) {
        // Without a user manager (no session bus) nothing can be disabled, but nothing enabled the
        // unit either; a file that systemd itself reports disabled is no registration to keep.
        if (state() != State::disabled) throw;
    }
    // ENOENT is accepted: the file may already be gone by the time it is unlinked.
    if (::unlink(unitPath().c_str()) != 0 && errno != ENOENT) {
        throw errnoError("Cannot remove " + unitPath().string(), errno);
    }
    // The unit is disabled, stopped and gone; a reload that fails only leaves systemd's cache of
    // it until the next one.
    try {
        systemctl({"--user", "daemon-reload"});
    } catch (const LoginItem::Error&) {
    }
}

void SystemdUserUnit::start() const { systemctl({"--user", "start", m_name}); }

void SystemdUserUnit::stop() const { systemctl({"--user", "stop", m_name}); }

// Checks in order: not started (with the start's errno), timed out, ended by a signal, nonzero
// exit; only a zero exit returns normally.
void SystemdUserUnit::systemctl(const std::vector<std::string>& arguments) const {
    ProcessRequest request{m_systemctl, arguments, systemctlEnvironment(), systemctlTimeout};
    const ProcessResult result = runProcess(request);
    if (!result.started) throw errnoError("Cannot run " + m_systemctl.string(), result.startError);
    if (result.timedOut) {
        throw LoginItem::Error(
            "systemctl did not answer within " + std::to_string(systemctlTimeout.count()) + " s",
            "errno", ETIMEDOUT);
    }
    if (result.endedBySignal) {
        throw LoginItem::Error(
            "systemctl was ended by signal " + std::to_string(result.terminationStatus),
            "systemctl", 128 + result.terminationStatus);
    }
    if (result.terminationStatus != 0) {
        // The sentence is the first non-blank line systemctl wrote to standard error, or the exit
        // status when it wrote none.
        std::string description = firstLine(result.errors);
        if (description.empty())
            description =
                "systemctl exited with status " + std::to_string(result.terminationStatus);
        throw LoginItem::Error(description, "systemctl", result.terminationStatus);
    }
}

// m_unitName is declared before m_unit, so it is already initialized when it is passed to m_unit
// here.
SystemdLoginItem::SystemdLoginItem(std::filesystem::path bundle, std::string_view plistName,
                                   std::filesystem::path home, std::filesystem::path systemctl)
    : m_bundle(std::move(bundle)),
      m_unitName(unitName(plistName)),
      m_unit(m_unitName, std::move(home), std::move(systemctl)) {}

std::string SystemdLoginItem::unitName(std::string_view plistName) {
    constexpr std::string_view plist = ".plist";
    // Only a trailing ".plist" is removed; "com.tidora.agent" without it still becomes
    // "com.tidora.agent.service".
    if (plistName.ends_with(plist)) plistName.remove_suffix(plist.size());
    return std::string(plistName) + ".service";
}

std::filesystem::path SystemdLoginItem::unitPath() const { return m_unit.unitPath(); }

std::filesystem::path SystemdLoginItem::agentProgram() const {
    return m_bundle / agentRelativePath;
}

// Uses the same description and one-word command as register_, with "agent's path" naming the word
// in error messages.
std::string SystemdLoginItem::unitText(const std::filesystem::path& program) {
    return SystemdUserUnit::unitText(
        {.description = "Tidora background agent", .command = {program.string()}}, "agent's path");
}

LoginItem::Status SystemdLoginItem::status() {
    // The program is checked first, so a bundle without one reports notFound even while a unit
    // file exists.
    if (!isRegularFile(agentProgram())) return Status::notFound;
    switch (m_unit.state()) {
    case SystemdUserUnit::State::noFile: return Status::notRegistered;
    case SystemdUserUnit::State::enabled: return Status::enabled;
    case SystemdUserUnit::State::disabled: return Status::notRegistered;
    case SystemdUserUnit::State::unknown: return Status::unknown;
    }
    // Reached only for a State value outside the enumeration.
    return Status::unknown;
}

void SystemdLoginItem::register_() {
    const std::filesystem::path program = agentProgram();
    // Refused before any file is written, with ENOENT in the "errno" domain.
    if (!isRegularFile(program))
        throw errnoError("No agent program at " + program.string(), ENOENT);
    m_unit.install({.description = "Tidora background agent", .command = {program.string()}});
}

void SystemdLoginItem::unregister() { m_unit.remove(); }

// /Apps/Tidora.app/Contents/MacOS/tidora gives /Apps/Tidora.app; /usr/bin/tidora gives /usr/bin.
std::filesystem::path mainBundlePath(const std::filesystem::path& executable) {
    const std::filesystem::path macOS = executable.parent_path();
    const std::filesystem::path contents = macOS.parent_path();
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents")
        return contents.parent_path();
    return macOS;
}

}  // namespace tidora
