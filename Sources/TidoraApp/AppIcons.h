#pragma once
// Application icons for the Applications screen: the desktop's icon of an application bundle's
// path, looked up once per path and kept for the life of this object (the screen's), so that
// painting a row never asks the file system. Main thread only.

#include <map>
#include <memory>
#include <string>

#include <QIcon>

class QFileIconProvider;

namespace tidora::app {

class AppIcons {
public:
    AppIcons();
    ~AppIcons();
    AppIcons(const AppIcons&) = delete;
    AppIcons& operator=(const AppIcons&) = delete;

    QIcon icon(const std::string& path);
    // Paths looked up so far.
    std::size_t cached() const { return m_icons.size(); }

private:
    std::unique_ptr<QFileIconProvider> m_provider;
    std::map<std::string, QIcon> m_icons;
};

}  // namespace tidora::app
