#pragma once
// What a client shows of an undone operation: what came back and what stayed where it was.

#include <string>
#include <vector>

#include "BMProtocol/Operation.h"

namespace tidora::client::Undo {

// "Restored <n> item(s):", a line per restored item, and "  ! <path>: <message>" for each item
// still restorable that carries a message.
std::vector<std::string> lines(const OperationSummary& summary);

}  // namespace tidora::client::Undo
