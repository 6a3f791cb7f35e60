/*
 * Registers the uninstall subcommand and runs it through client::Uninstalling, which drives the
 * flow and calls back into the three events built here. planned prints the chosen items, confirm
 * asks on the terminal when that is allowed, and approvalFiled announces the pending approval.
 * After the call, the outcome's summary decides what is printed and the exit status.
 */
#include "tidora/Uninstall.h"

#include "TidoraClient/Approvals.h"
#include "TidoraClient/Uninstalling.h"
#include "tidora/CommandLine.h"
#include "tidora/Prompt.h"
#include "tidora/Terminal.h"

namespace tidora::cli {

namespace {

constexpr std::string_view discussion =
    "The app goes to the Trash; its data goes to quarantine (restorable for 7 days by default, "
    "with\n"
    "`tidora undo`). Folders that only match the app's *name* are listed but not removed unless\n"
    "you pass --include-name-matches.\n"
    "\n"
    "Uninstalling always needs the user's approval in Tidora.app (Touch ID): tidora opens\n"
    "the request there and waits. Preview with --dry-run.";

}  // namespace

CommandLine::Node Uninstall::configure(CommandLine::Node root, Uninstall& command) {
    const CommandLine::Node app =
        root.addSubcommand("uninstall", "Remove an app and the data it keeps in ~/Library.");
    app.footer(std::string(discussion));
    GlobalOptions::add(app, command.options);
    app.addOption("app", command.app, "App name, bundle id or path to the .app.")
        .required()
        .typeName("TEXT");
    app.addFlag("--dry-run", command.dryRun,
                "Show what would be removed without touching anything.");
    app.addFlag("--include-name-matches", command.includeNameMatches,
                "Also remove folders that only match the app's name.");
    app.addFlag("--keep-data", command.keepData, "Remove only the app; keep its data.");
    CommandLine::addMode(app, "--mode", command.mode, "automatic | delete | trash | quarantine");
    app.addFlag("--yes", command.yes,
                "Skip the question in the terminal (the approval in Tidora is still required).");
    CommandLine::addInteger(
        app, "--wait", command.wait,
        "Seconds to wait for approval in Tidora (0: return the pending approval id).");
    CommandLine::addOptionalText(app, "--note", command.note,
                                 "A short note shown to the user in the approval dialog.");
    return app;
}

int Uninstall::run(Output& out) const {
    const bool json = options.useJSON();
    // The question is asked only when both streams are terminals, output is text and --yes is
    // absent; in every other case confirm answers yes without asking.
    const bool ask = Terminal::standardInputIsTerminal() && Terminal::standardOutputIsTerminal() &&
                     !json && !yes;
    const client::Uninstalling::Order order{
        .app = app,
        .choice = {.keepData = keepData, .includeNameMatches = includeNameMatches},
        .mode = mode,
        .dryRun = dryRun ? client::Cleaning::DryRun::yes : client::Cleaning::DryRun::no,
        .approvalWait = wait,
        .note = note,
    };
    const client::Uninstalling::Events events{
        .planned =
            [&](const CleanPlan& plan, const std::set<std::string>& chosenIDs) {
                // In JSON mode the plan is not printed, so standard output keeps only the final
                // document.
                if (!json) out.lines(client::Uninstalling::planLines(plan, chosenIDs));
            },
        .confirm =
            [&](const std::vector<PlanItem>& chosen) {
                // A no, an empty line or the end of input cancels: "Cancelled." is printed and
                // false goes back to the client.
                if (!ask || Prompt::confirm(client::Uninstalling::question(chosen), out))
                    return true;
                out.line("Cancelled.");
                return false;
            },
        .approvalFiled =
            [&](const ApprovalRequest& filed) {
                // Flushed at once so the waiting line shows while the approval is pending.
                if (json) return;
                out.line(client::Approvals::waitingLine(filed));
                out.flush();
            },
    };

    client::Uninstalling::Outcome outcome;
    try {
        outcome = client::Uninstalling::run(options.client(), order, events);
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    // An outcome without a summary exits 0 with nothing more printed.
    if (!outcome.summary) return 0;
    if (json) {
        // A JSON dry run reports the plan together with the summary; a real run reports the
        // summary only.
        if (dryRun) {
            out.json(client::Uninstalling::DryRunReport{outcome.plan, *outcome.summary});
        } else {
            out.json(*outcome.summary);
        }
        return 0;
    }
    out.lines(client::Uninstalling::resultLines(*outcome.summary));
    // Text mode exits 1 when at least one item failed: a failedCount of 2 gives 1, and 0 gives 0.
    // JSON mode has already returned 0 above whatever the count.
    return outcome.summary->failedCount >= 1 ? 1 : 0;
}

}  // namespace tidora::cli
