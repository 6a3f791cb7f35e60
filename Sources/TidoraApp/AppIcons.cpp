/*
 * Serves each path's icon from a map, asking the file icon provider only on that path's first
 * request.
 */
#include "TidoraApp/AppIcons.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include "TidoraApp/QtText.h"

namespace tidora::app {

AppIcons::AppIcons() : m_provider(std::make_unique<QFileIconProvider>()) {}

AppIcons::~AppIcons() = default;

QIcon AppIcons::icon(const std::string& path) {
    const auto found = m_icons.find(path);
    if (found != m_icons.end()) return found->second;
    // A miss stores the provider's answer under the path and returns that new map entry.
    return m_icons.emplace(path, m_provider->icon(QFileInfo(qt(path)))).first->second;
}

}  // namespace tidora::app
