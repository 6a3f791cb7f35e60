#pragma once
// The tool's commands below the root, apart from the parse: every command's record and run are
// known here, while the parse (BM.cpp) sees only the command nodes.

namespace tidora::cli {

namespace CommandLine {
class Node;
class Registry;
}  // namespace CommandLine

// Adds each command and command group below `root`, in the order of the root help, and registers
// the runs.
void attachCommands(CommandLine::Node root, CommandLine::Registry& registry);

}  // namespace tidora::cli
