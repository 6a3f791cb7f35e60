#pragma once
// What the clean result panel shows for one finished operation, as the clean-up model stands: the
// headline, the quarantine box with its restore-until date and its free-now button, the Trash and
// left-alone lines, and which actions its last row offers; and the texts of the free-now
// confirmation. The Overview and the Clean up screen show the panel. Pure functions of their
// arguments; main thread only because the model is.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"
#include "TidoraAppCore/CleanModel.h"

namespace tidora::app {

// A date in a sentence: abbreviated, without the time (Format::date in the application).
using DateText = std::function<std::string(Date)>;

struct CleanResultPanel {
    struct QuarantineBox {
        // "<bytes> is in quarantine and still takes space on your disk."
        std::string line;
        // "You can restore it until <date>; then it is deleted for good. …"
        std::string restoreLine;
        // "Free <bytes> now"
        std::string freeLabel;
        // Only with quarantined items of the operation to free, and not while a restore or purge
        // request runs.
        bool freeEnabled = false;

        friend bool operator==(const QuarantineBox&, const QuarantineBox&) = default;
    };

    // "Freed <bytes>", or "Nothing freed yet".
    std::string headline;
    // Present when the operation put at least a byte into quarantine.
    std::optional<QuarantineBox> quarantine;
    std::optional<std::string> trashLine;
    std::optional<std::string> leftAloneLine;
    bool offersUndo = false;
    // "Review <n> remaining items", followed by the scan-again menu, while the model holds a plan
    // with items; none leaves the lone "Scan again" button.
    std::optional<std::string> reviewLabel;

    friend bool operator==(const CleanResultPanel&, const CleanResultPanel&) = default;
};

// The day until which the operation's quarantined items can be restored: its creation plus the
// quarantine period of the settings as they stand now.
Date restoreUntil(const OperationSummary& operation, const CleaningSettings& settings);

CleanResultPanel cleanResultPanel(const OperationSummary& operation, const CleanModel& model,
                                  const DateText& date);

// The free-now confirmation, with the references it purges taken when it is made.
struct FreeNowDialog {
    // "Delete <bytes> for good?"
    std::string title;
    std::string message;
    // "Free <bytes>", the destructive button.
    std::string confirmLabel;
    std::vector<QuarantineReference> references;
};
FreeNowDialog freeNowDialog(const OperationSummary& operation);

}  // namespace tidora::app
