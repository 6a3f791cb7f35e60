#pragma once
// What the Applications screen shows of the model, as values and texts: a row's last-use and size
// texts, the detail's information line, which body the detail shows, whether "Uninstall…" may be
// pressed, and the texts of the plan, the confirmation and the outcome. Pure functions of their
// arguments.

#include <cstdint>
#include <optional>
#include <string>

#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/InstalledApp.h"
#include "BMProtocol/Operation.h"
#include "TidoraAppCore/AppsModel.h"

namespace tidora::app::AppsTexts {

// "In use" while running; "Last use unknown" without a date (always so on this system, which
// keeps no last-use dates); else "Last used " and the date relative to `now`.
std::string lastUsedText(const InstalledApp& app, Date now);
// The size as a byte count, or "—" when it was not measured.
std::string sizeText(const InstalledApp& app);
// "Version 1.2, com.example.app, App Store", leaving out what is missing; empty with none.
std::string informationLine(const InstalledApp& app);
// The blocker's sentence, or "This app cannot be uninstalled." without one.
std::string blockerText(const InstalledApp& app);

// What the detail pane shows below the header for the shown application, by the first that holds.
enum class Body { result, blocked, loading, plan, none };
Body body(const AppsModel& model, const InstalledApp& app);

// "Uninstall…" may be pressed: something is ticked, the application is not running and no
// uninstall runs.
bool canStartUninstall(const AppsModel& model, const InstalledApp& app);

// "Tidora found 3 item(s), 1.2 MB in total."
std::string planSummary(const CleanPlan& plan);
// "1.2 MB in 2 selected items"
std::string selectionSummary(const AppsModel& model);
// "Uninstall Editor" (the button's accessible name), "Uninstall Editor?" (the dialog's title).
std::string uninstallAccessibleName(const InstalledApp& app);
std::string confirmationTitle(const InstalledApp& app);
// "Editor goes to the Trash. Its data (1.2 MB selected in total) is kept in quarantine for 7
// days, so you can undo."
std::string confirmationMessage(const InstalledApp& app, std::int64_t selectedBytes,
                                std::int64_t quarantineDays);
// "Quit Editor"
std::string quitTitle(const InstalledApp& app);
// "Removed 3 item(s)." and, when something was skipped or failed, "1 skipped, 0 failed — see
// History."; nothing then otherwise.
std::string removedText(const OperationSummary& operation);
std::optional<std::string> problemsText(const OperationSummary& operation);

}  // namespace tidora::app::AppsTexts
