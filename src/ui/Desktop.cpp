/*
 * Positions and sizes windows against the available areas of Qt's screens. The shared step is
 * Within: it shrinks a rectangle to an area, then clamps its position inside it. PlaceBeside and
 * KeptOnScreen both end in that step, after choosing a side of the main window or the screen the
 * frame lies most on. The other functions read what Qt reports about a window's screen and frame.
 * ScrolledSize works out which scroll bars a view of fixed-size content needs.
 */
#include "ui/Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

qint64 Area(const QRect& rect)
{
    // Empty rectangles score zero, so an intersection that is empty counts as no overlap. The
    // 64-bit product keeps width times height from overflowing int.
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// The rectangle moved the least that lies wholly within `area`, made no larger than it first.
QRect Within(QRect rect, const QRect& area)
{
    rect.setSize(rect.size().boundedTo(area.size()));
    // Qt's right() is left + width - 1, so the highest allowed left is right + 1 - width. Example:
    // an area 0 to 999 and a rect 300 wide at left 900 clamp to left 700. Bounding the size first
    // keeps the upper bound at or above the lower, as std::clamp requires.
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() + 1 - rect.width()));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() + 1 - rect.height()));
    return rect;
}

} // namespace

namespace Desktop {

void CentreOnScreen(QWidget* window)
{
    // A window not yet placed on a screen falls back to the primary screen; with neither, the
    // window is left where it is.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame geometry is centred so that a title bar, once added, is included. Moving to its
    // top-left places a top-level window by its frame.
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}

double RefreshHz(const QWidget* widget)
{
    const QScreen* where = widget ? widget->screen() : nullptr;
    // A reported rate of 0 or 1 is taken as unknown and gives DefaultRefreshHz.
    return where && where->refreshRate() > 1 ? where->refreshRate() : DefaultRefreshHz;
}

QMargins FrameMargins(const QWidget* window)
{
    if (!window || !window->isVisible())
        return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Each margin is the distance from the frame's edge to the client edge on that side. A window
    // not yet framed gives equal rectangles and so null margins.
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

bool KnowsWindowPlaces()
{
    // The decision rests only on the platform plugin's name; any name beginning with "wayland"
    // counts as not knowing.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QList<QRect> AvailableAreas()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    // Screens other than the primary follow it in Qt's order. With no primary screen at all, every
    // screen is added.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    return areas;
}

QRect PlaceBeside(const QRect& main, QSize size, QSize least, const QRect& available)
{
    size = size.boundedTo(available.size());
    // The room on each side of the main window, and the frame made to fit it.
    const int right = available.right() - main.right();
    const int left = main.left() - available.left();
    const int below = available.bottom() - main.bottom();
    const int above = main.top() - available.top();
    const std::array<std::pair<int, QRect>, 4> sides = {{
        {right - least.width(),
         QRect(main.right() + 1, main.top(), std::min(size.width(), right), size.height())},
        {left - least.width(), QRect(main.left() - std::min(size.width(), left), main.top(),
                                     std::min(size.width(), left), size.height())},
        {below - least.height(),
         QRect(main.left(), main.bottom() + 1, size.width(), std::min(size.height(), below))},
        {above - least.height(), QRect(main.left(), main.top() - std::min(size.height(), above),
                                       size.width(), std::min(size.height(), above))},
    }};
    for (const auto& [spare, place] : sides) {
        // Within still moves the chosen frame along the other axis, for example pulling a
        // right-hand frame up when its bottom would pass the screen.
        if (spare >= 0)
            return Within(place, available);
    }
    // No side has room for even the least size. Each side is tried at full size, pushed into
    // available, and the one overlapping main least is kept; on a tie the earlier side stays,
    // because the test is strict.
    QRect best;
    qint64 bestCovered = -1;
    for (const auto& side : sides) {
        QRect wanted = side.second;
        wanted.setSize(size);
        // The left and above frames were built at a clipped size. After setSize they are
        // re-anchored so that their far edge still touches main.
        if (&side == &sides[1])
            wanted.moveRight(main.left() - 1);
        if (&side == &sides[3])
            wanted.moveBottom(main.top() - 1);
        const QRect place = Within(wanted, available);
        const qint64 covered = Area(place.intersected(main));
        if (bestCovered < 0 || covered < bestCovered) {
            best = place;
            bestCovered = covered;
        }
    }
    return best;
}

QRect KeptOnScreen(const QRect& frame, const QList<QRect>& areas)
{
    // With no areas to fit to, the frame is returned unchanged.
    if (areas.isEmpty())
        return frame;
    // With most starting at 0, a frame that overlaps no area falls to the first one, which is the
    // primary screen when the list comes from AvailableAreas.
    QRect area = areas.front();
    qint64 most = 0;
    for (const QRect& candidate : areas) {
        const qint64 shared = Area(frame.intersected(candidate));
        if (shared > most) {
            most = shared;
            area = candidate;
        }
    }
    return Within(frame, area);
}

QSize ScrolledSize(QSize content, QSize room, int bar)
{
    // A bar along one side takes room from the other, which may then need one too.
    bool across = content.width() > room.width();
    // The three passes settle because each bar can turn the other on only once. Example: content
    // 500×400, room 490×420, bar 16. Across is true; down is 416 > 420, false; across stays true;
    // the result is 490×416.
    bool down = content.height() + (across ? bar : 0) > room.height();
    across = content.width() + (down ? bar : 0) > room.width();
    down = content.height() + (across ? bar : 0) > room.height();
    return {std::min(content.width() + (down ? bar : 0), room.width()),
            std::min(content.height() + (across ? bar : 0), room.height())};
}

} // namespace Desktop
