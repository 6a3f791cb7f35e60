#include "tidora/Approval.h"

#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "tidora/CommandLine.h"
#include "tidora/Deadline.h"
#include "tidora/Output.h"

namespace tidora {

ApprovalRequest Approvals::fileAndWait(const AgentClient& client, const CleanRequest& request,
                                       const std::optional<std::string>& note, std::int64_t wait, bool json) {
    ApprovalRequest approval = client.requestApproval(request, std::nullopt, note);
    if (!json) {
        Output::writeLine("Waiting for approval in Tidora (" + approval.title + ", " +
                          ByteCount::format(approval.totalBytes) + ")\u2026 id " + approval.id);
        std::cout.flush();
    }
    const Deadline deadline = Deadline::after(wait);
    while (approval.status == ApprovalStatus::pending && !deadline.reached()) {
        const std::int64_t poll = std::clamp<std::int64_t>(deadline.secondsLeft(), 1, 60);
        approval = client.approval(approval.id, poll);
    }
    return approval;
}

OperationSummary Approvals::outcome(const ApprovalRequest& request) {
    switch (request.status) {
    case ApprovalStatus::pending:
        throw BMError(BMErrorCode::confirmationRequired,
                      "Still waiting for the user to approve in Tidora. Check later: tidora approval " + request.id);
    case ApprovalStatus::denied: throw BMError(BMErrorCode::notPermitted, "The user denied the request.");
    case ApprovalStatus::expired:
        throw BMError(BMErrorCode::notPermitted, request.message.value_or("The request expired."));
    case ApprovalStatus::completed:
        if (request.result) return *request.result;
        throw BMError(BMErrorCode::internalError, "Approved, but no result recorded");
    case ApprovalStatus::failed:
        throw BMError(BMErrorCode::notPermitted, request.message.value_or("The request failed."));
    }
    throw BMError(BMErrorCode::internalError, "Unknown approval status");
}

CLI::App* Approval::configure(CLI::App& root, Approval& command) {
    CLI::App* app = root.add_subcommand("approval", "Show (and optionally wait for) an approval request.");
    app->footer("Exit codes: 0 approved and done \u00b7 4 pending, denied or expired.");
    GlobalOptions::add(*app, command.options);
    app->add_option("id", command.id, "Approval id.")->required()->type_name("TEXT");
    CommandLine::addInteger(*app, "--wait", command.wait, "Seconds to wait while it is pending.");
    return app;
}

int Approval::run() const {
    const bool json = options.useJSON();
    const AgentClient client = options.client();
    ApprovalRequest request;
    try {
        // The read's time-out is its wait plus 600 s; a wait that would make it zero or negative
        // reads without waiting.
        const std::int64_t firstWait = wait <= -600 ? 0 : std::min<std::int64_t>(wait, 120);
        request = client.approval(id, firstWait);
        const Deadline deadline = Deadline::after(wait);
        while (request.status == ApprovalStatus::pending && !deadline.reached()) request = client.approval(id, 60);
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }

    if (json) {
        Output::json(request);
    } else {
        Output::writeLine(line(request));
    }
    return request.status == ApprovalStatus::completed ? 0 : 4;
}

std::string Approval::line(const ApprovalRequest& request) {
    std::string text = request.title + ": " + std::string(request.status.raw());
    if (request.message) text += " \u2014 " + *request.message;
    return text;
}

}  // namespace tidora
