#pragma once
// The port through which an approval asks that the device's owner is at the keyboard before the
// agent runs a clean. The application answers it with a password dialog and the system's account
// check; tests with a fake.

#include <optional>
#include <string>

#include "TidoraAppCore/Task.h"

namespace tidora::app {

class DeviceOwnerAuth {
public:
    // What the owner's check came to: approved; refused with the system's description of why
    // (cancelled, wrong password, no way to check); or not approved without a reason.
    struct Outcome {
        bool approved = false;
        std::optional<std::string> error;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    virtual ~DeviceOwnerAuth() = default;
    // Asks the owner, telling them `reason` ("approve … requested by …"). Never throws.
    virtual Task<Outcome> evaluate(std::string reason) = 0;
};

}  // namespace tidora::app
