/*
 * Out-of-line definitions for the cloud fixture: building the drive according to the requested
 * state, signing in with both top-level lists loaded, and making agent errors.
 */
#include "CloudModelFixture.h"

namespace tidora::testing {

// Unavailable means the drive is not bundled; on registers the domain enabled, needsEnabling
// registers it disabled, and off registers nothing.
CloudModelFixture::CloudModelFixture(app::CloudDrive::State state)
    : drive(domains, background,
            state == app::CloudDrive::State::unavailable ? app::CloudDrive::Bundled::no
                                                         : app::CloudDrive::Bundled::yes) {
    if (state == app::CloudDrive::State::on) domains.registerDrive(true);
    if (state == app::CloudDrive::State::needsEnabling) domains.registerDrive(false);
}

CloudModelFixture::~CloudModelFixture() = default;

void CloudModelFixture::signIn(std::vector<CloudItem> items, std::vector<CloudItem> trash) {
    // Refresh must be answered as signed in before load, whose cloudList and cloudTrash answers
    // fill the lists.
    start(model.refresh());
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'000, 10'000));
    settle();
    start(model.load());
    agent.reply<BMResult::CloudItems>("cloudList", std::move(items));
    agent.reply<BMResult::CloudItems>("cloudTrash", std::move(trash));
    settle();
}

BMError CloudModelFixture::failure(std::string message, BMErrorCode code) {
    return BMError(code, std::move(message));
}

}  // namespace tidora::testing
