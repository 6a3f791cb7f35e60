#pragma once
// What the kernel says about a running process (/proc): the executable it runs and when it
// started. Stand-in for the original platform's code-signing lookup of a process: identity here
// comes from the executable file, never from anything the process says about itself.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tidora::ProcessInfo {

// The executable's path with every link resolved; nothing when the process is gone or hidden.
std::optional<std::filesystem::path> executablePath(pid_t pid);

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat); together with
// the pid it names one process, since a pid is reused only by a process started later.
std::optional<std::uint64_t> startTime(pid_t pid);

// This process's own executable.
std::optional<std::filesystem::path> ownExecutablePath();

// The name this machine goes by on the cloud service: its host name; without one, the
// distribution's pretty name (PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release); else
// "Linux", the name os-release itself falls back on.
std::string machineName();
// The same from the facts given: a host name (empty when there is none) and the text of an
// os-release file (empty when there is none).
std::string machineName(std::string_view hostName, std::string_view osRelease);

}  // namespace tidora::ProcessInfo
