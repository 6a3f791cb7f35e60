#pragma once
// BMCloud owns everything between this machine and the cloud drive tdDrive: the REST client of
// its service (CloudAPI, with its wire records and the one failure of every cloud call,
// CloudError), the transfers of files and folder trees in both directions with their progress
// accounting (CloudTransfers, TransferProgress), the identity of a local entry before and after an
// upload (Fingerprint), the receipt of a finished move (CloudOffloadReceipt), and the HTTP stack
// underneath (HttpSession over libcurl, with Cancellation). The agent's engine and cloud service
// and the drive extension use it; it uses BMProtocol, BMCoding and BMPlatform, never the engine.

#include "BMCloud/Cancellation.h"
#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudError.h"
#include "BMCloud/CloudOffloadReceipt.h"
#include "BMCloud/CloudTransfers.h"
#include "BMCloud/CloudWire.h"
#include "BMCloud/Fingerprint.h"
#include "BMCloud/HttpSession.h"
#include "BMCloud/TransferProgress.h"
