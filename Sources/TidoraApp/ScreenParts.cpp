/*
 * Holds small building blocks for list screens: headings, a refresh button, window-modal
 * destructive confirmations, empty-state pages, an orange error line and a label that elides from
 * the middle. Each helper returns a widget or layout for the caller to place. The confirmation
 * deletes its own dialog once it reports a result.
 */
#include "TidoraApp/ScreenParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"

namespace tidora::app {

// The widget has stretch 1 and grows up to maxWidth. Beyond that, the trailing stretch takes the
// rest, keeping the widget at the leading edge.
QLayout* atMostWide(QWidget* widget, int maxWidth) {
    widget->setMaximumWidth(maxWidth);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(widget, 1);
    row->addStretch(0);
    return row;
}

QLabel* screenHeading(std::string_view title, const std::string& prefix, QWidget* parent) {
    QLabel* heading = dataLabel(title, (prefix + ".title").c_str(), parent);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QPushButton* refreshButton(const std::string& prefix, QWidget* parent) {
    auto* button =
        new QPushButton(symbolIcon("arrow.clockwise"), QStringLiteral("Refresh"), parent);
    button->setObjectName(qt(prefix + ".refresh"));
    return button;
}

// The click is connected with `parent` as context, so the connection ends when the parent is
// destroyed.
QLayout* headingWithRefresh(std::string_view title, const std::string& prefix, QWidget* parent,
                            std::function<void()> refresh) {
    auto* row = new QHBoxLayout;
    row->addWidget(screenHeading(title, prefix, parent));
    row->addStretch(1);
    QPushButton* button = refreshButton(prefix, parent);
    QObject::connect(button, &QPushButton::clicked, parent, std::move(refresh));
    row->addWidget(button);
    return row;
}

Confirmation confirmation(const std::string& objectName, const QString& actionLabel,
                          QWidget* parent, std::function<void(bool chosen)> finished) {
    // The dialog starts with no title or text; the caller sets its text through the returned
    // dialog.
    auto* dialog =
        new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, parent);
    dialog->setObjectName(qt(objectName));
    dialog->setTextFormat(Qt::PlainText);
    dialog->setWindowModality(Qt::WindowModal);
    QPushButton* action = dialog->addButton(actionLabel, QMessageBox::DestructiveRole);
    action->setObjectName(qt(objectName + ".confirm"));
    QPushButton* cancel = dialog->addButton(QMessageBox::Cancel);
    cancel->setObjectName(qt(objectName + ".cancel"));
    // Making Cancel the default means Enter does not trigger the destructive action.
    dialog->setDefaultButton(cancel);
    // Closing with Escape or the window button leaves clickedButton different from `action`, so
    // `finished` gets false. deleteLater defers deletion until control returns to the event loop,
    // after `finished` has run.
    QObject::connect(dialog, &QMessageBox::finished, parent,
                     [dialog, action, finished = std::move(finished)] {
                         const bool chosen = dialog->clickedButton() == action;
                         dialog->deleteLater();
                         finished(chosen);
                     });
    return {dialog, action};
}

// The stretches above and below centre the symbol, title and description vertically. The title is
// 1.3 times the default size and bold.
QWidget* emptyState(std::string_view title, std::string_view symbol, std::string_view description,
                    const std::string& prefix, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(qt(prefix + ".empty"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* icon = new QLabel(page);
    showSymbol(icon, symbol, 40, QPalette::PlaceholderText);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel* heading = dataLabel(title, (prefix + ".emptyTitle").c_str(), page);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    QLabel* text = secondary(dataLabel(description, (prefix + ".emptyDescription").c_str(), page));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

// Starts hidden; it appears only once setMessage receives a value.
ErrorLine::ErrorLine(const std::string& objectName, QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)) {
    setObjectName(qt(objectName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    showSymbol(icon, "exclamationmark.triangle.fill", 16, SystemColor::orange);
    // The top alignment keeps the symbol beside the first line when a long message wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The message can be selected with the mouse, so it can be copied.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tintRole(m_text, QPalette::WindowText, SystemColor::orange);
    layout->addWidget(m_text, 1);
    hide();
}

// nullopt clears and hides the line; an empty string still shows it with no text.
void ErrorLine::setMessage(const std::optional<std::string>& message) {
    m_text->setText(message ? qt(*message) : QString());
    setVisible(message.has_value());
}

QString ErrorLine::text() const { return m_text->text(); }

ElidedLabel::ElidedLabel(std::string_view text, const char* objectName, QWidget* parent,
                         Qt::TextElideMode mode)
    : QLabel(parent), m_mode(mode) {
    setObjectName(QString::fromLatin1(objectName));
    setTextFormat(Qt::PlainText);
    setText(qt(text));
    // The ignored horizontal policy keeps the text's full width from setting the layout's width;
    // the label takes what it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The minimum width is always 40, whatever the text, while the height is QLabel's own.
QSize ElidedLabel::minimumSizeHint() const { return QSize(40, QLabel::minimumSizeHint().height()); }

// Recomputed from the current contents width on each call, so every resize and repaint elides
// afresh.
QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width());
}

// Draws the text itself instead of through QLabel so the elided string is what appears. The colour
// comes from the foreground role, using the Disabled group while the label is disabled.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shownText());
}

}  // namespace tidora::app
