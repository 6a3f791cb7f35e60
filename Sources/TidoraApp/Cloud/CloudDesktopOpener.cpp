#include "TidoraApp/Cloud/CloudDesktopOpener.h"

#include <set>

#include <QUrl>

#include "BMCoding/PathText.h"
#include "BMPlatform/UrlOpener.h"
#include "TidoraApp/QtText.h"

namespace tidora::app {

void CloudDesktopOpener::reveal(const std::vector<std::string>& paths) {
    std::set<std::string> folders;
    for (const std::string& path : paths) folders.insert(std::string(PathText::parent(path)));
    for (const std::string& folder : folders) {
        openURL(QUrl::fromLocalFile(qt(folder)).toString(QUrl::FullyEncoded).toStdString());
    }
}

void CloudDesktopOpener::openURL(const std::string& url) {
    m_background.start([url] { UrlOpener::open(url); });
}

}  // namespace tidora::app
