#pragma once
// BMCloud owns what crosses between this machine and the cloud drive tdDrive: the failure of
// every cloud call (CloudError), the identity of a local entry before and after an upload
// (Fingerprint) and the receipt of a finished move (CloudOffloadReceipt). The agent's engine and
// the drive extension use it; it never depends on the engine.

#include "BMCloud/CloudError.h"
#include "BMCloud/CloudOffloadReceipt.h"
#include "BMCloud/Fingerprint.h"
