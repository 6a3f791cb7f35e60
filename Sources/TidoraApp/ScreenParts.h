#pragma once
// Small widgets the list screens share: the screen's heading with its "Refresh" button, the
// framework-style empty state, the orange error line, a label that elides data in the middle, and
// the confirmation dialog of a destructive action. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace tidora::app {

// `widget` at most `maxWidth` wide at the leading edge of a row of its own: a vertical layout asks
// a wrapped text for its height at the whole width it has, not at the narrower width the text
// gets, and would cut off its last lines.
QLayout* atMostWide(QWidget* widget, int maxWidth);

// "<prefix>.title" in a large bold font.
QLabel* screenHeading(std::string_view title, const std::string& prefix, QWidget* parent);

// "Refresh" with the "arrow.clockwise" symbol, named "<prefix>.refresh".
QPushButton* refreshButton(const std::string& prefix, QWidget* parent);

// The screen's top row: its heading, and at the trailing edge "Refresh", which calls `refresh`.
QLayout* headingWithRefresh(std::string_view title, const std::string& prefix, QWidget* parent,
                            std::function<void()> refresh);

// A window-modal confirmation named `objectName`: a warning with one destructive action (named
// "<objectName>.confirm") and Cancel (the default, "<objectName>.cancel"); its text is plain, so
// data in it never reads as markup. `finished` learns whether the action was chosen, after which
// the dialog deletes itself.
struct Confirmation {
    QMessageBox* dialog;
    QPushButton* action;
};
Confirmation confirmation(const std::string& objectName, const QString& actionLabel,
                          QWidget* parent, std::function<void(bool chosen)> finished);

// The centred placeholder of an empty screen: its symbol, title and description, named
// "<prefix>.empty" with "<prefix>.emptyTitle" and "<prefix>.emptyDescription" inside.
QWidget* emptyState(std::string_view title, std::string_view symbol, std::string_view description,
                    const std::string& prefix, QWidget* parent);

// The orange error line with its warning symbol; hidden while there is no message.
class ErrorLine final : public QWidget {
public:
    ErrorLine(const std::string& objectName, QWidget* parent);
    void setMessage(const std::optional<std::string>& message);
    // The text shown, for tests.
    QString text() const;

private:
    QLabel* m_text;
};

// Shows data as plain text on one line, elided (in the middle unless told) to the width it has,
// again at every resize; text() keeps the whole text. It asks for the height of its line and
// never for the width of its whole text.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(std::string_view text, const char* objectName, QWidget* parent,
                Qt::TextElideMode mode = Qt::ElideMiddle);
    QSize minimumSizeHint() const override;
    // The text as drawn at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

}  // namespace tidora::app
