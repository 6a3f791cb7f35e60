#pragma once
// The tidora command-line tool: the root command `BM` with its command tree, and the entry that
// parses a command line, runs the chosen command and gives the exit status. The tool keeps no state
// between runs; everything it shows comes from the agent, except `version`, the local parts of
// `doctor` and `safety check --local`.
//
// Exit statuses: 0 ok, 1 error, 3 agent unavailable, 4 the user is needed, 64 usage error.

namespace tidora::cli {

class Output;

struct BM {
    // Parses the arguments, runs the chosen command writing to `out` and returns the status to exit
    // with. Usage errors (the argument library's and the commands' own) print a message and the
    // usage on standard error and give 64; the root or a command group alone prints its help and
    // gives 0.
    static int main(int argc, char** argv, Output& out);
};

}  // namespace tidora::cli
