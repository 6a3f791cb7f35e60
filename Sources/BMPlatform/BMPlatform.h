#pragma once
// BMPlatform owns every stand-in for a service the system's original platform provides and Linux
// does not: the unified log (Logger), the agent's socket transport (LocalSocket, RuntimeFolder),
// what the kernel says about a process (ProcessInfo); login-item control, timers, keychain file,
// Trash moves, workspace and URL opening as they are needed. Nothing else lives here, and no other
// library reaches the operating system for these services.

#include "BMPlatform/LocalSocket.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/RuntimeFolder.h"
#include "BMPlatform/SystemError.h"
