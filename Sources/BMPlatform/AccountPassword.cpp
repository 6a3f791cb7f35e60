/*
 * Checks an account's password through PAM. verify starts a transaction for the service and user,
 * and PAM's modules get the password through converse. It then runs authentication and, only if
 * that succeeds, the account checks, and ends the transaction on every path after a successful
 * start. currentUser looks up the process's real user ID in the user database.
 */
#include "BMPlatform/AccountPassword.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tidora::AccountPassword {

namespace {

// Answers every hidden prompt with the password, every visible one with nothing, and takes
// messages without showing them. PAM frees what it is given with free().
int converse(int count, const struct pam_message** messages, struct pam_response** responses,
             void* data) {
    // A count of zero or less is refused before any allocation.
    if (count <= 0) return PAM_CONV_ERR;
    const auto* password = static_cast<const std::string*>(data);
    // calloc zeroes every response, so visible prompts and plain messages are answered with a null
    // text.
    auto* answers = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (answers == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF) {
            answers[i].resp = ::strdup(password->c_str());
            if (answers[i].resp == nullptr) {
                // When a copy fails, the answers already made are freed so that nothing is handed
                // to PAM half-built.
                for (int j = 0; j < i; ++j) std::free(answers[j].resp);
                std::free(answers);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

}  // namespace

std::optional<std::string> verify(const Check& check) {
    // The password travels as the conversation's data pointer, which is untyped; converse only
    // reads through it.
    pam_conv conversation{converse, const_cast<std::string*>(&check.password)};
    pam_handle_t* handle = nullptr;
    int status =
        check.configurationFolder.empty()
            ? ::pam_start(check.service.c_str(), check.user.c_str(), &conversation, &handle)
            : ::pam_start_confdir(check.service.c_str(), check.user.c_str(), &conversation,
                                  check.configurationFolder.c_str(), &handle);
    if (status != PAM_SUCCESS) {
        // pam_strerror is called before pam_end, while the handle, which may be null here, is
        // still usable.
        const std::string text = ::pam_strerror(handle, status);
        if (handle != nullptr) ::pam_end(handle, status);
        return text;
    }
    status = ::pam_authenticate(handle, 0);
    // The account checks run only after the password is accepted, and their failure is reported
    // the same way.
    if (status == PAM_SUCCESS) status = ::pam_acct_mgmt(handle, 0);
    std::optional<std::string> failure;
    if (status != PAM_SUCCESS) failure = ::pam_strerror(handle, status);
    ::pam_end(handle, status);
    return failure;
}

std::string currentUser() {
    // A fixed 16 KiB buffer; any getpwuid_r error, including one for a buffer too small, yields
    // the empty name.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return {};
    return found->pw_name;
}

}  // namespace tidora::AccountPassword
