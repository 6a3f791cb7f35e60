#pragma once
// What a client shows of an undone operation: what came back and what stayed where it was.

#include <string>
#include <vector>

#include "BMProtocol/Operation.h"

namespace tidora::client::Undo {

// "Restored <n> item(s):", a line per restored item, and "  ! <path>: <message>" for each item
// whose stored copy is still where it went (not restored), with the reason it carries.
std::vector<std::string> lines(const OperationSummary& summary);

// Whether the undo left items it could not put back: an undo tries every restorable item, so
// what is still restorable afterwards did not come back (and can be tried again).
bool leftItems(const OperationSummary& summary);

// The failure an undo that left items reports: "<n> item(s) could not be restored".
std::string failureText(const OperationSummary& summary);

}  // namespace tidora::client::Undo
