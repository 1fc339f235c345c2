// The Link monitor's trace maps steady time to pixel columns, columns to places in the widget and
// steady time to the wall clock: a table of moments and where they land.
#include "ui/TraceMapping.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// 90 pixels a second, the epoch's column at the plot's right edge x = 1000, the epoch at
// 12:00:00.000 on the wall clock.
TraceMapping Map(std::int64_t rightColumn = 0)
{
    return {.Epoch = TestTime::At(0),
            .EpochWallMs = 1'700'000'000'000,
            .PixelsPerSecond = 90,
            .RightColumn = rightColumn,
            .PlotRight = 1000};
}

TEST(TraceMapping, PlacesTimesInColumnsAndColumnsInTheWidget)
{
    struct Row
    {
        double Ms;           // after the epoch
        std::int64_t Column; // its column
        int X;               // where it is drawn, the epoch's column at the right edge
        std::int64_t WallMs; // on the wall clock
    };
    const Row rows[] = {
        {0, 0, 1000, 1'700'000'000'000},    {1000, 90, 1090, 1'700'000'001'000},
        {11.2, 1, 1001, 1'700'000'000'011}, {-1000, -90, 910, 1'699'999'999'000},
        {-0.5, -1, 999, 1'699'999'999'999}, {60'000, 5400, 6400, 1'700'000'060'000},
    };
    const TraceMapping map = Map();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Ms);
        const auto at = TestTime::At(row.Ms);
        EXPECT_EQ(map.Column(at), row.Column);
        EXPECT_EQ(map.XOf(at), row.X);
        EXPECT_EQ(map.WallMs(at), row.WallMs);
        // A column's time is the earliest that lands in it.
        EXPECT_EQ(map.Column(map.TimeOfColumn(row.Column)), row.Column);
        EXPECT_LE(map.TimeOfColumn(row.Column), at);
        EXPECT_EQ(map.ColumnAtX(row.X), row.Column);
    }
    EXPECT_EQ(map.TimeOfWall(1'700'000'001'000), TestTime::At(1000));
}

// As the trace scrolls, the right edge's column moves on and what was drawn keeps its column;
// places far off the widget are held within what painting takes.
TEST(TraceMapping, ScrollingMovesTheRightEdgeNotTheColumns)
{
    const TraceMapping later = Map(90);
    EXPECT_EQ(later.XOf(TestTime::At(1000)), 1000);
    EXPECT_EQ(later.XOf(TestTime::At(0)), 910);
    EXPECT_EQ(later.Column(TestTime::At(0)), 0);
    EXPECT_EQ(Map(-10'000'000).X(0), 1'000'000);
    EXPECT_EQ(Map(10'000'000).X(0), -1'000'000);
}

} // namespace
