#pragma once

#include <QIcon>
#include <QPixmap>

// The program's icon: 32 x 32 pixels in 16 colours.
QPixmap AppIconPixmap();
QIcon AppIcon();
