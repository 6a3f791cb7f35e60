#pragma once
// Collects the warnings Qt writes while it lives (layout complaints such as negative sizes,
// painting on a widget that is not shown), so that a test can ask that there were none.

#include <string>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace tidora::testing {

class QtWarnings {
public:
    QtWarnings() : m_previous(qInstallMessageHandler(&collect)) { s_current = this; }
    ~QtWarnings() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    // Every warning, critical or fatal message so far, one line each.
    std::string text() const {
        std::string all;
        for (const std::string& line : m_lines) all += line + "\n";
        return all;
    }
    bool empty() const { return m_lines.empty(); }

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg || s_current == nullptr) return;
        // The offscreen platform's own note when a window's size limits change; a desktop takes them.
        if (message.contains(QStringLiteral("does not support propagateSizeHints"))) return;
        s_current->m_lines.push_back(message.toStdString());
    }

    inline static QtWarnings* s_current = nullptr;
    QtMessageHandler m_previous;
    std::vector<std::string> m_lines;
};

}  // namespace tidora::testing
