// The cloud service's listing, Recently deleted, deletion and undeletion, and the change poll.

#include "BMEngine/Cloud/CloudService.h"

namespace tidora {

std::vector<CloudItem> CloudService::list(const std::optional<std::string>& parentID) {
    requireSignedIn();
    const std::optional<std::string> token = heldToken();
    try {
        return api(token).allChildren(parentID);
    } catch (const CloudError& error) {
        note(error, token);
        throw bmError(error);
    }
}

std::vector<CloudItem> CloudService::trash() {
    requireSignedIn();
    const std::optional<std::string> token = heldToken();
    try {
        return api(token).trash();
    } catch (const CloudError& error) {
        note(error, token);
        throw bmError(error);
    }
}

template <class Call>
std::vector<CloudItem> CloudService::eachItem(const std::vector<std::string>& ids, Call call) {
    requireSignedIn();
    std::vector<CloudItem> done;
    for (const std::string& id : ids) {
        // The session is read again for each id: it may have ended or changed meanwhile.
        const std::optional<std::string> token = heldToken();
        try {
            done.push_back(call(api(token), id));
        } catch (const CloudError& error) {
            note(error, token);
            throw bmError(error);
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        // Quota and usage changed: the next refreshing status fetches them whatever their age.
        m_accountFetchedAt.reset();
    }
    signalDrive();
    return done;
}

std::vector<CloudItem> CloudService::delete_(const std::vector<std::string>& ids) {
    return eachItem(ids, [](const CloudAPI& api, const std::string& id) {
        return api.delete_(id, std::nullopt);
    });
}

std::vector<CloudItem> CloudService::undelete(const std::vector<std::string>& ids) {
    return eachItem(ids,
                    [](const CloudAPI& api, const std::string& id) { return api.undelete(id); });
}

void CloudService::poll() {
    if (!isSignedIn()) return;
    const std::optional<CloudAccount> account = refreshAccount();
    if (!account) return;
    std::optional<std::int64_t> previous;
    {
        const std::lock_guard lock(m_mutex);
        previous = m_lastCursor;
    }
    if (previous && *previous != account->cursor) signalDrive();
    const std::lock_guard lock(m_mutex);
    m_lastCursor = account->cursor;
}

}  // namespace tidora
