#pragma once
// The application's and the agent's side of the File Provider layer: the stand-in for the
// platform's domain manager. A domain added here is recorded in
// ~/.local/state/tidora/FileProvider/domains.json and served by a host: the program of the
// application's File Provider plug-in (Contents/PlugIns/<name>.appex), started as the systemd user
// unit "com.tidora.drive.service" or, only where `systemctl --user` cannot be used at all, as a
// detached process. Either way a host that dies is started again, a few times (the unit's
// Restart=on-failure, or the detached host's keeper, Host/HostKeeper.h). The host mounts the domain
// at ~/Library/CloudStorage/<display name>.
//
// Every call is synchronous and may take seconds (starting a host waits for its mount, at most
// `startTimeout`); the platform's asynchronous calls wrap them. Failures throw Error. No state is
// kept between calls: each asks the disk and the host afresh.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "FileProvider/Domain.h"
#include "FileProvider/Error.h"
#include "FileProvider/ItemIdentifier.h"

namespace tidora::FileProvider {

class Manager {
public:
    // Where the domains live and who serves them.
    struct Environment {
        std::filesystem::path home;
        // The application bundle whose plug-in serves its domains.
        std::filesystem::path application;
        std::filesystem::path systemctl = "/usr/bin/systemctl";
        std::chrono::milliseconds startTimeout{10'000};

        // This user's home and the application bundle of the running program.
        static Environment current();
    };

    // The domains added and not removed, each with whether the user has left its host enabled.
    static std::vector<Domain> getDomains(const Environment& environment);
    // Records the domain and starts its host; returns once the domain is mounted. Throws
    // providerNotFound when the application has no File Provider plug-in, cannotSynchronize when
    // the host did not mount within the start timeout or its unit did not start (no other host is
    // started in its place).
    static void addDomain(const Environment& environment, const Domain& domain);
    // Stops the host and forgets the domain. With preserveDirtyUserData, the files whose bytes had
    // not reached the extension are first moved to
    // ~/Library/CloudStorage/<display name> (not uploaded)/<date>/ (their folders kept; a name the
    // mount hid gets a stand-in; items kept off the service are not user data), and
    // that folder is returned; nothing when there were none. When one of them cannot be kept, throws
    // Error and removes nothing more: the replica and the record of the domain stay.
    static std::optional<std::filesystem::path> removeDomain(const Environment& environment,
                                                             const Domain& domain,
                                                             DomainRemovalMode mode);

    // The manager of a domain that was added; nothing otherwise.
    static std::optional<Manager> forDomain(const Environment& environment, const Domain& domain);

    // Where the user sees the item: the mount point for the root container (a stopped host is
    // started first; the unit of a domain the user turned off is started for this session only,
    // never enabled again). Other items: noSuchItem.
    std::filesystem::path getUserVisibleURL(const ItemIdentifier& identifier) const;
    // The domain's folder for the extension's temporary files, on the replica's file system.
    std::filesystem::path temporaryDirectory() const;
    // Tells the host to read the changes again. Throws when no host answers.
    void signalEnumerator(const ItemIdentifier& container) const;

    // ---- where things are (the host uses the same) ------------------------------------------
    static std::filesystem::path stateFolder(const std::filesystem::path& home);
    static std::filesystem::path replicaFolder(const std::filesystem::path& home,
                                               const std::string& identifier);
    static std::filesystem::path mountPoint(const std::filesystem::path& home,
                                            const std::string& displayName);
    // The name of the systemd user unit of a domain's host.
    static std::string unitName(const Domain& domain);

private:
    Manager(Environment environment, Domain domain)
        : m_environment(std::move(environment)), m_domain(std::move(domain)) {}

    Environment m_environment;
    Domain m_domain;
};

}  // namespace tidora::FileProvider
