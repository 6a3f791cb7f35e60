#pragma once
// `tidora apps`: the installed applications the agent finds, optionally only those not opened for
// a number of days, sorted by name (the agent's order), size or last use, as a table or JSON.
// Changes nothing.

#include <cstdint>
#include <optional>

#include "TidoraClient/Apps.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Apps {
    GlobalOptions options;
    client::Apps::Sort sort = client::Apps::Sort::name;
    std::optional<std::int64_t> unusedDays;
    bool noSizes = false;
    bool apple = false;

    static CommandLine::Node configure(CommandLine::Node root, Apps& command);
    int run(Output& out) const;
};

}  // namespace tidora::cli
