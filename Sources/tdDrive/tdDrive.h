#pragma once
// The drive extension tdDrive: the File Provider replicated extension of the cloud drive. It owns
// only its cached cloud session (in memory, for the life of the process), which it obtains from
// the agent, and otherwise talks to the cloud service directly through the cloud client. Every
// request that needs the cloud runs as one job on the extension's pool of workers and answers
// through its completion handler exactly once. The host (FileProvider::extensionMain) makes the
// extension through the factory below.

#include <memory>
#include <string_view>

#include "FileProvider/Domain.h"
#include "FileProvider/ExtensionMain.h"
#include "FileProvider/ReplicatedExtension.h"

namespace tidora::drive {

// The name the extension's bundle gives as its principal class.
inline constexpr std::string_view principalClassName = "TdDriveExtension";

// The extension for a domain, talking to the agent of this user's runtime folder. Makes no agent or
// network call.
std::unique_ptr<FileProvider::ReplicatedExtension> makeExtension(
    const FileProvider::Domain& domain);

// The program's table for FileProvider::extensionMain: the factory under its principal class name.
FileProvider::PrincipalClasses principalClasses();

}  // namespace tidora::drive
