#pragma once
// The icons of cloud items: the folder icon for a folder, else the icon of the type that the
// name's extension gives (from the MIME database and the desktop's icon theme), else the icon
// of plain data. Each extension is looked up once per instance. Main thread only.

#include <string_view>

#include <QHash>
#include <QIcon>
#include <QString>

namespace tidora::app {

class FileTypeIcons {
public:
    QIcon folder() const;
    QIcon forFileName(std::string_view name);

private:
    QHash<QString, QIcon> m_byExtension;
};

}  // namespace tidora::app
