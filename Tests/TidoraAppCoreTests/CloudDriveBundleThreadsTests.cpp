// The product's bundle as the build lays it out carries the drive extension: the application finds
// it, its File Provider manager starts its program for the drive's domain, the agent recognises
// that program as the drive, and the program makes the principal class its Info.plist names.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BMPlatform/Bundle.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMXPC/CodeSigning.h"
#include "FileProvider/Manager.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "TidoraAppCore/CloudDrive.h"
#include "TidoraAppCore/FileProviderDomains.h"

namespace tidora::app {
namespace {

namespace fs = std::filesystem;

const fs::path builtBundle = TIDORA_BUNDLE;

TEST(CloudDriveBundleThreads, TheBuiltBundleCarriesTheDriveExtension) {
    EXPECT_TRUE(CloudDrive::isBundled(builtBundle));
    const fs::path program = builtBundle / "Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive";
    EXPECT_EQ(Bundle::applicationBundle(program), builtBundle);

    // The command the manager gives the domain's unit: this systemd takes it, and no host answers
    // after, so the add fails and the unit file stays to be read.
    const testing::TempDir dir;
    const fs::path home = dir.mkdir("home");
    const fs::path runtime = dir.mkdir("run");
    ::chmod(runtime.c_str(), 0700);
    const testing::ScopedEnv runtimeFolder("TIDORA_RUNTIME_DIR", runtime.c_str());
    const fs::path systemctl = dir.path() / "systemctl";
    std::ofstream(systemctl) << "#!/bin/sh\nexit 0\n";
    ::chmod(systemctl.c_str(), 0755);
    FileProviderDomains domains(
        FileProvider::Manager::Environment{.home = home,
                                           .application = builtBundle,
                                           .systemctl = systemctl,
                                           .startTimeout = std::chrono::milliseconds(1'000)});
    EXPECT_THROW(domains.addDomain(CloudDrive::domain()), FileProvider::Error);
    std::ifstream unit(home / ".config/systemd/user/com.tidora.drive.service");
    const std::string text(std::istreambuf_iterator<char>(unit), {});
    EXPECT_NE(text.find("\nExecStart=\"" + program.string() + "\" \"--domain\" \"tddrive\"\n"),
              std::string::npos)
        << text;

    // The agent's identity of a peer running that program: the drive extension.
    CodeSigning::ProcessFacts facts;
    facts.startTime = [](pid_t) { return std::optional<std::uint64_t>(1); };
    facts.executablePath = [&](pid_t) { return std::optional<fs::path>(program); };
    EXPECT_EQ(CodeSigning::peerIdentity(42, builtBundle, std::nullopt, facts).signingIdentifier,
              std::optional<std::string>("com.tidora.app.fileprovider"));

    // The program finds its principal class and asks for the domain, which this home never added.
    const ProcessResult run =
        runProcess(ProcessRequest{.program = program,
                                  .arguments = {"--domain", "tddrive"},
                                  .environment = {{"HOME", dir.mkdir("other").string()}}});
    EXPECT_EQ(run.terminationStatus, 1) << run.errors;
    EXPECT_NE(run.errors.find("The domain tddrive was not added"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace tidora::app
