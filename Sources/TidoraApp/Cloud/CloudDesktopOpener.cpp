/*
 * Opens addresses by handing each one to UrlOpener on the background runner. Revealing maps each
 * path to the address of its folder and opens each distinct folder once.
 */
#include "TidoraApp/Cloud/CloudDesktopOpener.h"

#include <set>

#include "BMPlatform/UrlOpener.h"
#include "TidoraApp/DesktopReveal.h"

namespace tidora::app {

void CloudDesktopOpener::reveal(const std::vector<std::string>& paths) {
    std::set<std::string> folders;
    for (const std::string& path : paths)
        folders.insert(DesktopReveal::folderAddress(path).toStdString());
    for (const std::string& folder : folders) openURL(folder);
}

void CloudDesktopOpener::openURL(const std::string& url) {
    // The address is captured by value because the task may run after this call returns.
    m_background.start([url] { UrlOpener::open(url); });
}

}  // namespace tidora::app
