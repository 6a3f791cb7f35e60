#pragma once
// BMPlatform owns every stand-in for a service the system's original platform provides and Linux
// does not: the unified log (Logger) now; the agent's socket transport, peer identity, login-item
// control, timers, keychain file, Trash moves, workspace and URL opening as they are needed.
// Nothing else lives here, and no other library reaches the operating system for these services.

#include "BMPlatform/Logger.h"
