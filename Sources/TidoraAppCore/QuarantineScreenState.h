#pragma once
// The Quarantine screen's logic over the shared clean model: the items grouped by the clean that
// set them aside, what each row and section shows, the screen's own selection and delete dialog
// flag with their rules, the enabled states of its actions, and the load that runs whenever the
// screen is shown. The screen's widgets draw this and forward clicks to it.
//
// Main thread only. A state lives as long as its screen; it follows the model's quarantine list
// and keeps only the selected ids that are still listed.
//
// A row's "Delete Now…" is never disabled; while a restore or purge runs, the delete dialog's own
// action waits disabled instead, so that a confirmed delete is never dropped silently. Groups
// cleaned at the same moment keep the order in which their first items appear in the agent's
// list.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/QuarantineRecords.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::app {

class QuarantineScreenState {
public:
    // One clean's items: both dates from its first item in the agent's list, items largest first
    // (equal sizes in the agent's order).
    struct Group {
        std::string operationID;
        Date cleanedAt;
        Date purgeAt;
        std::vector<QuarantinedItem> items;

        friend bool operator==(const Group&, const Group&) = default;
    };
    struct RowIcon {
        std::string_view symbol;
        DynamicColor color;

        friend constexpr bool operator==(const RowIcon&, const RowIcon&) = default;
    };

    // `model` must outlive this.
    explicit QuarantineScreenState(CleanModel& model);
    QuarantineScreenState(const QuarantineScreenState&) = delete;
    QuarantineScreenState& operator=(const QuarantineScreenState&) = delete;

    // ---- What rows and sections show; pure.
    // Newest clean first.
    static std::vector<Group> groups(const std::vector<QuarantinedItem>& items);
    // "volume" for "docker:volume/data": the first non-empty piece after "docker:"; nothing for
    // anything that is not a Docker object.
    static std::optional<std::string> dockerKind(const QuarantinedItem& item);
    // A Docker object's reference, else the path's last component ("docker:build-cache" stays).
    static std::string rowTitle(const QuarantinedItem& item);
    // The Docker kind in words, else the path with "~" for the home folder `home`.
    static std::string subtitle(const QuarantinedItem& item, std::string_view home);
    static RowIcon rowIcon(const QuarantinedItem& item);
    static std::string sectionTitle(const Group& group);
    static std::string sectionPurgeText(const Group& group);
    static std::string headerExplanation(std::int64_t quarantineDays);
    static std::string emptyDescription(std::int64_t quarantineDays);
    static constexpr std::string_view deleteDialogMessage =
        "The space is freed at once. These items cannot be restored afterwards.";

    // ---- The screen's own state.
    Observable<std::set<std::string>>& selection() { return m_selection; }
    const Observable<std::set<std::string>>& selection() const { return m_selection; }
    Observable<bool>& confirmingDelete() { return m_confirmingDelete; }
    const Observable<bool>& confirmingDelete() const { return m_confirmingDelete; }

    // The listed items that are selected, in the list's order, and their bytes.
    std::vector<QuarantinedItem> selectedItems() const;
    std::int64_t selectedBytes() const;

    // One click on a row: in if it was out, else out.
    void toggle(const std::string& id);
    // Whether every item of the group is selected (others may be too).
    bool allSelected(const Group& group) const;
    // The section's button: "Deselect all" takes the group's ids out when all are in, "Select
    // all" puts them in otherwise.
    void toggleSection(const Group& group);
    std::string_view sectionButtonTitle(const Group& group) const;
    void selectAll();
    // The row menu's "Delete Now…": only that row selected, then the dialog opens.
    void deleteNow(const std::string& id);

    // ---- Enabled states and texts of the action bar and the dialog.
    bool canSelectAll() const;
    // "Restore" and the delete button of the bar.
    bool canRestore() const;
    bool canDelete() const;
    // The row menu's "Restore": no update running. Its "Delete Now…" is always enabled.
    bool canRestoreRow() const;
    // The delete dialog's action: no update running (the model would drop the request).
    bool canConfirmDelete() const;
    // "Select items to restore them or delete them now." when nothing is selected.
    std::optional<std::string> emptySelectionHint() const;
    // "3 selected"
    std::string selectedCountText() const;
    // "Delete now", or "Delete 1.2 MB now".
    std::string deleteButtonTitle() const;
    // "Delete 1.2 MB for good?" and "Delete 3 item(s)".
    std::string deleteDialogTitle() const;
    std::string deleteDialogAction() const;

    // ---- Actions.
    Task<void> restoreSelected();
    Task<void> restore(QuarantineReference reference);
    // The dialog's delete action.
    Task<void> deleteSelected();

    // What runs each time the screen is shown: reads the quarantine into the model (a failure's
    // message to errorMessage, the list kept), then follows the purge either way.
    static Task<void> load(CleanModel& model);

private:
    CleanModel& m_model;
    Observable<std::set<std::string>> m_selection;
    Observable<bool> m_confirmingDelete{false};
    Subscription m_listWatch;
};

}  // namespace tidora::app
