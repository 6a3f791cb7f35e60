/*
 * Runs the command-line tool bundled with the application and turns its output into the
 * connector's observable state. runTool merges both output streams and maps a failed start or a
 * signal to status 1, and toolRunner binds it to one program. Each task holds the shared State by
 * shared_ptr, so a run in flight outlives the connector. refreshing and connecting run the tool
 * through offMain and write the observables once back on the main thread. A connect always ends by
 * spawning a refresh.
 */
#include "TidoraAppCore/AssistantConnector.h"

#include <utility>

#include "BMCoding/BMCoding.h"
#include "BMCoding/CodingError.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/LoginItem.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMPlatform/SystemError.h"

namespace tidora::app {

namespace {

// One row of `mcp status --json` as read here; the tool's other keys are ignored.
struct StatusRow {
    std::string client;
    bool configured = false;

    static constexpr auto codingFields() {
        return FieldList{field("client", &StatusRow::client),
                         field("configured", &StatusRow::configured)};
    }
};

// Gives nullopt when the text is not a decodable array of rows, so a refresh then leaves the shown
// set as it was. A decodable empty array gives an empty set, which does clear it. Rows not
// configured, or naming a client that fromRaw does not know, are dropped; a client named twice is
// kept once.
std::optional<std::set<AssistantClient>> configuredIn(const std::string& text) {
    std::vector<StatusRow> rows;
    try {
        rows = BMCoding::decoder().decode<std::vector<StatusRow>>(text);
    } catch (const CodingError&) {
        return std::nullopt;
    }
    std::set<AssistantClient> configured;
    for (const StatusRow& row : rows) {
        const auto client = AssistantClient::fromRaw(row.client);
        if (row.configured && client) configured.insert(*client);
    }
    return configured;
}

}  // namespace

ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    const ProcessResult result = runProcess({.program = program,
                                             .arguments = arguments,
                                             .environment = {},
                                             .timeout = std::nullopt,
                                             .errors = ErrorStream::mergedIntoOutput});
    // A process that never started has no exit status, so 1 marks the run as failed and the text
    // carries the system's reason from errno.
    if (!result.started) {
        return {.status = 1,
                .text = "Could not run " + program.string() + ": " + errnoText(result.startError)};
    }
    // A signal is no exit status; it still reads as a failure.
    const std::int32_t status = result.endedBySignal ? 1 : result.terminationStatus;
    // The merged output may hold bytes that are not valid UTF-8; they are replaced so the text can
    // be trimmed and shown as a string.
    return {.status = status, .text = Unicode::replacingInvalid(result.output)};
}

std::filesystem::path bundledToolPath(const std::filesystem::path& ownExecutable) {
    return mainBundlePath(ownExecutable) / "Contents" / "MacOS" / "tidora";
}

ToolRunner toolRunner(std::filesystem::path program) {
    return [program = std::move(program)](const std::vector<std::string>& arguments) {
        return runTool(program, arguments);
    };
}

AssistantConnector::AssistantConnector(MainExecutor& executor,
                                       std::shared_ptr<Background> background, ToolRunner run)
    : m_state(std::make_shared<State>(executor, std::move(background), std::move(run))) {}

void AssistantConnector::refresh() { startRefresh(m_state); }

Task<void> AssistantConnector::connect(AssistantClient client) {
    return connecting(m_state, client);
}

void AssistantConnector::startRefresh(const std::shared_ptr<State>& state) {
    state->executor.spawn(refreshing(state));
}

Task<void> AssistantConnector::refreshing(std::shared_ptr<State> state) {
    // The runner is copied into the lambda so the background work never reads State, which belongs
    // to the main thread; connecting copies the client's raw id for the same reason.
    const auto status = [run = state->run] { return run({"mcp", "status", "--json"}); };
    // The exit status is not looked at: the output decides.
    const ToolRun result = co_await offMain(*state->background, status);
    if (auto configured = configuredIn(result.text)) state->connected.set(std::move(*configured));
}

Task<void> AssistantConnector::connecting(std::shared_ptr<State> state, AssistantClient client) {
    const auto install = [run = state->run, raw = std::string(client.raw())] {
        return run({"mcp", "install", "--client", raw, "--human"});
    };
    const ToolRun result = co_await offMain(*state->background, install);
    // Both values are set on every connect, so a success after a failure clears the failed flag
    // and replaces the old message.
    state->failed.set(result.status != 0);
    state->message.set(Unicode::trimmed(result.text, Unicode::Blanks::whiteSpace));
    startRefresh(state);
}

}  // namespace tidora::app
