/*
 * Implements the `clean` command. configure binds each option to a field of the Clean record.
 * Through CommandLine::attach, validate runs before run. run packs the fields into a
 * client::Cleaning::Order and a set of Events callbacks, and hands both to client::Cleaning::run,
 * which calls back to confirm, to report refusals and to announce a filed approval. The returned
 * summary is printed as JSON or text lines, and its failure count decides the exit status.
 */
#include "tidora/Clean.h"

#include "TidoraClient/Approvals.h"
#include "TidoraClient/Cleaning.h"
#include "tidora/CommandLine.h"
#include "tidora/Prompt.h"
#include "tidora/Terminal.h"

namespace tidora::cli {

namespace {

// Help footer for `tidora clean`, installed by configure below.
constexpr std::string_view discussion =
    "Pick items with --selected, --items, --category or --all. Every item is re-checked by the\n"
    "agent's safety rules right before it is touched.\n"
    "\n"
    "Items marked \"review\" (and large cleans) need the user's approval in Tidora.app,\n"
    "with Touch ID: tidora opens the request there and waits (--wait). A terminal alone is not\n"
    "accepted as proof that a human confirmed. Non-interactive callers must pass --yes.\n"
    "\n"
    "Modes: automatic (default: regenerable caches deleted, everything else quarantined for\n"
    "7 days by default), delete, trash, quarantine.";

}  // namespace

// Every option writes straight into a field of `command`, so that record must outlive the parse;
// attach keeps it in a shared_ptr for this reason.
CommandLine::Node Clean::configure(CommandLine::Node root, Clean& command) {
    const CommandLine::Node app = root.addSubcommand("clean", "Clean items from a scan plan.");
    app.footer(std::string(discussion));
    GlobalOptions::add(app, command.options);
    CommandLine::addText(app, "--plan", command.plan, "Plan id from `tidora scan`.");
    // Looks up the option that addText just declared, so it must come after that call; the parse
    // then fails when --plan is absent.
    app.option("--plan").required();
    app.addFlag("--selected", command.selected, "The items Tidora pre-selected.");
    CommandLine::addTexts(app, "--items", command.items, "Specific item ids.");
    CommandLine::addCategories(app, "--category", command.category,
                               "Every item in these categories.");
    app.addFlag("--all", command.all, "Every item in the plan.");
    CommandLine::addMode(
        app, "--mode", command.mode,
        "automatic | delete | trash | quarantine | cloud (upload to tdDrive, then remove)");
    app.addFlag("--dry-run", command.dryRun, "Show what would happen without touching anything.");
    app.addFlag("--yes", command.yes,
                "Do not ask for confirmation (required when not interactive).");
    // The help default comes from the field's value at declaration time (600, from the header).
    // The value read is passed unchanged as the order's approvalWait.
    CommandLine::addInteger(
        app, "--wait", command.wait,
        "Seconds to wait for approval in Tidora (0: return the pending approval id).");
    return app;
}

// Designated initializers must follow the declaration order of Selection's fields. Each selector
// is copied as parsed, with no check of its own here.
client::Cleaning::Selection Clean::selection() const {
    return {.selected = selected, .items = items, .categories = category, .all = all};
}

// Selection::empty decides the case. A command line with none of --selected, --items, --category
// or --all stops here, before any agent call, and is reported as a usage error.
void Clean::validate() const {
    if (!selection().empty()) return;
    throw CommandLine::UsageError(
        "Choose items: --selected, --items <id>\u2026, --category <name>\u2026 or --all");
}

int Clean::run(Output& out) const {
    const bool json = options.useJSON();
    // Both ends must be terminals and JSON output must be off. For example, `tidora clean … > log`
    // typed at a keyboard still counts as non-interactive.
    const bool interactive =
        Terminal::standardInputIsTerminal() && Terminal::standardOutputIsTerminal() && !json;
    const client::Cleaning::Order order{
        .planID = plan,
        .selection = selection(),
        .mode = mode,
        .dryRun = dryRun ? client::Cleaning::DryRun::yes : client::Cleaning::DryRun::no,
        .approvalWait = wait,
    };
    // The callbacks capture this frame's locals by reference, so they must not outlive this call
    // to run.
    const client::Cleaning::Events events{
        .confirm =
            [&](const std::vector<PlanItem>& chosen) {
                // Throws instead of returning false, so an unattended run without --yes reports an
                // error rather than a cancellation. Traced: non-interactive with --yes returns
                // true with no preview; interactive with --yes prints the preview, then returns
                // true; interactive without --yes prints the preview and asks.
                if (!interactive && !yes) {
                    throw BMError(BMErrorCode::invalidRequest,
                                  "Not interactive: pass --yes to clean (or --dry-run to preview)");
                }
                if (!interactive) return true;
                out.lines(client::Cleaning::previewLines(chosen, mode));
                if (yes || Prompt::confirm("Continue?", out)) return true;
                out.line("Cancelled.");
                return false;
            },
        .refused =
            [&](const BMError& refusal) {
                // In JSON mode the refusal is not printed here.
                if (!json) out.line(refusal.message);
            },
        .approvalFiled =
            [&](const ApprovalRequest& filed) {
                // Skipped in JSON mode so that text lines do not mix into the JSON output.
                if (json) return;
                out.line(client::Approvals::waitingLine(filed));
                // Flushed so the waiting line appears at once instead of staying in the output
                // buffer.
                out.flush();
            },
    };

    std::optional<OperationSummary> summary;
    try {
        summary = client::Cleaning::run(options.client(), order, events);
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    // Without a summary nothing more is printed and the status is 0.
    if (!summary) return 0;
    if (json) {
        out.json(*summary);
    } else {
        out.lines(client::Cleaning::summaryLines(*summary));
    }
    // For example, failedCount 2 gives status 1, and failedCount 0 gives 0.
    return summary->failedCount >= 1 ? 1 : 0;
}

}  // namespace tidora::cli
