/*
 * Converts between the Domains port's domain records and the File Provider manager's. Each method
 * first resolves environment() and converts the port's Domain with described(), then hands it to
 * FileProvider::Manager and converts the answer back. Nothing is kept between calls, so every
 * answer comes from the manager afresh.
 */
#include "TidoraAppCore/FileProviderDomains.h"

#include "BMCoding/PercentEncoding.h"
#include "FileProvider/ItemIdentifier.h"

namespace tidora::app {

namespace {

// Only the identifier and display name are passed on, so userEnabled is read back in getDomains
// but is never sent when a domain is added or removed.
FileProvider::Domain described(const Domains::Domain& domain) {
    return FileProvider::Domain{.identifier = domain.identifier, .displayName = domain.displayName};
}

// "file://" and the path with every byte but the unreserved ones and "/" percent-encoded, so that
// a blank or a non-ASCII name in the home folder still makes one valid address.
std::string fileAddress(const std::string& path) {
    return "file://" + PercentEncoding::encoded(path, "/");
}

}  // namespace

// This is resolved at every call, so a default-built instance follows the current environment each
// time it is used.
FileProvider::Manager::Environment FileProviderDomains::environment() const {
    return m_environment ? *m_environment : FileProvider::Manager::Environment::current();
}

std::vector<Domains::Domain> FileProviderDomains::getDomains() {
    std::vector<Domain> domains;
    for (const FileProvider::Domain& domain : FileProvider::Manager::getDomains(environment())) {
        domains.push_back(Domain{.identifier = domain.identifier,
                                 .displayName = domain.displayName,
                                 .userEnabled = domain.userEnabled});
    }
    return domains;
}

void FileProviderDomains::addDomain(const Domain& domain) {
    FileProvider::Manager::addDomain(environment(), described(domain));
}

std::optional<std::string> FileProviderDomains::removeDomain(const Domain& domain,
                                                             RemovalMode mode) {
    // The port's preserveDirtyUserData maps to the manager's, and any other mode becomes
    // removeAll.
    const auto kept = FileProvider::Manager::removeDomain(
        environment(), described(domain),
        mode == RemovalMode::preserveDirtyUserData
            ? FileProvider::DomainRemovalMode::preserveDirtyUserData
            : FileProvider::DomainRemovalMode::removeAll);
    // When the manager gives no folder, no files were kept, and the port reports this as nothing
    // rather than as an empty text.
    if (!kept) return std::nullopt;
    return kept->string();
}

std::optional<std::string> FileProviderDomains::userVisibleURL(const Domain& domain) {
    const auto manager = FileProvider::Manager::forDomain(environment(), described(domain));
    // A domain that has no manager ends as nothing here rather than as a throw.
    if (!manager) return std::nullopt;
    return fileAddress(
        manager->getUserVisibleURL(FileProvider::ItemIdentifier::rootContainer()).string());
}

}  // namespace tidora::app
