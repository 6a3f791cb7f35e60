#include "BMEngine/Scan/FileWalker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "BMCoding/PathText.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/DirectoryStream.h"

namespace tidora::FileWalker {

namespace {

using Directory::UniqueFd;

// Directory descriptors one walk keeps open. Deeper levels are read and closed at once, and their
// subfolders are opened by a relative path from the deepest level still open.
constexpr std::size_t maxOpenLevels = 32;

struct Child {
    std::string name;
    struct stat status;
};

struct Level {
    UniqueFd fd;
    std::string path;
    // Relative to the parent level; empty for the root.
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<Child> children;
    std::size_t next = 0;
};

Entry makeEntry(std::string path, std::string name, int depth, const struct stat& status) {
    Entry entry;
    entry.path = std::move(path);
    entry.name = std::move(name);
    entry.depth = depth;
    entry.isDirectory = S_ISDIR(status.st_mode);
    entry.isSymlink = S_ISLNK(status.st_mode);
    entry.allocatedBytes = DirectoryStream::allocatedBytes(status);
    entry.logicalBytes = static_cast<std::int64_t>(status.st_size);
    entry.modified = DirectoryStream::modified(status);
    entry.device = static_cast<std::uint64_t>(status.st_dev);
    entry.inode = static_cast<std::uint64_t>(status.st_ino);
    entry.linkCount = static_cast<std::uint64_t>(status.st_nlink);
    entry.owner = static_cast<std::uint32_t>(status.st_uid);
    return entry;
}

// Lists an open directory with the status of each entry; entries without status are left out.
std::vector<Child> readChildren(int fd, std::byte* buffer) {
    std::vector<Child> children;
    DirectoryStream::list(fd, buffer, [&](std::string_view name, unsigned char) {
        Child child{std::string(name), {}};
        if (::fstatat(fd, child.name.c_str(), &child.status, AT_SYMLINK_NOFOLLOW) == 0) {
            children.push_back(std::move(child));
        }
    });
    return children;
}

// Opens a subfolder of the top level, from the deepest level that still has its descriptor.
UniqueFd openChild(const std::vector<Level>& stack, const std::string& name) {
    std::size_t anchor = stack.size() - 1;
    while (!stack[anchor].fd.valid()) --anchor;  // the root always keeps its descriptor
    std::string relative;
    for (std::size_t i = anchor + 1; i < stack.size(); ++i) {
        relative += stack[i].name;
        relative += '/';
    }
    relative += name;
    return UniqueFd(DirectoryStream::openDirectory(stack[anchor].fd.get(), relative.c_str()));
}

// The opened folder is still the entry that was listed (it was not swapped in between).
bool isSame(int fd, const struct stat& listed) {
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && opened.st_dev == listed.st_dev &&
           opened.st_ino == listed.st_ino;
}

}  // namespace

void walk(std::string_view root, const std::function<Decision(const Entry&)>& visit) {
    if (root.empty()) return;
    const std::string rootPath(root);
    struct stat rootStatus {};
    if (::lstat(rootPath.c_str(), &rootStatus) != 0) return;
    const Decision rootDecision = visit(makeEntry(rootPath, rootPath, 0, rootStatus));
    if (!S_ISDIR(rootStatus.st_mode) || rootDecision == Decision::skipDescendants) return;

    UniqueFd rootFd(::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd.valid() || !isSame(rootFd.get(), rootStatus)) return;

    const auto buffer = DirectoryStream::makeBuffer();
    std::vector<Level> stack;
    stack.push_back(
        Level{std::move(rootFd), rootPath, {}, rootStatus.st_dev, rootStatus.st_ino, {}, 0});
    stack.back().children = readChildren(stack.back().fd.get(), buffer.get());
    std::size_t openLevels = 1;

    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.children.size()) {
            if (top.fd.valid()) --openLevels;
            stack.pop_back();
            continue;
        }
        Child& child = top.children[top.next++];
        bool isDirectory = S_ISDIR(child.status.st_mode);
        if (isDirectory) {
            for (const Level& level : stack) {
                if (level.device == child.status.st_dev && level.inode == child.status.st_ino)
                    isDirectory = false;
            }
        }
        Entry entry = makeEntry(PathText::child(top.path, child.name), child.name,
                                static_cast<int>(stack.size()), child.status);
        entry.isDirectory = isDirectory;
        if (visit(entry) == Decision::skipDescendants || !isDirectory) continue;
        if (child.status.st_dev != rootStatus.st_dev) continue;  // a mount point

        UniqueFd fd = openChild(stack, child.name);
        if (!fd.valid() || !isSame(fd.get(), child.status)) continue;
        Level next{std::move(fd),
                   std::move(entry.path),
                   std::move(child.name),
                   child.status.st_dev,
                   child.status.st_ino,
                   {},
                   0};
        next.children = readChildren(next.fd.get(), buffer.get());
        if (openLevels >= maxOpenLevels) {
            next.fd.reset();
        } else {
            ++openLevels;
        }
        stack.push_back(std::move(next));  // `top` and `child` are not used past this point
    }
}

}  // namespace tidora::FileWalker
