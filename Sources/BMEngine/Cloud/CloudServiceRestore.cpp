// Restores: cloud items downloaded back to this machine, never replacing anything, by the cloud
// restore request and by the undo of a move.

#include "BMEngine/Cloud/CloudService.h"

#include <climits>
#include <cstdlib>

#include "BMCoding/PathText.h"
#include "BMCoding/UUID.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

// freeName tries " (restored)", then " (restored 2)" through " (restored 999)", before falling
// back to a random suffix.
constexpr int namedCandidates = 999;

CloudRestoreResult restored(const std::string& id, const std::string& name,
                            const std::string& path) {
    return CloudRestoreResult{.itemID = id, .name = name, .path = path, .error = std::nullopt};
}

// A result carries either a path or an error, never both.
CloudRestoreResult failed(const std::string& id, const std::string& name,
                          const std::string& error) {
    return CloudRestoreResult{.itemID = id, .name = name, .path = std::nullopt, .error = error};
}

// Service-supplied names must not reach outside the target folder. "..", "." and any name with '/'
// are refused, and a NUL would cut the C string handed to the system.
bool isFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// realpath resolves symlinks and "..", so the checks below see the real folder. A path that does
// not exist, or cannot be resolved, yields none.
std::optional<std::string> resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

}  // namespace

std::vector<CloudRestoreResult> CloudService::restore(
    const std::vector<std::string>& ids, const std::optional<std::string>& destination) {
    // A signed-out call throws before any item is looked up.
    requireSignedIn();
    std::optional<std::string> folder;
    if (destination) {
        folder = resolved(*destination);
        // The destination is checked once for the whole call; a refused one throws rather than
        // failing each item.
        if (!folder || !Directory::isFolder(*folder) || !isRestorableFolder(*folder, m_home)) {
            throw BMError(
                BMErrorCode::invalidRequest,
                "Choose a folder in your home folder, outside Library and hidden folders");
        }
    }
    std::vector<CloudRestoreResult> results;
    // Failures are recorded per item and the loop goes on, so there is one result per id, in
    // order.
    for (const std::string& id : ids) {
        // The session is read again for each item: it may have ended or changed meanwhile.
        const std::optional<std::string> token = heldToken();
        CloudItem item;
        try {
            item = api(token).item(id);
        } catch (const CloudError& error) {
            // The item's name is unknown here, so its id stands in as the name. This lookup
            // failure is not passed to note.
            results.push_back(failed(id, id, error.message));
            continue;
        }
        if (item.deleted) {
            results.push_back(
                failed(id, item.name, "In Recently deleted \u2014 restore it there first"));
            continue;
        }
        if (!isFileName(item.name)) {
            results.push_back(failed(id, item.name, "Invalid name"));
            continue;
        }
        std::string target;
        if (folder) {
            // For example, a folder "/Users/a/Docs" and a name "x.txt" give the target
            // "/Users/a/Docs/x.txt".
            target = *folder + "/" + item.name;
        } else if (item.origin && movedFrom(id, item.origin->path)) {
            // Only where this machine's history says the item came from: the service's word and a
            // device name alone must not choose where files land.
            target = item.origin->path;
        } else {
            target = m_home + "/Downloads/" + item.name;
        }
        // An occupied target becomes a "(restored)" variant, so nothing that is already there is
        // replaced.
        target = freeName(target);
        if (const std::optional<std::string> failure = download(item, target)) {
            results.push_back(failed(id, item.name, *failure));
        } else {
            results.push_back(restored(id, item.name, target));
        }
    }
    return results;
}

bool CloudService::movedFrom(const std::string& itemID, const std::string& path) const {
    {
        const std::lock_guard lock(m_mutex);
        // When signed out, no origin is trusted; this returns false and the restore goes to
        // Downloads.
        if (!m_credentials) return false;
    }
    if (!m_history) return false;
    try {
        return m_history->recordsCloudMove(itemID, path);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> CloudService::restoreOffloaded(const std::string& itemID,
                                                          const std::string& path) {
    if (!isSignedIn()) return "Sign in to tdDrive to restore this item";
    // An undo goes back to exactly this path, so any existing entry ends it here instead of
    // picking a free name.
    if (Directory::entryExists(path)) return "Something already exists at the original location";
    const std::optional<std::string> token = heldToken();
    CloudItem item;
    try {
        item = api(token).item(itemID);
    } catch (const CloudError& error) {
        // Unlike restore's lookup, this failure is passed to note, so a 401 can end the session.
        note(error, token);
        return error.message;
    }
    if (item.deleted) return "The cloud copy is in Recently deleted \u2014 restore it there first";
    return download(item, path);
}

std::optional<std::string> CloudService::download(const CloudItem& item, const std::string& path) {
    const PathVerdict verdict = m_safety.evaluate(path);
    // The download goes to the canonical path the policy returns, not to the text it was given.
    if (!verdict.isAllowed() || !verdict.canonicalPath) {
        return "Cannot restore to " + path + ": " +
               (verdict.reason ? std::string(verdict.reason->raw()) : std::string("not allowed"));
    }
    // The transfer is begun before any network work and ended on both the failure and the success
    // path, so it never lingers in the status.
    const std::string id =
        m_transfer.begin(CloudTransfer::Direction::download, item.name, item.size);
    const TransferProgressCallback report = [this, &id](std::int64_t total) {
        m_transfer.update(id, total);
    };
    const std::optional<std::string> token = heldToken();
    // Each staging entry is in the history's journal before it exists, so that what a crash
    // leaves of it is removed at the next start; once the download is over it is forgotten.
    std::vector<std::string> staged;
    // The staged list is filled only through announcingStaging, which is used only when m_history
    // exists, so m_history is never dereferenced while it is null.
    const auto forgetStaging = [&] {
        for (const std::string& path : staged) {
            try {
                m_history->stagingEnded(path);
            } catch (const std::exception&) {
                // Forgetting only lets the journal be emptied sooner.
            }
        }
    };
    try {
        const CloudTransfers plain = transferEngine(token);
        const CloudTransfers engine = m_history
                                          ? plain.announcingStaging([&](const std::string& path) {
                                                // The path is recorded before it is added to the
                                                // list, so forgetStaging only forgets entries the
                                                // history accepted.
                                                m_history->recordStaging(path);
                                                staged.push_back(path);
                                            })
                                          : plain;
        if (item.kind == CloudItem::Kind::folder) {
            engine.downloadTree(item, *verdict.canonicalPath, report);
        } else {
            engine.download(item, *verdict.canonicalPath, report);
        }
    } catch (const CloudError& error) {
        forgetStaging();
        m_transfer.end(id);
        note(error, token);
        return error.message;
    }
    forgetStaging();
    m_transfer.end(id);
    return std::nullopt;
}

bool CloudService::isRestorableFolder(std::string_view folder, std::string_view home) {
    // For example, with home "/Users/a", "/Users/a" is accepted. "/Users/ab" is refused because
    // the character after the prefix is not '/', and "/Users/a/library/x" and "/Users/a/Docs/.git"
    // are refused too. Library is checked only as the first component, so "/Users/a/Docs/Library"
    // passes.
    if (folder == home) return true;
    if (folder.size() <= home.size() || !folder.starts_with(home) || folder[home.size()] != '/')
        return false;
    const std::vector<std::string> pieces = PathText::components(folder.substr(home.size()));
    if (!pieces.empty() && Unicode::lowercased(pieces.front()) == "library") return false;
    for (const std::string& piece : pieces) {
        if (piece.starts_with(".")) return false;
    }
    return true;
}

std::string CloudService::freeName(const std::string& path) {
    // For example, an existing "/d/a.txt" gives "/d/a (restored).txt", then "/d/a (restored
    // 2).txt", and so on.
    if (!Directory::entryExists(path)) return path;
    const std::string folder(PathText::parent(path));
    const std::string last(PathText::lastComponent(path));
    const auto candidate = [&](const std::string& suffix) {
        return PathText::child(folder, PathText::beforeExtension(last, suffix));
    };
    for (int n = 1; n <= namedCandidates; ++n) {
        const std::string name =
            candidate(n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")");
        if (!Directory::entryExists(name)) return name;
    }
    // After 999 taken names, this uses six characters of a random UUID and does not check whether
    // that name exists.
    return candidate(" (restored " + UUID::random().uuidString().substr(0, 6) + ")");
}

}  // namespace tidora
