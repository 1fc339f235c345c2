// Where a window goes: beside the main window where there is room, else where it covers least
// of it, and a stored place brought wholly onto a screen, never larger than its area.
#include "ui/Desktop.h"

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace {

TEST(Desktop, PlacesAWindowBesideTheMainOne)
{
    struct Case
    {
        const char* Name;
        QRect Main;
        QSize Size;
        QRect Available;
        QRect Place;
    };
    const QRect wide(0, 0, 1600, 1000);
    const QRect small(0, 0, 1366, 740);
    const Case cases[] = {
        {"right of it", {100, 100, 400, 400}, {900, 600}, wide, {500, 100, 900, 600}},
        {"right, moved up to stay on the screen",
         {100, 600, 400, 400},
         {900, 600},
         wide,
         {500, 400, 900, 600}},
        {"left where the right has no room",
         {1100, 100, 400, 400},
         {900, 600},
         wide,
         {200, 100, 900, 600}},
        {"a 1366x768 screen, the main window centred: narrower, beside it",
         {491, 180, 384, 380},
         {880, 600},
         small,
         {875, 140, 491, 600}},
        {"no room either side: below it",
         {400, 0, 800, 300},
         {900, 600},
         wide,
         {400, 300, 900, 600}},
        {"larger than the screen: beside it, as large as the room there",
         {0, 0, 400, 400},
         {2000, 1200},
         wide,
         {400, 0, 1200, 1000}},
        {"no room beside it for the least size: covering least",
         {400, 0, 900, 1000},
         {900, 600},
         wide,
         {0, 0, 900, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QRect place = Desktop::PlaceBeside(c.Main, c.Size, {420, 300}, c.Available);
        EXPECT_EQ(place, c.Place);
        EXPECT_TRUE(c.Available.contains(place));
    }
}

TEST(Desktop, BringsAStoredPlaceWhollyOntoAScreen)
{
    const QList<QRect> two = {{0, 0, 1600, 1000}, {1600, 0, 1280, 1024}};
    struct Case
    {
        const char* Name;
        QRect Stored;
        QList<QRect> Areas;
        QRect Kept;
    };
    const Case cases[] = {
        {"on the screen: as it was", {100, 100, 900, 600}, two, {100, 100, 900, 600}},
        {"past the right edge", {2500, 100, 900, 600}, {two[0]}, {700, 100, 900, 600}},
        {"the title bar above the top", {100, -30, 900, 600}, two, {100, 0, 900, 600}},
        {"past the bottom", {100, 527, 900, 986}, {two[0]}, {100, 14, 900, 986}},
        {"larger than the screen", {0, 0, 2000, 1400}, {two[0]}, {0, 0, 1600, 1000}},
        {"mostly on the second screen", {2500, 100, 900, 600}, two, {1980, 100, 900, 600}},
        {"on no screen: the first", {-5000, -5000, 900, 600}, two, {0, 0, 900, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Desktop::KeptOnScreen(c.Stored, c.Areas), c.Kept);
    }
}

// A fixed layout larger than the screen's room (the main window at scale 2 on a laptop's screen)
// is given no more than the room, with a scroll bar where it scrolls: one bar can make the other.
TEST(Desktop, AFixedLayoutLargerThanTheRoomScrolls)
{
    struct Case
    {
        const char* Name;
        QSize Content;
        QSize Room;
        QSize Size;
    };
    const Case cases[] = {
        {"fits whole", {384, 362}, {683, 400}, {384, 362}},
        {"too low: a bar down its side", {384, 362}, {683, 340}, {396, 340}},
        {"too narrow: a bar across", {384, 362}, {300, 400}, {300, 374}},
        {"the bar down makes it too narrow", {384, 362}, {390, 340}, {390, 340}},
        {"the bar across makes it too low", {384, 362}, {300, 370}, {300, 370}},
        {"both", {384, 362}, {200, 200}, {200, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::ScrolledSize(c.Content, c.Room, 12), c.Size) << c.Name;
}

} // namespace
