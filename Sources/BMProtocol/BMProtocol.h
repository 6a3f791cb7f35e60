#pragma once
// BMProtocol owns the records and messages every process shares: the product constants, the
// cleaning enumerations, the client identity and BMError, and (as they land) every record that
// crosses a process boundary with its JSON form, the method and result catalogues and the request
// and response envelope. It uses SafetyGuard (plan items carry an Autonomy, results a PathVerdict)
// and BMCoding, and holds no state: values and pure functions only.

#include "BMProtocol/BMConstants.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleaningEnums.h"
#include "BMProtocol/ClientInfo.h"
