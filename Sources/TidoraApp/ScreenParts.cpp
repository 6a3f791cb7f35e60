#include "TidoraApp/ScreenParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

namespace {

// The system's orange, for error lines.
constexpr QColor orange(0xE0, 0x7B, 0x00);

}  // namespace

QLabel* screenHeading(std::string_view title, const std::string& prefix, QWidget* parent) {
    QLabel* heading = dataLabel(title, (prefix + ".title").c_str(), parent);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QPushButton* refreshButton(const std::string& prefix, QWidget* parent) {
    auto* button = new QPushButton(symbolIcon("arrow.clockwise"), QStringLiteral("Refresh"), parent);
    button->setObjectName(qt(prefix + ".refresh"));
    return button;
}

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

Confirmation confirmation(const std::string& objectName, const QString& actionLabel, QWidget* parent,
                          std::function<void(bool chosen)> finished) {
    auto* dialog = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, parent);
    dialog->setObjectName(qt(objectName));
    dialog->setTextFormat(Qt::PlainText);
    dialog->setWindowModality(Qt::WindowModal);
    QPushButton* action = dialog->addButton(actionLabel, QMessageBox::DestructiveRole);
    action->setObjectName(qt(objectName + ".confirm"));
    QPushButton* cancel = dialog->addButton(QMessageBox::Cancel);
    cancel->setObjectName(qt(objectName + ".cancel"));
    dialog->setDefaultButton(cancel);
    QObject::connect(dialog, &QMessageBox::finished, parent, [dialog, action, finished = std::move(finished)] {
        const bool chosen = dialog->clickedButton() == action;
        dialog->deleteLater();
        finished(chosen);
    });
    return {dialog, action};
}

QWidget* emptyState(std::string_view title, std::string_view symbol, std::string_view description,
                    const std::string& prefix, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(qt(prefix + ".empty"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(symbolIcon(symbol).pixmap(40, 40));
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

ErrorLine::ErrorLine(const std::string& objectName, QWidget* parent) : QWidget(parent), m_text(new QLabel(this)) {
    setObjectName(qt(objectName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon("exclamationmark.triangle.fill").pixmap(16, 16));
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, orange);
    m_text->setPalette(palette);
    layout->addWidget(m_text, 1);
    hide();
}

void ErrorLine::setMessage(const std::optional<std::string>& message) {
    m_text->setText(message ? qt(*message) : QString());
    setVisible(message.has_value());
}

QString ErrorLine::text() const { return m_text->text(); }

ElidedLabel::ElidedLabel(std::string_view text, const char* objectName, QWidget* parent) : QLabel(parent) {
    setObjectName(QString::fromLatin1(objectName));
    setTextFormat(Qt::PlainText);
    setText(qt(text));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(40, QLabel::minimumSizeHint().height()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

}  // namespace tidora::app
