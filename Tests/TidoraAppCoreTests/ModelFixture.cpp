/*
 * Defines the model test fixture's constructor and destructor and its helpers. These spawn a task,
 * move the virtual clock and drain the manual executor.
 */
#include "ModelFixture.h"

namespace tidora::testing {

ModelFixture::ModelFixture() = default;

ModelFixture::~ModelFixture() = default;

app::TaskHandle ModelFixture::start(app::Task<void> task) {
    app::TaskHandle handle = executor.spawn(std::move(task));
    executor.runUntilIdle();
    return handle;
}

void ModelFixture::advance(std::chrono::steady_clock::duration by) { executor.advance(by); }

void ModelFixture::settle() { executor.runUntilIdle(); }

}  // namespace tidora::testing
