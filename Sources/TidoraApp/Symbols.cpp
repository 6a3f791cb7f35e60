#include "TidoraApp/Symbols.h"

#include <utility>

#include <QApplication>
#include <QStyle>

namespace tidora::app {

namespace {

struct ThemeIcon {
    std::string_view symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr ThemeIcon icons[] = {
    {"gauge.with.dots.needle.33percent", "utilities-system-monitor", QStyle::SP_ComputerIcon},
    {"sparkles", "edit-clear-all", QStyle::SP_DialogResetButton},
    {"tray.full", "folder-locked", QStyle::SP_DirIcon},
    {"icloud", "folder-cloud", QStyle::SP_DriveNetIcon},
    {"square.grid.3x3.square", "drive-harddisk", QStyle::SP_DriveHDIcon},
    {"square.grid.2x2", "applications-other", QStyle::SP_DesktopIcon},
    {"brain", "preferences-desktop", QStyle::SP_FileDialogInfoView},
    {"clock.arrow.circlepath", "document-open-recent", QStyle::SP_BrowserReload},
    {"checklist", "emblem-default", QStyle::SP_DialogApplyButton},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"shippingbox", "package-x-generic", QStyle::SP_FileIcon},
    {"shippingbox.fill", "package-x-generic", QStyle::SP_FileIcon},
    {"doc.text", "text-x-generic", QStyle::SP_FileIcon},
    {"doc", "x-office-document", QStyle::SP_FileIcon},
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"hammer", "applications-development", QStyle::SP_FileDialogContentsView},
    {"macwindow.on.rectangle", "window-new", QStyle::SP_TitleBarNormalButton},
    {"app", "application-x-executable", QStyle::SP_DesktopIcon},
    {"square.stack.3d.down.right", "edit-copy", QStyle::SP_FileDialogListView},
    {"square.stack.3d.up", "edit-copy", QStyle::SP_FileDialogListView},
    {"opticaldiscdrive", "media-optical", QStyle::SP_DriveCDIcon},
    {"folder.badge.gearshape", "folder", QStyle::SP_DirIcon},
    {"person.crop.square", "user-home", QStyle::SP_DirHomeIcon},
    {"externaldrive", "drive-removable-media", QStyle::SP_DriveHDIcon},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"xmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"macwindow", "preferences-system-windows", QStyle::SP_TitleBarNormalButton},
    {"calendar.badge.clock", "x-office-calendar", QStyle::SP_FileDialogInfoView},
    {"externaldrive.badge.icloud", "folder-cloud", QStyle::SP_DriveNetIcon},
    {"lock.fill", "object-locked", QStyle::SP_MessageBoxInformation},
    {"tray", "folder-locked", QStyle::SP_DirIcon},
    {"arrow.uturn.backward.circle.fill", "edit-undo", QStyle::SP_ArrowBack},
    {"xmark.bin", "edit-delete", QStyle::SP_TrashIcon},
    {"icloud.and.arrow.up", "folder-cloud", QStyle::SP_ArrowUp},
    {"magnifyingglass", "system-search", QStyle::SP_FileDialogContentsView},
    {"exclamationmark.circle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
    {"arrow.down.circle", "go-down", QStyle::SP_ArrowDown},
    {"arrow.up.circle", "go-up", QStyle::SP_ArrowUp},
    {"xmark", "window-close", QStyle::SP_TitleBarCloseButton},
    {"chevron.right", "go-next", QStyle::SP_ArrowRight},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"icloud.slash", "network-offline", QStyle::SP_DriveNetIcon},
    {"folder", "folder", QStyle::SP_DirIcon},
    {"minus.circle", "list-remove", QStyle::SP_DialogDiscardButton},
    {"folder.badge.plus", "folder-new", QStyle::SP_FileDialogNewFolder},
    {"checkmark", "emblem-ok", QStyle::SP_DialogApplyButton},
};

}  // namespace

QIcon symbolIcon(std::string_view symbol) {
    for (const ThemeIcon& icon : icons) {
        if (icon.symbol != symbol) continue;
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon.themeName));
        return themed.isNull() ? QApplication::style()->standardIcon(icon.fallback) : themed;
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace tidora::app
