#pragma once
// What the tool asks of the terminal: whether its standard streams are one, and how wide it is.

namespace tidora::cli::Terminal {

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// The column count of the terminal on standard output when it reports more than 20 columns,
// else 100 (not a terminal, or a size it cannot tell).
int columns();

}  // namespace tidora::cli::Terminal
