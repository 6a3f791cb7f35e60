/*
 * Sets up the "Scan again" tool button in menu-button mode. Its main part starts a full scan. The
 * menu is built from ItemRowTexts entries: each entry is a separator, a rescan of its one
 * category, or a full scan when it has no category. Scans are spawned on the executor. A
 * subscription to the road's phase keeps the button disabled during scanning, and it lives as long
 * as the button.
 */
#include "TidoraApp/ScanAgainMenu.h"

#include <QMenu>

#include "TidoraApp/QtText.h"
#include "TidoraAppCore/ItemRowTexts.h"

namespace tidora::app {

ScanAgainMenu::ScanAgainMenu(CleanModel& model, MainExecutor& executor, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("scanAgain"));
    setText(qt(ItemRowTexts::scanAgainTitle));
    setToolTip(app::toolTip(ItemRowTexts::scanAgainHelp));
    setPopupMode(QToolButton::MenuButtonPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("scanAgain.menu"));
    for (const ScanAgainEntry& entry : ItemRowTexts::scanAgainEntries()) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(qt(entry.text));
        // The model and executor are captured by reference, while each entry's category is copied
        // into its own action.
        connect(action, &QAction::triggered, this, [&model, &executor, category = entry.category] {
            // An entry without a category falls back to a full scan, the same as clicking the
            // button.
            if (category)
                executor.spawn(model.road().rescan({*category}));
            else
                executor.spawn(model.road().scan());
        });
    }
    setMenu(menu);
    connect(this, &QToolButton::clicked, this,
            [&model, &executor] { executor.spawn(model.road().scan()); });
    // This runs once right away so the enabled state is correct before any phase change arrives.
    const auto update = [this, &model] {
        setEnabled(*model.road().phase() != CleanRoad::Phase::scanning);
    };
    m_subscriptions.push_back(model.road().phase().observe(update));
    update();
}

}  // namespace tidora::app
