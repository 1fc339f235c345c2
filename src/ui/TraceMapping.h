#pragma once

#include <chrono>
#include <cstdint>

// Where a moment of the Link monitor's trace is drawn, and what clock time it reads: steady time
// to a pixel column counted from an epoch (so that a column keeps its time however far the
// trace scrolls), a column to a place in the widget, and steady time to the wall clock.
struct TraceMapping
{
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    TimePoint Epoch{};
    // The wall clock at Epoch, milliseconds since 1970.
    std::int64_t EpochWallMs = 0;
    double PixelsPerSecond = 1;
    // The column drawn at the plot's right edge, and that edge's x.
    std::int64_t RightColumn = 0;
    int PlotRight = 0;

    std::int64_t Column(TimePoint t) const;
    // The earliest time drawn in the column.
    TimePoint TimeOfColumn(std::int64_t column) const;
    int X(std::int64_t column) const;
    int XOf(TimePoint t) const { return X(Column(t)); }
    std::int64_t ColumnAtX(int x) const { return RightColumn - (PlotRight - x); }
    std::int64_t WallMs(TimePoint t) const;
    TimePoint TimeOfWall(std::int64_t wallMs) const;
};
