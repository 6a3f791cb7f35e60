/*
 * Turns the automation settings into three display lines: the level's title with its raw name, the
 * byte limit formatted by ByteCount, and yes or no for authentication.
 */
#include "TidoraClient/Automation.h"

#include "BMCoding/ByteCount.h"

namespace tidora::client::Automation {

std::vector<std::string> lines(const AutomationSettings& settings) {
    return {
        "Automation: " + std::string(settings.level.title()) + " (" +
            std::string(settings.level.raw()) + ")",
        "Auto-clean limit without approval: " + ByteCount::format(settings.maxBytesWithoutApproval),
        std::string("Approvals require Touch ID / password: ") +
            (settings.requireAuthentication ? "yes" : "no")};
}

}  // namespace tidora::client::Automation
