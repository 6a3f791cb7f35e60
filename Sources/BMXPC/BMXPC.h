#pragma once
// BMXPC owns the transport between the agent and its clients: AgentClient (every executable's way
// to the agent, one connection per call, with each method's time-out and expected result),
// AgentListener (the agent's end, with the same-user check and per-call threads) and CodeSigning
// (the product's team identifier, the peer requirement text, and who is calling). It builds on
// BMPlatform's socket layer and BMProtocol's messages.

#include "BMXPC/AgentClient.h"
#include "BMXPC/AgentListener.h"
#include "BMXPC/CodeSigning.h"
