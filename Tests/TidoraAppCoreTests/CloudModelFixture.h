#pragma once
// The cloud model over a recording agent, a fake domain manager, a recording desktop and a log
// that keeps its lines; with verbs that answer the agent as the common steps need.

#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/BMConstants.h"
#include "Support/CloudFakes.h"
#include "TidoraAppCore/CloudModel.h"
#include "ModelFixture.h"

namespace tidora::testing {

class CloudModelFixture : public ModelFixture {
protected:
    // A model with the drive in `state` (unavailable: the application carries no extension).
    explicit CloudModelFixture(app::CloudDrive::State state = app::CloudDrive::State::on)
        : drive(domains, background,
                state == app::CloudDrive::State::unavailable ? app::CloudDrive::Bundled::no
                                                             : app::CloudDrive::Bundled::yes) {
        if (state == app::CloudDrive::State::on) domains.registerDrive(true);
        if (state == app::CloudDrive::State::needsEnabling) domains.registerDrive(false);
    }

    // Signed in, with the lists of the top level loaded.
    void signIn(std::vector<CloudItem> items = {}, std::vector<CloudItem> trash = {}) {
        start(model.refresh());
        agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'000, 10'000));
        settle();
        start(model.load());
        agent.reply<BMResult::CloudItems>("cloudList", std::move(items));
        agent.reply<BMResult::CloudItems>("cloudTrash", std::move(trash));
        settle();
    }

    // Runs a task for its effects alone.
    template <class T>
    static app::Task<void> ignoring(app::Task<T> task) {
        T value = co_await std::move(task);
        static_cast<void>(value);
    }

    static BMError failure(std::string message, BMErrorCode code = BMErrorCode::agentUnavailable) {
        return BMError(code, std::move(message));
    }

    FakeDomains domains;
    RecordingCloudDesktop desktop;
    app::CloudDrive drive;
    std::vector<std::string> logLines;
    app::CloudModel model{app::CloudModel::Services{
        .executor = executor,
        .agent = agent,
        .drive = drive,
        .desktop = desktop,
        .home = "/home/me",
        .log = Logger(std::string(BMConstants::logSubsystem), "cloud",
                      [this](std::string_view line) { logLines.emplace_back(line); })}};
};

// The same ground as a plain object, for tests that set up one model per case of a table.
class CloudRig final : public CloudModelFixture {
public:
    explicit CloudRig(app::CloudDrive::State state) : CloudModelFixture(state) {}
    void TestBody() override {}
    using CloudModelFixture::agent;
    using CloudModelFixture::desktop;
    using CloudModelFixture::domains;
    using CloudModelFixture::failure;
    using CloudModelFixture::model;
    using CloudModelFixture::settle;
    using CloudModelFixture::start;
};

}  // namespace tidora::testing
