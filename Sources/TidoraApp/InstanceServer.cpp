/*
 * Runs the local socket server that later launches send their arguments to. Each connection gets a
 * shared Message state and a single-shot timer. Going over the byte limit or the time limit aborts
 * the connection and marks the message dropped, so nothing is delivered for it. A complete message
 * is decoded by InstanceRelay and passed to the callback.
 */
#include "TidoraApp/InstanceServer.h"

#include <memory>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "TidoraAppCore/InstanceRelay.h"

namespace tidora::app {

namespace {

constexpr int messageTimeLimitMs = 5000;

}  // namespace

InstanceServer::InstanceServer(const std::filesystem::path& socket, Received received)
    : m_server(new QLocalServer), m_received(std::move(received)) {
    const QString path = QString::fromStdString(socket.string());
    // Only the same user can connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // If listening fails, the leftover socket file is removed and listening is tried once more;
    // listening() reports the outcome.
    if (!m_server->listen(path)) {
        QLocalServer::removeServer(path);
        m_server->listen(path);
    }
    // The server is the context object and is deleted in the destructor, so the lambda capturing
    // this never runs after it.
    QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] { accept(); });
}

InstanceServer::~InstanceServer() { delete m_server; }

bool InstanceServer::listening() const { return m_server->isListening(); }

void InstanceServer::accept() {
    // Drains every pending connection, since one signal can stand for several.
    while (QLocalSocket* connection = m_server->nextPendingConnection()) {
        // What one connection has sent; dropped once it is too large or too slow.
        struct Message {
            QByteArray bytes;
            bool dropped = false;
            bool handled = false;
        };
        // Shared, so the timer, read and finish handlers of one connection all see the same state.
        auto message = std::make_shared<Message>();
        // The timer is parented to the connection and goes away with it.
        auto* timer = new QTimer(connection);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, connection, [connection, message] {
            message->dropped = true;
            connection->abort();
        });
        timer->start(messageTimeLimitMs);
        const auto read = [connection, message] {
            if (message->dropped) return;
            message->bytes.append(connection->readAll());
            if (static_cast<std::size_t>(message->bytes.size()) > InstanceRelay::maxMessageBytes) {
                message->dropped = true;
                message->bytes.clear();
                connection->abort();
            }
        };
        // The sender closes its side once it has written everything: that ends the message.
        const auto finish = [this, connection, message, read] {
            read();
            // finish runs from both readChannelFinished and disconnected; handled makes it deliver
            // only once.
            if (message->dropped || message->handled) return;
            message->handled = true;
            const std::string bytes(message->bytes.constData(),
                                    static_cast<std::size_t>(message->bytes.size()));
            // The connection is closed before the callback runs.
            connection->disconnectFromServer();
            m_received(InstanceRelay::arguments(bytes));
        };
        QObject::connect(connection, &QLocalSocket::readyRead, connection, read);
        QObject::connect(connection, &QLocalSocket::readChannelFinished, connection, finish);
        QObject::connect(connection, &QLocalSocket::disconnected, connection, [connection, finish] {
            finish();
            // Deleted later, after finish has used the connection in this same handler.
            connection->deleteLater();
        });
    }
}

}  // namespace tidora::app
