#pragma once
// BMProtocol owns the records and messages every process shares: the product constants, the
// cleaning enumerations, the client identity and BMError, every record that crosses a process
// boundary with its JSON form, the method and result catalogues and the request and response
// envelope. It uses SafetyGuard (plan items carry an Autonomy, results a PathVerdict)
// and BMCoding, and holds no state: values and pure functions only.

#include "BMProtocol/Approval.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/ByteSum.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/CleaningEnums.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Cloud.h"
#include "BMProtocol/CloudConstants.h"
#include "BMProtocol/DockerItem.h"
#include "BMProtocol/Envelope.h"
#include "BMProtocol/Health.h"
#include "BMProtocol/InstalledApp.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"
#include "BMProtocol/ScanProgress.h"
#include "BMProtocol/UsageNode.h"
