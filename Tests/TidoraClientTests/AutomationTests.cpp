/*
 * Checks that Automation::lines renders settings as three lines: the level's label with its raw
 * name, the auto-clean limit as a size, and whether approvals need Touch ID or a password.
 */
#include "TidoraClient/Automation.h"

#include <gtest/gtest.h>

namespace tidora::client {
namespace {

TEST(Automation, DefaultSettingsInThreeLines) {
    EXPECT_EQ(Automation::lines(AutomationSettings::default_),
              (std::vector<std::string>{"Automation: Ask me for everything else (with_approval)",
                                        "Auto-clean limit without approval: 50 GB",
                                        "Approvals require Touch ID / password: yes"}));
    // A zero limit prints as "Zero KB".
    EXPECT_EQ(Automation::lines({AutomationLevel::readOnly, 0, false}),
              (std::vector<std::string>{"Automation: Read only (read_only)",
                                        "Auto-clean limit without approval: Zero KB",
                                        "Approvals require Touch ID / password: no"}));
}

}  // namespace
}  // namespace tidora::client
