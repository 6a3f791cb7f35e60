#pragma once
// FileProvider owns the platform piece the cloud drive needs: the File Provider layer this system
// lacks on Linux, and the host that serves a domain as a FUSE 3 mount.
//
// The layer is the types and calls a replicated extension and the application use: item
// identifiers, items with their capabilities, flags and versions, enumerators with their observers,
// pages and sync anchors, the File Provider error domain and its codes, progress objects, the
// extension protocol with its completion handlers (ReplicatedExtension), domains and the Manager
// that adds, removes and signals them. `extensionMain` is what an extension's program runs: it
// hosts the extension for one domain in that program's own process and serves the mount at
// ~/Library/CloudStorage/<display name> over a replica in ~/.local/state/tidora/FileProvider/.
// The host lives in Host/: the replica, the host's logic (DomainHost), the FUSE mount and the
// control socket. May use BMCoding and BMPlatform.

#include "FileProvider/ContentType.h"
#include "FileProvider/Domain.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/Error.h"
#include "FileProvider/ExtensionMain.h"
#include "FileProvider/Item.h"
#include "FileProvider/ItemIdentifier.h"
#include "FileProvider/ItemProperties.h"
#include "FileProvider/Manager.h"
#include "FileProvider/Progress.h"
#include "FileProvider/ReplicatedExtension.h"
