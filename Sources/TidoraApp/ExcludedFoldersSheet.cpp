/*
 * Builds a fixed-size dialog listing the excluded folders of the model's current settings, with a
 * button to add folders and one per row to remove it. The list is only ever redrawn from the
 * settings, through the subscription made in the constructor. Adding and removing never touch the
 * list: each spawns a settings task on the executor, and the redraw follows once the settings
 * change. Adding goes through a Qt folder dialog whose chosen paths reach addFolders, which hands
 * them all to one exclusion task.
 */
#include "TidoraApp/ExcludedFoldersSheet.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraAppCore/SettingsPresenter.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

// The name the file manager shows for a path: its last component, or the path for "/".
QString displayName(const QString& path) {
    // For a path ending in a separator, such as "/data/", fileName is empty too, so the whole path
    // is shown.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

ExcludedFoldersSheet::ExcludedFoldersSheet(CleanModel& model, MainExecutor& executor,
                                           QWidget* parent)
    : QDialog(parent), m_model(model), m_executor(executor) {
    setObjectName(QStringLiteral("excludedSheet"));
    setWindowTitle(QStringLiteral("Excluded folders"));
    // The sheet keeps this size; the list takes the spare height because it is added with stretch
    // 1.
    setFixedSize(520, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    QLabel* title = dataLabel("Excluded folders", "excluded.title", this);
    title->setFont(scaled(title->font(), 1.25, QFont::DemiBold));
    header->addWidget(title);
    QLabel* text = secondary(dataLabel(
        "Scans skip these folders and everything inside them, and cleans leave them alone. "
        "You can also right-click an item in Clean up and choose Exclude from Scans.",
        "excluded.text", this));
    text->setWordWrap(true);
    header->addWidget(text);
    layout->addLayout(header);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("excluded.list"));
    m_list->setMinimumHeight(180);
    m_list->setAlternatingRowColors(false);
    // Rows only show a folder and its remove button, so nothing is selectable.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    auto* add =
        new QPushButton(symbolIcon("folder.badge.plus"), QStringLiteral("Add Folder\u2026"), this);
    add->setObjectName(QStringLiteral("excluded.add"));
    // Without this the focused Add button would take Enter; with it, Enter always goes to Done,
    // the default button.
    add->setAutoDefault(false);
    // The returned panel pointer is not needed here, since the panel's choice reaches addFolders
    // through its own signal.
    QObject::connect(add, &QPushButton::clicked, this, [this] { openPanel(); });
    buttons->addWidget(add);
    buttons->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("excluded.done"));
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    layout->addLayout(buttons);

    // The subscription lives in m_subscriptions as long as the sheet, and each change to the
    // current settings redraws the whole list.
    m_subscriptions.push_back(m_model.settings().current().observe([this] { updateList(); }));
    // Drawn once now so the list shows the current folders without waiting for a change.
    updateList();
}

void ExcludedFoldersSheet::updateList() {
    // Each call starts from an empty list, so rows are never duplicated when the settings change
    // again.
    m_list->clear();
    const std::vector<std::string>& folders = m_model.settings().current()->excludedFolders;
    if (folders.empty()) {
        // The placeholder is enabled but not selectable and drawn in the placeholder colour, so it
        // reads as a hint rather than an entry.
        auto* item = new QListWidgetItem(QStringLiteral("Nothing excluded"), m_list);
        item->setForeground(palette().color(QPalette::PlaceholderText));
        item->setFlags(Qt::ItemIsEnabled);
        return;
    }
    // One provider serves every row of this redraw.
    const QFileIconProvider icons;
    for (const std::string& folder : folders) {
        const QString path = qt(folder);
        const QString name = displayName(path);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("excluded.row"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 2, 6, 2);
        rowLayout->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(icons.icon(QFileInfo(path)).pixmap(20, 20));
        rowLayout->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        QLabel* nameLabel = dataLabel(name.toStdString(), "excluded.name", row);
        names->addWidget(nameLabel);
        QLabel* shown =
            secondary(dataLabel(client::Format::shownPath(folder), "excluded.path", row), 0.85);
        names->addWidget(shown);
        rowLayout->addLayout(names, 1);
        // A folder that no longer exists stays in the list, marked "Not found", and can still be
        // removed.
        if (!QFileInfo::exists(path)) {
            QLabel* missing = secondary(dataLabel("Not found", "excluded.notFound", row), 0.85);
            rowLayout->addWidget(missing);
        }
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("excluded.remove"));
        remove->setIcon(symbolIcon("minus.circle"));
        remove->setAutoRaise(true);
        remove->setToolTip(app::toolTip("Scan " + name.toStdString() + " again"));
        remove->setAccessibleName(QStringLiteral("Remove ") + name);
        // The folder string is copied into the lambda, so the button still names the right entry
        // after the settings vector it came from is replaced.
        QObject::connect(remove, &QToolButton::clicked, this, [this, folder] {
            m_executor.spawn(SettingsPresenter::removeExcluded(m_model, folder));
        });
        rowLayout->addWidget(remove);
        auto* item = new QListWidgetItem(m_list);
        item->setFlags(Qt::ItemIsEnabled);
        // The item takes the row widget's height, otherwise the list would draw it at a default
        // text height.
        item->setSizeHint(row->sizeHint());
        // The list takes ownership of the parentless row widget.
        m_list->setItemWidget(item, row);
    }
}

QFileDialog* ExcludedFoldersSheet::openPanel() {
    auto* panel = new QFileDialog(this);
    panel->setObjectName(QStringLiteral("excluded.panel"));
    // The panel deletes itself once closed, so the returned pointer is only good until then.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is required because the code below edits its grid layout and its item views,
    // which a native dialog does not expose.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Exclude"));
    panel->setWindowTitle(QStringLiteral("Exclude"));
    // If the layout is not a grid, the panel simply opens without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        QLabel* message =
            dataLabel(SettingsPresenter::panelMessage, "excluded.panelMessage", panel);
        message->setWordWrap(true);
        // The message goes on a new bottom row spanning every column (a span of -1).
        grid->addWidget(message, grid->rowCount(), 0, 1, -1);
    }
    panel->setDirectory(QDir::homePath());
    // The folder mode of the dialog chooses one folder; its views are let choose several.
    for (QAbstractItemView* view : panel->findChildren<QAbstractItemView*>()) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // filesSelected delivers every chosen path once the panel is accepted, and they are passed on
    // in that order.
    QObject::connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) {
        std::vector<std::string> folders;
        for (const QString& path : chosen) folders.push_back(path.toStdString());
        addFolders(std::move(folders));
    });
    // Window-modal, and open() returns at once, so the sheet stays responsive to model updates
    // while the panel is up.
    panel->setWindowModality(Qt::WindowModal);
    panel->open();
    return panel;
}

void ExcludedFoldersSheet::addFolders(std::vector<std::string> folders) {
    // A choice with no paths spawns nothing; otherwise all folders go to one task, moved rather
    // than copied.
    if (folders.empty()) return;
    m_executor.spawn(SettingsPresenter::excludeAll(m_model, std::move(folders)));
}

}  // namespace tidora::app
