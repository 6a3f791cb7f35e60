#pragma once
// The Cloud screen's own state and the steps its controls start: which list is shown, the
// selection, and what each action does after its model operation (emptying the selection, the
// clean-up history after a move). Made with the screen and dropped with it; the tasks it starts
// hold it through a shared_ptr, so they never reach a widget and may outlive the screen.
//
// Main thread only. The models must outlive the state and its tasks.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class CloudScreen {
public:
    CloudScreen(CloudModel& model, CleanModel& clean) : m_model(model), m_clean(clean) {}
    CloudScreen(const CloudScreen&) = delete;
    CloudScreen& operator=(const CloudScreen&) = delete;

    CloudModel& model() const { return m_model; }

    // Recently Deleted (true) or the open folder (false). Each change empties the selection.
    const Observable<bool>& showingTrash() const { return m_showingTrash; }
    void setShowingTrash(bool trash);
    // The ids selected in the list.
    Observable<std::set<std::string>>& selection() { return m_selection; }
    const Observable<std::set<std::string>>& selection() const { return m_selection; }

    // The list on show, and its selected items in list order (ids no longer listed ignored).
    const std::vector<CloudItem>& shown() const;
    std::vector<CloudItem> selectedItems() const;
    // "<n> selected" or "<n> item(s)".
    std::string countText() const;
    // The action bar's buttons: off with nothing selected or while the model is busy.
    bool actionsEnabled() const;
    // "Restore to Mac" or "Download" for these items and this machine's device name.
    std::string restoreTitle(const std::vector<CloudItem>& items) const;

    // ---- What the controls start; each a task for MainExecutor::spawn.
    // A double click: opens a folder in the Files list, then empties the selection; anything
    // else does nothing.
    static Task<void> activate(std::shared_ptr<CloudScreen> screen, CloudItem item);
    // A crumb: the top level (none) or the folder at that position, then the selection emptied.
    static Task<void> crumb(std::shared_ptr<CloudScreen> screen, std::optional<int> index);
    // The action bar's restore and Put Back: on the selected items, then the selection emptied.
    static Task<void> restoreSelected(std::shared_ptr<CloudScreen> screen);
    static Task<void> putBackSelected(std::shared_ptr<CloudScreen> screen);
    // The delete confirmation's "Move to Recently Deleted".
    static Task<void> deleteSelected(std::shared_ptr<CloudScreen> screen);
    // The move confirmation's "Move to Cloud": the move, then the clean-up history (50), whose
    // failure goes to the clean-up model's errorMessage.
    static Task<void> moveToCloud(std::shared_ptr<CloudScreen> screen,
                                  std::vector<std::string> paths);

private:
    CloudModel& m_model;
    CleanModel& m_clean;
    Observable<bool> m_showingTrash{false};
    Observable<std::set<std::string>> m_selection;
};

}  // namespace tidora::app
