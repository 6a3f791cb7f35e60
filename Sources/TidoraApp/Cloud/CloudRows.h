#pragma once
// Two small views of the Cloud screen: the running transfer with its progress bar, and the
// dismissible message strip under the header. Both show values they are given; neither calls a
// model. Main thread only.
//
// objectNames: "cloud.transfer" with "cloud.transferTitle", "cloud.transferBytes",
// "cloud.transferBar"; a banner is named by its maker, with "<name>Text" and "<name>Close".

#include <functional>
#include <string>

#include <QWidget>

#include "BMProtocol/Cloud.h"
#include "TidoraAppCore/Theme.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace tidora::app {

class TransferRow final : public QWidget {
public:
    explicit TransferRow(QWidget* parent);
    void show(const CloudTransfer& transfer);

private:
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_bytes;
    QProgressBar* m_bar;
};

class Banner final : public QWidget {
public:
    // `symbol` names the icon; `tint` colours it and, faintly, the background.
    Banner(const char* objectName, std::string_view symbol, DynamicColor tint, QWidget* parent);
    void setText(const std::string& text);
    // Called when the close button is pressed.
    void onDismiss(std::function<void()> dismiss) { m_dismiss = std::move(dismiss); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_tint;
    QLabel* m_text;
    std::function<void()> m_dismiss;
};

}  // namespace tidora::app
