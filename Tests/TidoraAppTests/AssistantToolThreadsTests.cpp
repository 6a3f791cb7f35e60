// The assistant connector against the real tool of the build's bundle, with every assistant's
// configuration in a temporary home: what the application reads is what the tool prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Support/InlineBackground.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "TidoraAppCore/AssistantConnector.h"
#include "TidoraAppCore/MainExecutor.h"

namespace tidora::testing {
namespace {

using app::AssistantClient;

TEST(AssistantToolThreads, TheBundledToolReportsAndConnectsAnAssistant) {
    EXPECT_EQ(app::bundledToolPath(TIDORA_APP), std::filesystem::path(TIDORA_TOOL));
    TempDir home;
    const ScopedEnv homeVariable("HOME", home.str().c_str());
    const ScopedEnv codex("CODEX_HOME", (home.path() / ".codex").c_str());
    const ScopedEnv desktop("BM_CLAUDE_DESKTOP_CONFIG",
                            (home.path() / "claude_desktop_config.json").c_str());
    const ScopedEnv code("BM_CLAUDE_CODE_CONFIG", (home.path() / ".claude.json").c_str());
    const ScopedEnv claude("BM_CLAUDE_BIN", (home.path() / "no-claude").c_str());

    app::ManualExecutor executor;
    app::AssistantConnector connector(executor, std::make_shared<InlineBackground>(),
                                      app::toolRunner(TIDORA_TOOL));
    connector.refresh();
    executor.runUntilIdle();
    EXPECT_TRUE(connector.connected()->empty());

    executor.spawn(connector.connect(AssistantClient::codex));
    executor.runUntilIdle();
    EXPECT_FALSE(*connector.failed()) << connector.message()->value_or("");
    EXPECT_EQ(*connector.connected(), std::set<AssistantClient>{AssistantClient::codex});
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".codex" / "config.toml"));

    // Claude Code goes through its own program, which is missing: the tool's error line shows.
    executor.spawn(connector.connect(AssistantClient::claudeCode));
    executor.runUntilIdle();
    EXPECT_TRUE(*connector.failed());
    ASSERT_TRUE(connector.message()->has_value());
    EXPECT_TRUE(connector.message()->value().starts_with("error: "))
        << connector.message()->value();
    EXPECT_EQ(*connector.connected(), std::set<AssistantClient>{AssistantClient::codex});
}

}  // namespace
}  // namespace tidora::testing
