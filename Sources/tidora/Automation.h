#pragma once
// `tidora automation`: what scripts and assistants may do without the user. Only reads; the
// settings are changed in the application.

#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Automation {
    GlobalOptions options;

    static CommandLine::Node configure(CommandLine::Node root, Automation& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli
