#pragma once
// Stand-in for the original platform's workspace: the applications running now and where the
// application with a given bundle identifier is installed. On Linux an application is a bundle
// folder "<Name>.app" under the application folders, its program in Contents/MacOS and its
// identifier in Contents/Info.plist. Used by the engine's running-application queries.
//
// What it cannot do as the platform does: it sees only processes whose program lies inside such a
// bundle, only the current user's, and it has no registry of applications beyond a look into the
// application folders.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

struct RunningApplication {
    pid_t pid = 0;
    // The bundle folder ("/Applications/Editor.app"), links resolved.
    std::string bundlePath;
    // CFBundleIdentifier of the bundle's Info.plist, as written; absent when it cannot be read.
    std::optional<std::string> bundleIdentifier;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // One entry per running process of an application bundle (several for a multi-process
    // application). Never fails; safe from any thread.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Asks the process `pid` to quit (SIGTERM, an ordinary request, never a forced end), only when
    // it is one of this user's processes. True when the request was delivered; false when there is
    // no such process of this user or the signal could not be sent. Safe from any thread.
    virtual bool terminate(pid_t pid) const = 0;
    // The bundle path of an installed application whose identifier equals `bundleIdentifier`
    // ignoring letter case; nothing when none is installed. Never fails; safe from any thread.
    virtual std::optional<std::string> applicationPath(std::string_view bundleIdentifier) const = 0;

    // The workspace of this process's user: SystemWorkspace over "/Applications" and the home
    // folder's "Applications".
    static const Workspace& shared();
};

class SystemWorkspace final : public Workspace {
public:
    // Application folders in search order.
    explicit SystemWorkspace(std::vector<std::string> applicationFolders);

    // The running processes of this user whose program is "<bundle>.app/Contents/MacOS/<program>"
    // somewhere below one of the application folders.
    std::vector<RunningApplication> runningApplications() const override;
    // Through a process descriptor, so that the process checked is the one signalled even when
    // its number is reused meanwhile.
    bool terminate(pid_t pid) const override;
    // Looks at bundles directly in each application folder and one folder deeper, in folder order.
    std::optional<std::string> applicationPath(std::string_view bundleIdentifier) const override;

    // CFBundleIdentifier of a bundle's Contents/Info.plist (XML or binary); nothing when the file
    // cannot be read or has no such text.
    static std::optional<std::string> bundleIdentifier(const std::string& bundlePath);

private:
    std::vector<std::string> m_folders;
};

}  // namespace tidora
