#pragma once
// The History screen's logic: what a row shows of an operation (its one-line summary,
// its client's symbol and tool tip, which status words are drawn as failures). Main thread only.

#include <string>
#include <string_view>

#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Operation.h"

namespace tidora::app::History {

// "3 items, freed 1.2 MB, quarantined 4 KB, undone, 1 skipped": the item count, then each
// non-zero amount and count in that order. "undone" when every item was restored.
std::string historyDetail(const OperationSummary& operation);

// The symbol of the client that asked for the operation ("terminal" for the command-line tool).
std::string_view actorSymbol(ClientKind kind);
// "cli: tidora"
std::string actorToolTip(const ClientInfo& actor);
// Whether an item's status word is drawn as a failure (red).
bool isFailure(ItemStatus status);

}  // namespace tidora::app::History
