/*
 * Gives cloud items an icon, preferring the desktop theme's icon and falling back to the style's
 * stock icons. forFileName caches what it finds under the lowercased extension in m_byExtension,
 * so each extension costs one MIME lookup per instance, misses included.
 */
#include "TidoraApp/Cloud/FileTypeIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

#include "TidoraApp/QtText.h"

namespace tidora::app {

namespace {

// The fallback for a name whose extension gives no themed icon: the themed generic-data icon, else
// the style's plain file icon.
QIcon plainData() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("application-octet-stream"));
    return themed.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : themed;
}

}  // namespace

QIcon FileTypeIcons::folder() const {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    return themed.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirIcon) : themed;
}

QIcon FileTypeIcons::forFileName(std::string_view name) {
    // Lowercased so "A.PDF" and "b.pdf" share one cache entry; a name without a suffix gives an
    // empty extension, which is cached like any other.
    const QString extension = QFileInfo(qt(name)).suffix().toLower();
    if (const auto found = m_byExtension.constFind(extension); found != m_byExtension.constEnd())
        return *found;
    QIcon icon;
    if (!extension.isEmpty()) {
        // Matching by extension on a made-up name reads no file on disk.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension,
                                                               QMimeDatabase::MatchExtension);
        // The default type means nothing matched, so the plain-data icon is used.
        if (type.isValid() && !type.isDefault()) {
            icon = QIcon::fromTheme(type.iconName());
            if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
        }
    }
    if (icon.isNull()) icon = plainData();
    m_byExtension.insert(extension, icon);
    return icon;
}

}  // namespace tidora::app
