#pragma once

#include <QFont>

// The windows' fonts, sized in pixels at 96 dpi so that text keeps to the twips layout whatever
// the screen's logical dpi; "MS Sans Serif" and "Arial" fall back to a similar sans-serif.
namespace Fonts {

// The windows' default: "MS Sans Serif" 8.25 pt.
QFont Default();
// The channel table's: "MS Sans Serif" 9.75 pt bold.
QFont Table();
// The About box's title: "MS Sans Serif" 13.5 pt bold.
QFont Title();
// The About box's description: "Arial" 8.25 pt bold.
QFont ArialBold();

} // namespace Fonts
