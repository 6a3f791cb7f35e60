#pragma once
// The ground of the model tests: a virtual clock, a recording agent, and the verbs that start a
// model's task and move time.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Support/InlineBackground.h"
#include "Support/Records.h"
#include "Support/RecordingAgentApi.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Task.h"

namespace tidora::testing {

using namespace std::chrono_literals;

class ModelFixture : public ::testing::Test {
protected:
    // Starts `task` as a root and runs it until it waits.
    app::TaskHandle start(app::Task<void> task) {
        app::TaskHandle handle = executor.spawn(std::move(task));
        executor.runUntilIdle();
        return handle;
    }
    // Moves the virtual clock.
    void advance(std::chrono::steady_clock::duration by) { executor.advance(by); }
    void settle() { executor.runUntilIdle(); }

    app::ManualExecutor executor;
    RecordingAgentApi agent;
    InlineBackground background;
};

}  // namespace tidora::testing
