#pragma once
// Stand-in for the platform's device-owner authentication: the password of the user's own
// account, checked by the system's authentication modules (PAM) for the PAM service "tidora"
// (PAM itself falls back to the distribution's "other" service when no file names it), as
// authentication followed by the account's management checks. The dialog that asks for the
// password is the application's.
//
// What it cannot do as the platform does: no fingerprint or watch; what the password unlocks
// depends on the system's PAM configuration. A check blocks (PAM may delay a wrong password on
// purpose): never call it on the main thread.

#include <optional>
#include <string>

namespace tidora::AccountPassword {

struct Check {
    std::string service = "tidora";
    // The account: the current user's name in the application.
    std::string user{};
    std::string password{};
    // A folder of PAM service files to read instead of the system's (tests); empty for the system's.
    std::string configurationFolder{};
};

// Nothing when the password is right and the account may be used now; otherwise the system's
// description of the failure (pam_strerror: "Authentication failure").
std::optional<std::string> verify(const Check& check);

// The name of the user this process runs as; empty when the user database has none.
std::string currentUser();

}  // namespace tidora::AccountPassword
