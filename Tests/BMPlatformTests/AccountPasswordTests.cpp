/*
 * Checks AccountPassword::verify against a PAM service built in a temporary folder. The fixture
 * writes a checking script and a pam.d file, and verify is pointed at that folder through
 * configurationFolder. A result of nullopt means the password was accepted; otherwise the result
 * holds the refusal text the system gave.
 */
#include "BMPlatform/AccountPassword.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// A PAM service "tidora" of its own: authentication by a script that takes one password (which
// pam_exec hands it on standard input), and an account check that always passes.
class PamService {
public:
    // The script reads at most 4096 bytes, strips NUL bytes and compares the rest with the
    // accepted password; the test's exit status becomes the script's status, which pam_exec turns
    // into success or failure.
    explicit PamService(const std::string& accepted) {
        const auto script = m_dir.path() / "check";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "password=$(head -c 4096 | tr -d '\\000')\n"
                                 "[ \"$password\" = '"
                              << accepted << "' ]\n";
        ::chmod(script.c_str(), 0755);
        // The file takes the service's name, "tidora"; expose_authtok makes pam_exec pass the
        // typed password to the script on standard input.
        const auto folder = m_dir.mkdir("pam.d");
        std::ofstream(folder / "tidora")
            << "auth required pam_exec.so expose_authtok quiet " << script.string() << "\n"
            << "account required pam_permit.so\n";
    }
    std::string folder() const { return (m_dir.path() / "pam.d").string(); }

private:
    TempDir m_dir;
};

TEST(AccountPassword, TheRightPasswordPassesAndAWrongOneIsRefusedWithTheSystemsWords) {
    const PamService service("correct horse");
    // The current user is handed to PAM as the account to check, so an empty name would make the
    // checks below meaningless.
    ASSERT_FALSE(AccountPassword::currentUser().empty());
    const auto check = [&](const std::string& password) {
        return AccountPassword::verify({.service = "tidora",
                                        .user = AccountPassword::currentUser(),
                                        .password = password,
                                        .configurationFolder = service.folder()});
    };
    EXPECT_EQ(check("correct horse"), std::nullopt);
    // A refusal must carry the system's own words, not just a flag.
    const auto refused = check("wrong");
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->empty());
    // An empty password is refused like any other wrong one.
    EXPECT_NE(check(""), std::nullopt);
}

}  // namespace
}  // namespace tidora
