#pragma once
// The record of the domains a user has added, ~/.local/state/tidora/FileProvider/domains.json:
// {"domains":[{"displayName":"tdDrive","identifier":"tddrive"}]}. The Manager writes it; a host
// reads its domain's display name from it. Written whole or not at all.

#include <filesystem>
#include <string>
#include <vector>

#include "FileProvider/Domain.h"

namespace tidora::FileProvider::HostSetup {

// The recorded domains, in the order added; none when the file is missing. Throws Error when it
// cannot be read or does not decode.
std::vector<Domain> recordedDomains(const std::filesystem::path& home);
// Adds the domain, or renames it when its identifier is recorded already. Throws Error.
void recordDomain(const std::filesystem::path& home, const Domain& domain);
// Throws Error.
void forgetDomain(const std::filesystem::path& home, const std::string& identifier);

}  // namespace tidora::FileProvider::HostSetup
