/*
 * Builds a fixed-width modal dialog for one approval request, top to bottom: header, optional
 * note, item list, notice, error row, then the expiry with Deny and Approve. The layout is built
 * once from the request, which the sheet keeps const. After that only the error row and the
 * Approve button change, through update(), which runs whenever the model's error, working flag or
 * settings change. Deny, Escape and Approve hand the model's resolve or approve task to the
 * executor. The sheet never closes itself, since reject and closeEvent do nothing.
 */
#include "TidoraApp/ApprovalSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "BMPlatform/HomeFolder.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/ApprovalTexts.h"

namespace tidora::app {

namespace {

// A runtime_error from HomeFolder::path() becomes an empty string instead of escaping the
// constructor, so the sheet still opens.
std::string homeFolder() {
    try {
        return HomeFolder::path();
    } catch (const std::runtime_error&) {
        return {};
    }
}

}  // namespace

ApprovalSheet::ApprovalSheet(ApprovalModel& model, MainExecutor& executor, ApprovalRequest request,
                             QWidget* parent)
    : QDialog(parent), m_model(model), m_executor(executor), m_request(std::move(request)) {
    setObjectName(QStringLiteral("approvalSheet"));
    setWindowTitle(qt(m_request.title));
    // WindowModal blocks only the parent window; with the close button gone, the title bar offers
    // no way past Deny and Approve.
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    layout->addLayout(makeHeader());
    makeNote(layout);
    layout->addWidget(makeItems());
    QLabel* notice = secondary(dataLabel(ApprovalTexts::notice, "approvalNotice", this), 0.9);
    notice->setWordWrap(true);
    layout->addWidget(notice);
    layout->addWidget(makeErrorRow());
    layout->addLayout(makeButtons());

    // Runs last because its immediate update() uses m_errorRow, m_error and m_approve, which the
    // make calls above create.
    observeModel();
}

// The requester's symbol beside the title and who asks.
QHBoxLayout* ApprovalSheet::makeHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("approvalSymbol"));
    showSymbol(symbol, ApprovalTexts::requesterSymbol(m_request.requester), 36, Palette::accent);
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    QLabel* title = dataLabel(m_request.title, "approvalTitle", this);
    title->setFont(scaled(title->font(), 1.4, QFont::DemiBold));
    title->setWordWrap(true);
    heading->addWidget(title);
    heading->addWidget(
        secondary(dataLabel(ApprovalTexts::header(m_request), "approvalHeader", this)));
    header->addLayout(heading, 1);
    return header;
}

// The requester's note, when it gave one.
void ApprovalSheet::makeNote(QVBoxLayout* layout) {
    // With no note the layout gets no label at all.
    if (const auto note = ApprovalTexts::note(m_request)) {
        QLabel* noteLabel = secondary(dataLabel(*note, "approvalNote", this));
        QFont italic = noteLabel->font();
        italic.setItalic(true);
        noteLabel->setFont(italic);
        noteLabel->setWordWrap(true);
        noteLabel->setMargin(10);
        noteLabel->setAutoFillBackground(true);
        // Handed to followAppearance so the fill can be recomputed from the current application
        // palette's Mid colour at 40% alpha, not fixed once.
        followAppearance(noteLabel, [noteLabel] {
            QPalette fill = noteLabel->palette();
            QColor background = QApplication::palette().color(QPalette::Mid);
            background.setAlphaF(0.4);
            fill.setColor(QPalette::Window, background);
            noteLabel->setPalette(fill);
        });
        layout->addWidget(noteLabel);
    }
}

// One row for each item: its name over its path, the action and the size.
QTreeWidget* ApprovalSheet::makeItems() {
    auto* items = new QTreeWidget(this);
    items->setObjectName(QStringLiteral("approvalItems"));
    items->setColumnCount(3);
    items->setHeaderHidden(true);
    items->setRootIsDecorated(false);
    items->setSelectionMode(QAbstractItemView::NoSelection);
    items->setFocusPolicy(Qt::NoFocus);
    // The list grows from 160 to 320 px and scrolls beyond that.
    items->setMinimumHeight(160);
    items->setMaximumHeight(320);
    // Column 0 takes the spare width, column 1 fits the action word, and column 2 holds the size
    // at a fixed 80 px.
    items->header()->setStretchLastSection(false);
    items->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    items->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    items->header()->resizeSection(2, 80);
    // Read once for all rows.
    const std::string home = homeFolder();
    for (const ApprovalItem& item : m_request.items) {
        const std::string path = ApprovalTexts::itemPath(item, home);
        auto* row = new QTreeWidgetItem(items);
        // Column 0 shows only the cell widget, so the item's id is kept there under UserRole.
        row->setData(0, Qt::UserRole, qt(item.id));
        row->setToolTip(0, app::toolTip(path));
        row->setText(1, qt(ApprovalTexts::actionWord(item.action)));
        // The action word takes the placeholder colour from the sheet's palette at build time.
        row->setForeground(1, palette().brush(QPalette::PlaceholderText));
        row->setText(2, qt(ByteCount::format(item.sizeBytes)));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The name over its path, the path smaller and cut in the middle when it is long.
        auto* cell = new QWidget(items);
        auto* lines = new QVBoxLayout(cell);
        lines->setContentsMargins(4, 2, 4, 2);
        lines->setSpacing(2);
        lines->addWidget(dataLabel(item.name, "itemName", cell));
        QLabel* shown = secondary(dataLabel(path, "itemPath", cell), 0.85);
        // Measured with the label's font as secondary() left it, so the 330 px cut matches what is
        // drawn; the full path stays in the row's tool tip.
        shown->setText(QFontMetrics(shown->font()).elidedText(qt(path), Qt::ElideMiddle, 330));
        lines->addWidget(shown);
        items->setItemWidget(row, 0, cell);
        // The row's height comes from the two-line cell; without it the tree would size the row
        // for its text columns alone.
        row->setSizeHint(0, cell->sizeHint());
    }
    return items;
}

QWidget* ApprovalSheet::makeErrorRow() {
    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("approvalErrorRow"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QLabel(m_errorRow);
    showSymbol(warning, "exclamationmark.triangle.fill", 16, SystemColor::orange);
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    // Starts empty; update() fills it and shows or hides the whole row.
    m_error = dataLabel("", "approvalError", m_errorRow);
    m_error->setWordWrap(true);
    tintRole(m_error, QPalette::WindowText, SystemColor::orange);
    errorLayout->addWidget(m_error, 1);
    return m_errorRow;
}

// When the request expires, Deny and Approve.
QHBoxLayout* ApprovalSheet::makeButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(
        secondary(dataLabel(ApprovalTexts::expires(m_request), "approvalExpires", this), 0.9));
    buttons->addStretch(1);
    auto* deny = new QPushButton(qt(ApprovalTexts::deny), this);
    deny->setObjectName(QStringLiteral("denyButton"));
    m_approve = new QPushButton(this);
    m_approve->setObjectName(QStringLiteral("approveButton"));
    // Neither answers Return: approving takes a deliberate click.
    for (QPushButton* button : {deny, m_approve}) {
        // autoDefault is cleared too, because in a dialog a focused auto-default button would
        // still take Return.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The prominent button of the sheet, in the accent colour.
    setProminent(m_approve);
    buttons->addWidget(deny);
    buttons->addWidget(m_approve);
    // this->deny, because the local button named deny hides the member inside this function.
    connect(deny, &QPushButton::clicked, this, [this] { this->deny(); });
    connect(m_approve, &QPushButton::clicked, this, [this] { approve(); });
    return buttons;
}

void ApprovalSheet::observeModel() {
    // The subscriptions are kept in m_subscriptions for the sheet's lifetime; each change of the
    // three values runs the same full update.
    const auto refresh = [this] { update(); };
    m_subscriptions.push_back(m_model.errorMessage().observe(refresh));
    m_subscriptions.push_back(m_model.isWorking().observe(refresh));
    m_subscriptions.push_back(m_model.settings().observe(refresh));
    update();
}

// The outcome comes back only through the model's errorMessage and isWorking, which this sheet
// observes.
void ApprovalSheet::deny() { m_executor.spawn(m_model.resolve(m_request, false)); }

void ApprovalSheet::approve() { m_executor.spawn(m_model.approve(m_request)); }

void ApprovalSheet::update() {
    const auto& error = *m_model.errorMessage();
    // An empty optional hides the whole row; a message shows it with its text.
    m_error->setText(error ? qt(*error) : QString());
    m_errorRow->setVisible(error.has_value());
    // The Approve label depends on whether the settings require authentication.
    m_approve->setText(qt(ApprovalTexts::approve(m_model.settings()->requireAuthentication)));
    // Approve is disabled while the model works, so no second approval starts from here; Deny
    // stays enabled throughout.
    m_approve->setEnabled(!*m_model.isWorking());
}

void ApprovalSheet::keyPressEvent(QKeyEvent* event) {
    // Escape denies instead of closing; every other key goes on to QDialog.
    if (event->key() == Qt::Key_Escape) {
        deny();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Ignored whatever asked for it, so the sheet stays until its owner removes it.
void ApprovalSheet::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace tidora::app
