#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

// Where the program's windows go on the desktop.
namespace Desktop {

// Places a window in the middle of the screen it is on (or the primary screen).
void CentreOnScreen(QWidget* window);

// The refresh rate of the screen a widget is on, in hertz; DefaultRefreshHz where Qt does not
// know it.
inline constexpr double DefaultRefreshHz = 60;
double RefreshHz(const QWidget* widget);

// What the window manager adds around a shown window's client area (its title bar and borders);
// none before the window is shown, or where the platform does not say.
QMargins FrameMargins(const QWidget* window);

// Whether the platform tells a window where it is (a Wayland compositor does not): a place it
// does not tell is not worth storing.
bool KnowsWindowPlaces();

// The available areas of every screen, the primary first.
QList<QRect> AvailableAreas();

// A frame of `size` beside `main` within `available`: to its right where there is room for it,
// made narrower down to `least` where needed, else to its left, below or above; where none has
// room, at its size where it covers least of `main`. Never larger than `available`, always
// wholly within it.
QRect PlaceBeside(const QRect& main, QSize size, QSize least, const QRect& available);

// A stored frame made fit to the screens: no larger than the area of the screen it lies most on
// (or the first, where it lies on none), and moved wholly into it, so that its title bar can be
// reached.
QRect KeptOnScreen(const QRect& frame, const QList<QRect>& areas);

// The size a view of fixed-size `content` takes within `room`: the content's own where it fits,
// else no more than the room, with a scroll bar of `bar` pixels along each side that scrolls.
QSize ScrolledSize(QSize content, QSize room, int bar);

} // namespace Desktop
