#pragma once
// The user's Trash, the stand-in for the platform's: the freedesktop.org home Trash (version 1.0
// of its standard) that file managers show, list with each entry's original place, put back
// from and empty. An entry lies in "<Trash>/files/<name>"; beside it "<Trash>/info/<name>.trashinfo"
// tells where it came from and when it was trashed. Used by the executor's trash action, its
// restore from the Trash and its removal of trashed entries.
//
// What it does not do: the Trash folders of other volumes ("$topdir/.Trash-$uid"). An entry on
// another file system than the Trash is copied in and then removed at its place (SafeMove), like
// any move across file systems; the "directorysizes" cache is neither written nor read.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"

namespace tidora {

// An entry goes in under its own name or, when that is taken in files/ or info/, under "name 2",
// "name 3", ... with any extension kept ("report 2.pdf"). Its ".trashinfo" is written first, whole
// or not at all (under a temporary name, then renamed without replacing anything), which claims
// the name; then the entry is moved into files/ without replacing anything (SafeMove); a move
// that fails takes its ".trashinfo" away again. A crash between the two leaves the record alone:
// forgetUnfilled takes it away. The Trash
// folders are reached without following a symbolic link on the way; one that is a link is refused.
class Trash {
public:
    // Told the path an entry is about to get in the Trash, right before it is moved there (and
    // again with the next free name should that one be taken meanwhile); false leaves the entry
    // where it is.
    using BeforeMove = std::function<bool(const std::string& destination)>;

    // What an entry's ".trashinfo" says.
    struct Info {
        // Where the entry was, as an absolute path (the percent-encoding undone).
        std::string originalPath;
        // When it was trashed, in local time: "YYYY-MM-DDThh:mm:ss" as written.
        std::string deletionDate;

        friend bool operator==(const Info&, const Info&) = default;
    };

    // The home Trash of the user whose home folder is `home`: "<dataHome>/Trash" when dataHome is
    // an absolute path, else "<home>/.local/share/Trash" (a relative or empty dataHome is ignored,
    // as the base-directory rules of XDG say).
    static std::string homeFolder(std::string_view home, std::optional<std::string_view> dataHome);
    // The same with the process's $XDG_DATA_HOME.
    static std::string homeFolder(std::string_view home);

    // `folder` is the Trash folder itself (usually homeFolder()), an absolute path.
    explicit Trash(std::string folder) : m_folder(std::move(folder)) {}

    const std::string& folder() const { return m_folder; }
    // "<folder>/files", where trashed entries lie.
    std::string filesFolder() const;
    // "<folder>/info", where their ".trashinfo" files lie.
    std::string infoFolder() const;

    // Moves the entry of an open folder (a link is moved, never followed) into the Trash and returns
    // the path it now has in files/, or nothing when beforeMove said no. The ".trashinfo" records
    // `entry.path` as the original place and the present local time. Creates the Trash folder and
    // its two folders (mode 0700, with any missing parents) when they are missing. Fails with
    // FileOperationError (BMPlatform/SafeMove.h): ELOOP when the Trash or a folder on its way is a
    // symbolic link; after a failure nothing has changed, except an entry marked `landed`, which is
    // in the Trash with its ".trashinfo".
    std::optional<std::string> moveToTrash(const Directory::Place& entry,
                                           const BeforeMove& beforeMove = {}) const;
    // The same for the entry at a path, whose folder is reached without following a link.
    std::string moveToTrash(const std::string& path) const;

    // The ".trashinfo" of the entry `name` of files/: nothing when it is missing, unreadable, a link
    // or not a well-formed Trash info with an absolute original path.
    std::optional<Info> info(std::string_view name) const;
    // Removes the ".trashinfo" of the entry `name`, which has left files/ (put back or deleted).
    // Best effort: an error is ignored.
    void forget(std::string_view name) const;
    // Removes the ".trashinfo" of `name` when files/ holds no entry of that name and the record
    // says the entry came from where `cameFrom` accepts: a claim whose move never came (the
    // process ended between the two). A record that is a link, or unreadable, is left alone. The
    // folders are reached without following a link. Whether it was removed.
    bool forgetUnfilled(std::string_view name,
                        const std::function<bool(const Info&)>& cameFrom) const;

    // The text of a ".trashinfo": the group "[Trash Info]", Path= the original path
    // percent-encoded ("/" kept), DeletionDate= the time in local time.
    static std::string infoText(std::string_view originalPath, std::time_t deletedAt);
    // What such a text says; nothing without the group, a Path that is not absolute or not
    // percent-encoded, or a DeletionDate.
    static std::optional<Info> parsedInfo(std::string_view text);

    // The name tried for the given attempt: attempt 1 is the name itself, attempt n > 1 puts
    // " n" before the extension. A leading dot does not start an extension (".profile 2").
    static std::string candidateName(std::string_view name, int attempt);

private:
    std::string m_folder;
};

}  // namespace tidora
