#pragma once
// The device owner's check behind approvals: a dialog that tells why Tidora asks and takes the
// account password, then the system's check of that password in the background. Cancelling
// answers "Canceled by user."; a wrong password the system's own description.

#include <functional>
#include <optional>
#include <string>

#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/DeviceOwnerAuth.h"

namespace tidora::app {

class PasswordAuth final : public DeviceOwnerAuth {
public:
    // Checks a password; nothing when it is right, else why not. Runs in the background.
    using Verify = std::function<std::optional<std::string>(const std::string& password)>;

    // `verify` defaults to the current user's account through PAM.
    explicit PasswordAuth(Background& background, Verify verify = {});

    Task<Outcome> evaluate(std::string reason) override;

    // "Tidora is trying to <reason>."
    static std::string prompt(const std::string& reason);

private:
    Background& m_background;
    Verify m_verify;
};

}  // namespace tidora::app
