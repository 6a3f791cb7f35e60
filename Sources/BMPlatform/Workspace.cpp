/*
 * Finds the current user's running bundle applications by reading /proc, signals them through
 * process descriptors, and locates an installed bundle by its identifier. The shared workspace
 * searches /Applications and, when a home folder is known, its Applications folder. Folder
 * listings are sorted before use, so results do not hang on listing order. Identifiers come from
 * each bundle's Info.plist through Bundle::infoString.
 */
#include "BMPlatform/Workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Bundle.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"

namespace tidora {

namespace {

constexpr std::string_view bundleSuffix = ".app";
constexpr std::string_view programFolder = "/Contents/MacOS/";

std::optional<std::string> resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Entry names of a folder, sorted so that searches do not depend on the listing order.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    Directory::listNames(folder, names);
    std::sort(names.begin(), names.end());
    return names;
}

bool isBundleName(std::string_view name) {
    // Something must come before ".app": a name that is only ".app" is not a bundle.
    return name.size() > bundleSuffix.size() && name.ends_with(bundleSuffix);
}

// The bundle whose program `executable` is, when it is one: "<bundle>.app/Contents/MacOS/<program>".
std::optional<std::string> bundleOfProgram(const std::string& executable) {
    // The last "/Contents/MacOS/" counts. "/Applications/Editor.app/Contents/MacOS/editor" gives
    // "/Applications/Editor.app". A program in a subfolder of MacOS, or a bundle part without a
    // slash or ".app" ending, gives nothing.
    const std::size_t at = executable.rfind(programFolder);
    if (at == std::string::npos) return std::nullopt;
    const std::string_view program = std::string_view(executable).substr(at + programFolder.size());
    if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    std::string bundle = executable.substr(0, at);
    if (bundle.find('/') == std::string::npos || !isBundleName(PathText::lastComponent(bundle)))
        return std::nullopt;
    return bundle;
}

}  // namespace

const Workspace& Workspace::shared() {
    // Built once on first use; the language runs a function-local static's initializer once even
    // when first calls overlap.
    static const SystemWorkspace workspace = [] {
        std::vector<std::string> folders{"/Applications"};
        try {
            folders.push_back(HomeFolder::path() + "/Applications");
        } catch (const std::runtime_error&) {
            // No home folder: only the system's application folder.
        }
        return SystemWorkspace(std::move(folders));
    }();
    return workspace;
}

SystemWorkspace::SystemWorkspace(std::vector<std::string> applicationFolders)
    : m_folders(std::move(applicationFolders)) {}

std::vector<RunningApplication> SystemWorkspace::runningApplications() const {
    std::vector<std::string> folders;
    for (const std::string& folder : m_folders) {
        // Folders are resolved so they can be compared with the executable paths read from /proc.
        // A folder that cannot be resolved is dropped, and with none left the /proc walk is
        // skipped.
        if (auto real = resolved(folder)) folders.push_back(std::move(*real));
    }
    std::vector<RunningApplication> running;
    if (folders.empty()) return running;

    const uid_t user = ::getuid();
    std::map<std::string, std::optional<std::string>> identifiers;
    for (const std::string& name : sortedNames("/proc")) {
        // Only all-digit names are processes; other /proc entries are passed over.
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::string process = "/proc/" + name;
        struct stat status {};
        // The owner of /proc/<pid> decides whether the process belongs to this user.
        if (::stat(process.c_str(), &status) != 0 || status.st_uid != user) continue;
        std::string executable(4096, '\0');
        const ssize_t length =
            ::readlink((process + "/exe").c_str(), executable.data(), executable.size());
        // readlink does not terminate its result. A result that fills the 4096-byte buffer may be
        // cut, so it is skipped, as is a link that cannot be read.
        if (length <= 0 || static_cast<std::size_t>(length) >= executable.size()) continue;
        executable.resize(static_cast<std::size_t>(length));
        std::optional<std::string> bundle = bundleOfProgram(executable);
        if (!bundle) continue;
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const std::string& f) { return PathText::isUnder(*bundle, f); })) {
            continue;
        }
        // Identifiers are cached per bundle for this call, so a multi-process application reads
        // its Info.plist once.
        auto known = identifiers.find(*bundle);
        if (known == identifiers.end())
            known = identifiers.emplace(*bundle, bundleIdentifier(*bundle)).first;
        running.push_back(
            RunningApplication{static_cast<pid_t>(std::stol(name)), *bundle, known->second});
    }
    return running;
}

bool SystemWorkspace::terminate(pid_t pid) const {
    if (pid <= 0) return false;
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Checked after the descriptor is held: the process it names cannot change any more.
    struct stat status {};
    const std::string process = "/proc/" + std::to_string(pid);
    const bool ours = ::stat(process.c_str(), &status) == 0 && status.st_uid == ::getuid();
    // When no descriptor could be opened, it falls back to a plain kill by number, still only for
    // a process of this user.
    if (descriptor < 0) return ours && ::kill(pid, SIGTERM) == 0;
    const bool sent =
        ours && ::syscall(SYS_pidfd_send_signal, descriptor, SIGTERM, nullptr, 0) == 0;
    ::close(descriptor);
    return sent;
}

std::optional<std::string> SystemWorkspace::applicationPath(
    std::string_view bundleIdentifier) const {
    // Both sides are lower-cased, so "com.Example.Editor" finds a bundle whose identifier is
    // "com.example.editor".
    const std::string wanted = Unicode::lowercased(bundleIdentifier);
    const auto matches = [&](const std::string& bundle) {
        const auto identifier = SystemWorkspace::bundleIdentifier(bundle);
        return identifier && Unicode::lowercased(*identifier) == wanted;
    };
    // The first match wins, in folder order and then in sorted name order.
    for (const std::string& folder : m_folders) {
        for (const std::string& name : sortedNames(folder)) {
            const std::string path = folder + "/" + name;
            if (!Directory::isFolder(path)) continue;
            // A top-level bundle is checked but never entered. A plain, non-hidden folder is
            // looked into one level only, so "Tools/Editor.app" is found but deeper bundles are
            // not.
            if (isBundleName(name)) {
                if (matches(path)) return path;
                continue;
            }
            if (name.starts_with(".")) continue;
            for (const std::string& inner : sortedNames(path)) {
                const std::string innerPath = path + "/" + inner;
                if (isBundleName(inner) && Directory::isFolder(innerPath) && matches(innerPath))
                    return innerPath;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> SystemWorkspace::bundleIdentifier(const std::string& bundlePath) {
    return Bundle::infoString(bundlePath, {"CFBundleIdentifier"});
}

}  // namespace tidora
