/*
 * Holds the Cloud screen's state. The trash flag picks which of the model's two lists is on show,
 * and the selected ids are matched against that list whenever items or counts are needed. Each
 * task awaits one model operation and then empties the selection. Tasks take the screen by
 * shared_ptr, so the state stays alive across their suspensions.
 */
#include "TidoraAppCore/CloudScreen.h"

#include <exception>
#include <utility>

#include "TidoraAppCore/CloudTexts.h"

namespace tidora::app {

void CloudScreen::setShowingTrash(bool trash) {
    // The selection is cleared only when set reports a change, so choosing the list already on
    // show keeps what the user picked.
    if (m_showingTrash.set(trash)) m_selection.set({});
}

const std::vector<CloudItem>& CloudScreen::shown() const {
    return *m_showingTrash ? m_model.trash().get() : m_model.items().get();
}

std::vector<CloudItem> CloudScreen::selectedItems() const {
    return app::selectedItems(shown(), *m_selection);
}

std::string CloudScreen::countText() const {
    // The count shown is of matched items, while anySelected looks at the raw ids. With ids {a, b}
    // where only a is listed, this gives "1 selected". With only unlisted ids, it gives "0
    // selected" rather than the item count.
    return app::countText(shown().size(), selectedItems().size(), !m_selection->empty());
}

// Busy is checked first, so no selection vector is built while the model works.
bool CloudScreen::actionsEnabled() const { return !*m_model.busy() && !selectedItems().empty(); }

std::string CloudScreen::restoreTitle(const std::vector<CloudItem>& items) const {
    const auto& status = *m_model.status();
    // Without a status the device is nullopt, which restoreTitle treats as matching items that
    // have no origin.
    return app::restoreTitle(items, status ? status->deviceName : std::nullopt);
}

Task<void> CloudScreen::activate(std::shared_ptr<CloudScreen> screen, CloudItem item) {
    // Files, and anything opened from Recently Deleted, are ignored, so a double click in the
    // trash never navigates.
    if (!item.isFolder() || *screen->m_showingTrash) co_return;
    co_await screen->m_model.open(std::move(item));
    screen->m_selection.set({});
}

Task<void> CloudScreen::crumb(std::shared_ptr<CloudScreen> screen, std::optional<int> index) {
    co_await screen->m_model.goUp(index);
    screen->m_selection.set({});
}

Task<void> CloudScreen::restoreSelected(std::shared_ptr<CloudScreen> screen) {
    // The selected items are gathered before the first suspension, so later clicks do not change
    // what is restored.
    co_await screen->m_model.restore(screen->selectedItems(), std::nullopt);
    screen->m_selection.set({});
}

Task<void> CloudScreen::putBackSelected(std::shared_ptr<CloudScreen> screen) {
    co_await screen->m_model.undelete(screen->selectedItems());
    screen->m_selection.set({});
}

Task<void> CloudScreen::deleteSelected(std::shared_ptr<CloudScreen> screen) {
    co_await screen->m_model.delete_(screen->selectedItems());
    screen->m_selection.set({});
}

Task<void> CloudScreen::moveToCloud(std::shared_ptr<CloudScreen> screen,
                                    std::vector<std::string> paths) {
    const std::optional<OperationSummary> moved =
        co_await screen->m_model.moveToCloud(std::move(paths));
    static_cast<void>(moved);
    // The history reload runs whether or not the move returned a summary.
    co_await screen->m_clean.history().load();
}

}  // namespace tidora::app
