#pragma once
// What an extension's program runs, in place of the platform's extension main:
//
//     int main(int argc, char** argv) {
//         return tidora::FileProvider::extensionMain(argc, argv, {{"TdDriveExtension", makeExtension}});
//     }
//
// It reads NSExtension/NSExtensionPrincipalClass from the program's own bundle
// (<name>.appex/Contents/Info.plist), makes that class through the program's table for the domain
// named by --domain (recorded by the Manager), and serves the domain's mount in this process, so
// that the agent sees the extension's own program as its peer. It returns when the mount ends: a
// "stop" on the control socket, SIGTERM or SIGINT, or an unmount from outside.
//
// Arguments: --domain <identifier>, and --ready-fd <n> from a detached start: "ready\n" is written
// there once mounted, or the reason it failed. Under systemd (NOTIFY_SOCKET) readiness is sent as
// "READY=1". With --keep-alive (a detached start) the program is the host's keeper instead
// (Host/HostKeeper.h): it runs the host as its child and starts it again when it dies. Exit status
// 0 after a clean stop, 1 when the host could not start (or kept dying), 64 for bad arguments.

#include <map>
#include <string>

#include "FileProvider/ReplicatedExtension.h"

namespace tidora::FileProvider {

using PrincipalClasses = std::map<std::string, ExtensionFactory>;

int extensionMain(int argc, char** argv, const PrincipalClasses& principalClasses);

}  // namespace tidora::FileProvider
