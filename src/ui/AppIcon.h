#pragma once

#include <QIcon>
#include <QPixmap>

// The program's icon, in every size rendered from its SVG, as the desktop shows it too.
QIcon AppIcon();
// The icon at 32 x 32 device-independent pixels, for the About box.
QPixmap AppIconPixmap();
