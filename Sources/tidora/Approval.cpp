/*
 * Defines `tidora approval <id>`: one read through client::Approvals, waiting up to `wait` seconds
 * while the request is pending, then the request as JSON or as one line of text.
 */
#include "tidora/Approval.h"

#include "TidoraClient/Approvals.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Approval::configure(CommandLine::Node root, Approval& command) {
    const CommandLine::Node app =
        root.addSubcommand("approval", "Show (and optionally wait for) an approval request.");
    app.footer("Exit codes: 0 approved and done \u00b7 4 pending, denied or expired.");
    GlobalOptions::add(app, command.options);
    app.addOption("id", command.id, "Approval id.").required().typeName("TEXT");
    CommandLine::addInteger(app, "--wait", command.wait, "Seconds to wait while it is pending.");
    return app;
}

int Approval::run(Output& out) const {
    const bool json = options.useJSON();
    ApprovalRequest request;
    try {
        request = client::Approvals::read(options.client(), id, wait);
    } catch (const BMError& error) {
        // A failed read prints only what out.fail prints and exits with its status.
        return out.fail(error, json);
    }
    if (json) {
        out.json(request);
    } else {
        out.line(client::Approvals::line(request));
    }
    // pending, denied and expired all give 4; the request is printed first either way.
    return request.status == ApprovalStatus::completed ? 0 : 4;
}

}  // namespace tidora::cli
