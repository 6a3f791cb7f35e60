#pragma once
// A login item whose state and failures a test sets, and which records what it was asked to do.

#include <optional>
#include <string>
#include <vector>

#include "BMPlatform/LoginItem.h"

namespace tidora::testing {

class FakeLoginItem final : public LoginItem {
public:
    // The state status() reports.
    Status state = Status::notRegistered;
    // The state a successful or failed register_() / unregister() leaves; unchanged when absent.
    std::optional<Status> afterRegister;
    std::optional<Status> afterUnregister;
    // Thrown by the next register_() / unregister(), after the state change above.
    std::optional<Error> registerError;
    std::optional<Error> unregisterError;
    // "status", "register", "unregister", "openSettings", in the order asked.
    std::vector<std::string> calls;

    Status status() override {
        calls.emplace_back("status");
        return state;
    }
    void register_() override {
        calls.emplace_back("register");
        if (afterRegister) state = *afterRegister;
        if (registerError) throw *registerError;
    }
    void unregister() override {
        calls.emplace_back("unregister");
        if (afterUnregister) state = *afterUnregister;
        if (unregisterError) throw *unregisterError;
    }
    void openSystemSettingsLoginItems() override { calls.emplace_back("openSettings"); }
};

}  // namespace tidora::testing
