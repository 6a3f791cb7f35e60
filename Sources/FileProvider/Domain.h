#pragma once
// A domain: one tree of items an extension serves, shown as one mount. The application adds and
// removes domains through the Manager; the host serves one domain.

#include <string>

namespace tidora::FileProvider {

struct Domain {
    // Ties the application, the agent and the extension together ("tddrive").
    std::string identifier;
    // The name the user sees: the mount point's folder name ("tdDrive").
    std::string displayName;
    // False when the user has turned the domain off (its host unit disabled).
    bool userEnabled = true;

    friend bool operator==(const Domain&, const Domain&) = default;
};

enum class DomainRemovalMode {
    // Everything the host keeps is dropped.
    removeAll = 0,
    // Files with changes not yet uploaded are kept in a folder the removal returns.
    preserveDirtyUserData = 1,
};

}  // namespace tidora::FileProvider
