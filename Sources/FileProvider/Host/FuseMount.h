#pragma once
// The host's tree as a FUSE 3 mount: the kernel's file-system requests, answered by a DomainHost on
// libfuse's request threads. Inode numbers are the replica's node numbers, which are never reused.
// The kernel keeps names, attributes (a listing hands them out with the names) and bytes in its
// cache; every change the host makes that the kernel did not ask for (from the extension's side) is
// sent to it as an invalidation from a thread of the mount's, and the host counts as idle only once
// the kernel has them all. Writes reach the host a megabyte at a time at most.
//
// Links (symbolic and hard) and special files are refused with EPERM; extended attributes are not
// supported (ENOSYS, which the kernel remembers).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct fuse_session;

namespace tidora::FileProvider {

class DomainHost;
struct MountContext;
class KernelNotifier;

class FuseMount {
public:
    // Mounts at `mountPoint` (an empty folder) and starts serving. Throws std::runtime_error with a
    // message naming what is missing or failed ("/dev/fuse is missing", "fusermount3 is missing").
    FuseMount(DomainHost& host, const std::filesystem::path& mountPoint, const std::string& name);
    // Unmounts and waits for the request threads.
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Unmounts lazily (processes still inside let go when they leave); the serving ends. Safe from
    // any thread, more than once.
    void unmount();
    // Blocks until the serving ends: unmount() or an unmount from outside.
    void wait();

    const std::filesystem::path& mountPoint() const { return m_mountPoint; }

    // The mount's source ("fsname") for a display name: what the mount options give meaning to
    // ("," between options, "\\" escaping the next character) and control characters become "_".
    static std::string sourceName(std::string_view displayName);
    // What this machine lacks for a mount by this user, or nothing.
    static std::optional<std::string> missingRequirement();
    // A mount left behind by a host that died answers nothing ("Transport endpoint is not
    // connected"): it is detached so that the folder can be mounted again.
    static void clearStaleMount(const std::filesystem::path& mountPoint);

private:
    // Unmounts lazily, leaving the session's descriptor open.
    static void detach(const std::filesystem::path& mountPoint);

    DomainHost& m_host;
    // What the request handlers share: the host and the listings of open folders.
    std::unique_ptr<MountContext> m_context;
    std::unique_ptr<KernelNotifier> m_notifier;
    std::filesystem::path m_mountPoint;
    fuse_session* m_session = nullptr;
    std::thread m_loop;
    std::mutex m_unmountMutex;
    bool m_unmounted = false;
};

}  // namespace tidora::FileProvider
