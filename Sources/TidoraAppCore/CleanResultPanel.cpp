/*
 * Builds the result panel's texts and flags for one finished operation from its summary and the
 * clean-up model, and builds the texts of the free-now confirmation. The quarantine box, the Trash
 * line and the left-alone line each appear only when their byte or item count is at least one. The
 * box's restore date comes from restoreUntil. The box's button state and the dialog's references
 * both come from QuarantineModel::quarantinedReferences.
 */
#include "TidoraAppCore/CleanResultPanel.h"

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraAppCore/FormatKey.h"

namespace tidora::app {

Date restoreUntil(const OperationSummary& operation, const CleaningSettings& settings) {
    // The quarantine period in days times 86,400 seconds; for example, 30 days adds 2,592,000
    // seconds to createdAt. Because it reads the current settings, a changed period also moves the
    // date shown for older operations.
    return operation.createdAt.addingSeconds(static_cast<double>(settings.quarantineDays) * 86'400);
}

CleanResultPanel cleanResultPanel(const OperationSummary& operation, const CleanModel& model,
                                  const DateText& date) {
    CleanResultPanel panel;
    // Zero and negative reclaimed byte counts both read as nothing freed.
    panel.headline = operation.reclaimedBytes < 1
                         ? "Nothing freed yet"
                         : fillKey("Freed %@", {ByteCount::format(operation.reclaimedBytes)});
    // The box is built only with at least one quarantined byte; its freeLabel repeats the same
    // formatted bytes as its first line.
    if (operation.quarantinedBytes >= 1) {
        const std::string bytes = ByteCount::format(operation.quarantinedBytes);
        panel.quarantine = CleanResultPanel::QuarantineBox{
            .line = fillKey("%@ is in quarantine and still takes space on your disk.", {bytes}),
            .restoreLine = fillKey(
                "You can restore it until %@; then it is deleted for good. If you will not need "
                "it, free the space now.",
                {date(restoreUntil(operation, *model.settings().current()))}),
            .freeLabel = fillKey("Free %@ now", {bytes}),
            .freeEnabled = !QuarantineModel::quarantinedReferences(operation).empty() &&
                           !*model.quarantine().isUpdating(),
        };
    }
    if (operation.trashedBytes >= 1) {
        panel.trashLine =
            fillKey("%@ went to the Trash. The space is freed when you empty the Trash.",
                    {ByteCount::format(operation.trashedBytes)});
    }
    // Skipped and failed counts are summed through addBytes; for example, 2 skipped and 1 failed
    // give "3 item(s) were left…".
    if (const std::int64_t left = addBytes(operation.skippedCount, operation.failedCount);
        left >= 1) {
        panel.leftAloneLine = fillKey("%lld item(s) were left as they were. History shows why.",
                                      {std::to_string(left)});
    }
    panel.offersUndo = operation.restorable;
    // The count is that of the plan the model holds now, not of the operation, so it follows
    // whatever plan was read again after the clean.
    if (const auto& plan = *model.road().plan(); plan && !plan->items.empty()) {
        panel.reviewLabel =
            fillKey("Review %lld remaining items", {std::to_string(plan->items.size())});
    }
    return panel;
}

FreeNowDialog freeNowDialog(const OperationSummary& operation) {
    const std::string bytes = ByteCount::format(operation.quarantinedBytes);
    // References are taken when the dialog is made, so confirming purges the items quarantined at
    // that moment.
    return FreeNowDialog{
        .title = fillKey("Delete %@ for good?", {bytes}),
        .message = "These items leave quarantine and cannot be restored afterwards.",
        .confirmLabel = fillKey("Free %@", {bytes}),
        .references = QuarantineModel::quarantinedReferences(operation),
    };
}

}  // namespace tidora::app
