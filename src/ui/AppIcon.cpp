#include "ui/AppIcon.h"

#include <QDir>

QIcon AppIcon()
{
    // A static library's resource registers only when asked to; asking again changes nothing.
    Q_INIT_RESOURCE(appicon);
    QIcon icon;
    for (const QFileInfo& image : QDir(QStringLiteral(":/icon")).entryInfoList(QDir::Files))
        icon.addFile(image.filePath());
    return icon;
}

QPixmap AppIconPixmap()
{
    return AppIcon().pixmap(QSize(32, 32));
}
