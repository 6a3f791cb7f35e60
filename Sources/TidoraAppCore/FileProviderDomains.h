#pragma once
// The Domains port over the File Provider layer's manager: the domains this user has added, each
// served by the host of the application's own File Provider plug-in and mounted at
// ~/Library/CloudStorage/<display name> (FileProvider/Manager.h says how).
//
// Each call blocks until the manager is done (adding starts a host and waits for its mount) and
// keeps nothing: it asks the disk and the host afresh. Failures throw (FileProvider::Error, or
// std::runtime_error when this user's home cannot be found). One thread at a time.

#include <optional>
#include <string>
#include <vector>

#include "FileProvider/Manager.h"
#include "TidoraAppCore/CloudDrive.h"

namespace tidora::app {

class FileProviderDomains final : public Domains {
public:
    // This user's home and the application bundle of the running program, found at each call.
    FileProviderDomains() = default;
    // A home and a bundle of the caller's (tests).
    explicit FileProviderDomains(FileProvider::Manager::Environment environment)
        : m_environment(std::move(environment)) {}

    std::vector<Domain> getDomains() override;
    void addDomain(const Domain& domain) override;
    // The folder that holds the files kept with preserveDirtyUserData; nothing when none were.
    std::optional<std::string> removeDomain(const Domain& domain, RemovalMode mode) override;
    // The mount point as a file address ("file:///home/me/Library/CloudStorage/tdDrive"), its host
    // started when it was stopped; nothing when the domain is not added.
    std::optional<std::string> userVisibleURL(const Domain& domain) override;

private:
    FileProvider::Manager::Environment environment() const;

    std::optional<FileProvider::Manager::Environment> m_environment;
};

}  // namespace tidora::app
