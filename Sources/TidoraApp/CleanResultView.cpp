/*
 * Shows what the model's last operation did and the next steps that follow from it. The
 * constructor builds the headline, the tinted quarantine box, the purge banner, the trash and
 * left-alone lines and the action row, then wires the buttons and subscribes refresh to the last
 * operation, the plan, the quarantine's updating flag and the settings. Each time refresh runs, it
 * rebuilds every text and visibility from cleanResultPanel, so no widget keeps state between
 * changes. The buttons and the confirmation start tasks on the executor that reference the model
 * and the executor, not the panel.
 */
#include "TidoraApp/CleanResultView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/PurgeBanner.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraApp/ScanAgainMenu.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraAppCore/CleanResultPanel.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

QPushButton* button(const char* objectName, QWidget* parent) {
    auto* pushButton = new QPushButton(parent);
    pushButton->setObjectName(QString::fromLatin1(objectName));
    // A minimum height of 30 pixels keeps the buttons in a row the same height.
    pushButton->setMinimumHeight(30);
    return pushButton;
}

// A panel on a faint tint with rounded corners.
class TintedBox final : public QWidget {
public:
    using QWidget::QWidget;
    void setTint(QColor tint) {
        m_tint = tint;
        // Repaints at once, so a palette change shows the new tint without waiting for another
        // event.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Fills the whole widget as a rounded rectangle with a 10-pixel radius; the children sit
        // on top of it.
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, m_tint);
    }

private:
    QColor m_tint;
};

QLabel* wrapped(QLabel* label) {
    // Wrapping lets a long line grow downwards instead of widening the panel.
    label->setWordWrap(true);
    return label;
}

}  // namespace

CleanResultView::CleanResultView(const ScreenContext& context, QWidget* parent)
    : CleanPanel(context.models.clean, context.executor, parent) {
    setObjectName(QStringLiteral("cleanResult"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("cleanResult.content"));
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addLayout(makeHeadline());
    // The quarantine box grows no wider than 560 pixels, however wide the panel gets.
    column->addLayout(atMostWide(makeQuarantineBox(), 560));

    column->addWidget(new PurgeBanner(model(), m_content));

    m_trash = secondary(wrapped(dataLabel("", "cleanResult.trash", m_content)));
    m_leftAlone = wrapped(dataLabel("", "cleanResult.leftAlone", m_content));
    column->addWidget(m_trash);
    column->addWidget(m_leftAlone);

    column->addLayout(makeActions());
    column->addStretch(1);
    // Runs after makeActions, because it connects the buttons that makeActions creates.
    connectActions();

    observeModel();
    applyColors();
    // applyColors has to run before refresh, so the quarantine box has a tint before it is first
    // shown.
    refresh();
}

// The check mark and what the clean freed.
QHBoxLayout* CleanResultView::makeHeadline() {
    auto* headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(10);
    m_mark = new QLabel(m_content);
    m_mark->setObjectName(QStringLiteral("cleanResult.mark"));
    m_headline = dataLabel("", "cleanResult.headline", m_content);
    m_headline->setFont(sized(m_headline->font(), 28, QFont::DemiBold));
    headlineRow->addWidget(m_mark, 0, Qt::AlignVCenter);
    headlineRow->addWidget(m_headline, 0, Qt::AlignVCenter);
    headlineRow->addStretch(1);
    return headlineRow;
}

// What sits in quarantine until when, how to restore it, and Free now.
QWidget* CleanResultView::makeQuarantineBox() {
    m_quarantineBox = new TintedBox(m_content);
    m_quarantineBox->setObjectName(QStringLiteral("cleanResult.quarantineBox"));
    auto* box = new QVBoxLayout(m_quarantineBox);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(8);
    m_quarantineLine = wrapped(dataLabel("", "cleanResult.quarantineLine", m_quarantineBox));
    m_quarantineLine->setFont(weighted(m_quarantineLine->font(), QFont::Medium));
    m_restoreLine = secondary(wrapped(dataLabel("", "cleanResult.restoreLine", m_quarantineBox)));
    m_free = button("cleanResult.free", m_quarantineBox);
    box->addWidget(m_quarantineLine);
    box->addWidget(m_restoreLine);
    box->addWidget(m_free, 0, Qt::AlignLeft);
    return m_quarantineBox;
}

// The next steps: Undo, the review of the rest, Scan again.
QHBoxLayout* CleanResultView::makeActions() {
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_undo = button("cleanResult.undo", m_content);
    m_undo->setText(QStringLiteral("Undo"));
    m_review = button("cleanResult.review", m_content);
    m_review->setDefault(true);
    m_scanAgainMenu = new ScanAgainMenu(model(), executor(), m_content);
    m_scanAgainMenu->setObjectName(QStringLiteral("cleanResult.scanAgainMenu"));
    m_scanAgain = button("cleanResult.scanAgain", m_content);
    m_scanAgain->setText(QStringLiteral("Scan again"));
    // Both m_review and m_scanAgain are default buttons, but refresh shows only one of the two at
    // a time.
    m_scanAgain->setDefault(true);
    actions->addWidget(m_undo);
    actions->addWidget(m_review);
    actions->addWidget(m_scanAgainMenu);
    actions->addWidget(m_scanAgain);
    actions->addStretch(1);
    return actions;
}

void CleanResultView::connectActions() {
    // The controls start tasks that hold the model and the executor, never the panel.
    CleanModel& model = this->model();
    MainExecutor& executor = this->executor();
    // The dialog needs the panel as its parent, so this connection is the one that captures this.
    connect(m_free, &QPushButton::clicked, this, [this] { confirmFree(); });
    // The next step stands out: the review button, or the lone Scan again.
    setProminent(m_review);
    setProminent(m_scanAgain);
    connect(m_undo, &QPushButton::clicked, this, [this, &model, &executor] {
        // Reads the last operation when the button is clicked, not when it was connected; with no
        // operation the click does nothing.
        if (const auto& operation = *model.lastOperation())
            executor.spawn(model.history().undo(operation->id));
    });
    connect(m_review, &QPushButton::clicked, this, [&model] { model.road().reviewRemaining(); });
    connect(m_scanAgain, &QPushButton::clicked, this, [&model, &executor] {
        executor.spawn(model.road().runScan(CleanRoad::defaultScanOptions(), {}));
    });
}

void CleanResultView::observeModel() {
    const auto changed = [this] { refresh(); };
    m_subscriptions.push_back(model().lastOperation().observe(changed));
    m_subscriptions.push_back(model().road().plan().observe(changed));
    m_subscriptions.push_back(model().quarantine().isUpdating().observe(changed));
    m_subscriptions.push_back(model().settings().current().observe(changed));
}

void CleanResultView::refresh() {
    const auto& operation = *model().lastOperation();
    // With no operation, the whole content is hidden and none of the other widgets is touched.
    m_content->setVisible(operation.has_value());
    if (!operation) return;
    const CleanResultPanel panel =
        cleanResultPanel(*operation, model(), [](Date date) { return client::Format::date(date); });
    m_headline->setText(qt(panel.headline));
    m_quarantineBox->setVisible(panel.quarantine.has_value());
    if (panel.quarantine) {
        m_quarantineLine->setText(qt(panel.quarantine->line));
        m_restoreLine->setText(qt(panel.quarantine->restoreLine));
        m_free->setText(qt(panel.quarantine->freeLabel));
        // The button can be disabled while still showing its label.
        m_free->setEnabled(panel.quarantine->freeEnabled);
    }
    m_trash->setVisible(panel.trashLine.has_value());
    // A line with no value is hidden, and its text is cleared so an old line does not come back
    // when it is shown again.
    m_trash->setText(qt(panel.trashLine.value_or("")));
    m_leftAlone->setVisible(panel.leftAloneLine.has_value());
    m_leftAlone->setText(qt(panel.leftAloneLine.value_or("")));
    m_undo->setVisible(panel.offersUndo);
    m_review->setVisible(panel.reviewLabel.has_value());
    m_review->setText(qt(panel.reviewLabel.value_or("")));
    // The scan-again menu appears next to the review button. The lone Scan again button appears
    // only when there is no review label, so exactly one of the two default buttons is ever
    // visible.
    m_scanAgainMenu->setVisible(panel.reviewLabel.has_value());
    m_scanAgain->setVisible(!panel.reviewLabel.has_value());
}

void CleanResultView::confirmFree() {
    const auto& operation = *model().lastOperation();
    // m_freeDialog is a QPointer, so it goes back to null when the dialog closes and deletes
    // itself; until then a second click opens no second dialog.
    if (!operation || m_freeDialog) return;
    // The items to free are the ones quarantined when the user is asked.
    FreeNowDialog dialog = freeNowDialog(*operation);
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("cleanResult.freeDialog"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(qt(dialog.title));
    box->setText(qt(dialog.title));
    box->setInformativeText(qt(dialog.message));
    QPushButton* confirm = box->addButton(qt(dialog.confirmLabel), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("cleanResult.freeConfirm"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cleanResult.freeCancel"));
    // Cancel is the default, so pressing Return does not purge.
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    CleanModel& model = this->model();
    MainExecutor& executor = this->executor();
    // Connected with the dialog as context, so the connection ends with the dialog. The references
    // are moved into the lambda, so the purge uses the list taken when the user was asked, even if
    // the quarantine changes meanwhile.
    connect(confirm, &QPushButton::clicked, box,
            [&model, &executor, references = std::move(dialog.references)] {
                executor.spawn(model.quarantine().purge(references));
            });
    m_freeDialog = box;
    box->open();
}

void CleanResultView::appeared() {
    // Each appearance replaces the task held since the last appearance with a new quarantine
    // refresh.
    m_appearance = ScopedTask(executor().spawn(model().quarantine().refresh()));
}

// Drops the task held since the panel appeared.
void CleanResultView::disappeared() { m_appearance = ScopedTask(); }

void CleanResultView::applyColors() {
    const ColorScheme scheme = schemeOf(palette());
    // The check mark is drawn at 24 points for the widget's device pixel ratio, so it is redrawn
    // when the palette changes.
    m_mark->setPixmap(symbolPixmap("checkmark.circle.fill", color(Palette::safe, scheme), 24,
                                   devicePixelRatioF()));
    QColor tint = color(Palette::review, scheme);
    // At 8% opacity the review colour is only a faint wash behind the quarantine text.
    tint.setAlphaF(0.08f);
    // The cast holds because makeQuarantineBox always creates a TintedBox.
    static_cast<TintedBox*>(m_quarantineBox)->setTint(tint);
    setRoleColor(m_leftAlone, QPalette::WindowText, color(Palette::review, scheme));
}

}  // namespace tidora::app
