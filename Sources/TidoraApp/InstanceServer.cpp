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
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        QLocalServer::removeServer(path);
        m_server->listen(path);
    }
    QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] { accept(); });
}

InstanceServer::~InstanceServer() { delete m_server; }

bool InstanceServer::listening() const { return m_server->isListening(); }

void InstanceServer::accept() {
    while (QLocalSocket* connection = m_server->nextPendingConnection()) {
        auto message = std::make_shared<QByteArray>();
        auto* timer = new QTimer(connection);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, connection, [connection] { connection->abort(); });
        timer->start(messageTimeLimitMs);
        const auto read = [connection, message] {
            message->append(connection->readAll());
            // Too much for a relay: the whole message goes.
            if (static_cast<std::size_t>(message->size()) > InstanceRelay::maxMessageBytes) {
                message->clear();
                connection->abort();
            }
        };
        QObject::connect(connection, &QLocalSocket::readyRead, connection, read);
        QObject::connect(connection, &QLocalSocket::readChannelFinished, connection, [this, connection, message, read] {
            read();
            if (connection->state() == QLocalSocket::ConnectedState) {
                const std::string bytes(message->constData(), static_cast<std::size_t>(message->size()));
                connection->disconnectFromServer();
                m_received(InstanceRelay::arguments(bytes));
            }
        });
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    }
}

}  // namespace tidora::app
