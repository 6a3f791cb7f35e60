#pragma once
// BMPlatform owns every stand-in for a service the system's original platform provides and Linux
// does not, one header each: the unified log (Logger); the agent's socket transport (LocalSocket,
// RuntimeFolder); what the kernel says about a process (ProcessInfo) and its end (ProcessWatch);
// the process's own memory (ProcessMemory); outside programs (ProcessRunner); the workspace of
// running applications (Workspace) and application metadata that this system cannot answer
// (AppMetadata); moves that never overwrite and the Trash (SafeMove, Trash); opening a URL
// (UrlOpener); the login item as a systemd user unit (LoginItem); the dispatch timers and main
// queue (RepeatingTimer, SerialQueue) and the priority of work (WorkPriority); the user's home
// folder (HomeFolder); the keychain's generic passwords as private files (Keychain, over
// PrivateFile: files of mode 0600 written whole); the Full Disk Access probe that the agent and the
// tool both run (PermissionInspector); application bundles, their plug-ins and Info.plist (Bundle);
// the capacity and name of a volume (VolumeInfo); the account password behind the application's
// approvals (AccountPassword); the desktop's handler of the "tidora" URL scheme (SchemeHandler).
// Beside them only the small steps on the disk that every library shares (Directory: descriptors,
// listings, status calls named by whether they follow links), the fast listing of whole trees
// (DirectoryStream) and the steps on pipes and standard streams (StreamDescriptor: writing every
// byte, waiting for input, a wake-up for a poll loop); nothing else lives here, and no other
// library reaches the operating system for these services.

#include "BMPlatform/AccountPassword.h"
#include "BMPlatform/AppMetadata.h"
#include "BMPlatform/Bundle.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/DirectoryStream.h"
#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/Keychain.h"
#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/LoginItem.h"
#include "BMPlatform/PermissionInspector.h"
#include "BMPlatform/PrivateFile.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/ProcessMemory.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMPlatform/ProcessWatch.h"
#include "BMPlatform/RepeatingTimer.h"
#include "BMPlatform/RuntimeFolder.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/SchemeHandler.h"
#include "BMPlatform/SerialQueue.h"
#include "BMPlatform/StreamDescriptor.h"
#include "BMPlatform/SystemError.h"
#include "BMPlatform/Trash.h"
#include "BMPlatform/UrlOpener.h"
#include "BMPlatform/VolumeInfo.h"
#include "BMPlatform/WorkPriority.h"
#include "BMPlatform/Workspace.h"
