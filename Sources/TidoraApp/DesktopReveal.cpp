/*
 * Reveals a path by asking the session bus's file manager to show it, and opens the parent
 * folder's file address instead when no bus is connected or the call comes back with an error. The
 * bus reply arrives on the event loop through a watcher that deletes itself.
 */
#include "TidoraApp/DesktopReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include "BMCoding/PathText.h"
#include "BMPlatform/UrlOpener.h"
#include "TidoraApp/QtText.h"

namespace tidora::app {

namespace {

void openFolder(const std::string& path) {
    const std::string address = DesktopReveal::folderAddress(path).toStdString();
    // The address is captured by value because the opener can block while it waits for its
    // program, so it runs on the global thread pool.
    QThreadPool::globalInstance()->start([address] { UrlOpener::open(address); });
}

}  // namespace

QString DesktopReveal::folderAddress(const std::string& path) {
    // FullyEncoded percent-encodes spaces and other reserved characters in the folder's path.
    return QUrl::fromLocalFile(qt(PathText::parent(path))).toString(QUrl::FullyEncoded);
}

void DesktopReveal::reveal(const std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString file = QUrl::fromLocalFile(qt(path)).toString(QUrl::FullyEncoded);
    // ShowItems takes a list of file addresses and a startup id, sent here as an empty string.
    call << QStringList{file} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher owns itself; the completion holds the path only.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [path](QDBusPendingCallWatcher* done) {
                         // Any error reply, including when nothing on the bus answers the name,
                         // falls back to opening the folder.
                         if (done->isError()) openFolder(path);
                         done->deleteLater();
                     });
}

}  // namespace tidora::app
