#pragma once
// `tidora automation`: what scripts and assistants may do without the user. Only reads; the
// settings are changed in the application.

#include <string>
#include <vector>

#include "BMProtocol/Approval.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Automation {
    GlobalOptions options;

    static CLI::App* configure(CLI::App& root, Automation& command);
    int run() const;

    // The level, the size limit without approval, and whether approvals need authentication.
    static std::vector<std::string> lines(const AutomationSettings& settings);
};

}  // namespace tidora
