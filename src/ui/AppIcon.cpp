#include "AppIcon.h"

#include "resources/verbanel.xpm"

QPixmap AppIconPixmap()
{
    return QPixmap(VerbanelIconXpm);
}

QIcon AppIcon()
{
    return QIcon(AppIconPixmap());
}
