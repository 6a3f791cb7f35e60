#pragma once
// Connects AI assistants to the assistant server without a terminal: it runs the command-line tool
// that lies in the application's own bundle (`mcp status --json`, `mcp install --client <id>
// --human`) and reads what the tool prints. The application never writes an assistant's
// configuration itself. The Setup screen makes one as its view state.
//
// Main thread only. Each run of the tool happens in the background with no time-out: it lasts as
// long as the tool runs, and runs may overlap (the last to finish wins). A run in flight keeps the
// connector's state alive, so the screen may go away meanwhile; its result then reaches nobody.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"
#include "TidoraClient/AssistantClient.h"

namespace tidora::app {

using client::AssistantClient;

// What one run of the tool gave: its exit status and everything it wrote on either stream, in the
// order written, as UTF-8 (invalid sequences replaced).
struct ToolRun {
    std::int32_t status = 0;
    std::string text;

    friend bool operator==(const ToolRun&, const ToolRun&) = default;
};

// Runs the tool once with these arguments and waits for it; called in the background.
using ToolRunner = std::function<ToolRun(const std::vector<std::string>& arguments)>;

// Runs `program` with `arguments` in this process's environment, standard output and error into
// one pipe read to its end, then waits for the exit. A program that cannot be started gives status
// 1 and "Could not run <program>: <the system's text>"; one ended by a signal gives status 1 too.
// Blocks the calling thread.
ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The tool inside the bundle of the program at `ownExecutable`: <bundle>/Contents/MacOS/tidora.
std::filesystem::path bundledToolPath(const std::filesystem::path& ownExecutable);

// The runner of the tool at `program`.
ToolRunner toolRunner(std::filesystem::path program);

class AssistantConnector {
public:
    // Nothing connected, no message, not failed; runs nothing yet. `executor` outlives the
    // connector and every run it starts.
    AssistantConnector(MainExecutor& executor, std::shared_ptr<Background> background,
                       ToolRunner run);

    // The assistants the tool last reported as configured.
    const Observable<std::set<AssistantClient>>& connected() const { return m_state->connected; }
    // What the tool printed on the last connect, trimmed; none before the first.
    const Observable<std::optional<std::string>>& message() const { return m_state->message; }
    // Whether the last connect ended with a status other than 0.
    const Observable<bool>& failed() const { return m_state->failed; }

    // Starts asking the tool for the assistants' status and returns at once. Output that is not a
    // JSON array of rows with "client" and "configured" changes nothing; rows naming no known
    // assistant are skipped.
    void refresh();
    // Installs the server entry for `client`, shows the outcome, then starts a refresh.
    Task<void> connect(AssistantClient client);

private:
    struct State {
        State(MainExecutor& executor, std::shared_ptr<Background> background, ToolRunner run)
            : executor(executor), background(std::move(background)), run(std::move(run)) {}

        MainExecutor& executor;
        std::shared_ptr<Background> background;
        ToolRunner run;
        Observable<std::set<AssistantClient>> connected;
        Observable<std::optional<std::string>> message;
        Observable<bool> failed{false};
    };
    static Task<void> refreshing(std::shared_ptr<State> state);
    static Task<void> connecting(std::shared_ptr<State> state, AssistantClient client);
    static void startRefresh(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

}  // namespace tidora::app
