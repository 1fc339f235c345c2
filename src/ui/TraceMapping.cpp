#include "ui/TraceMapping.h"

#include <algorithm>
#include <cmath>

std::int64_t TraceMapping::Column(TimePoint t) const
{
    const double seconds = std::chrono::duration<double>(t - Epoch).count();
    return static_cast<std::int64_t>(std::floor(seconds * PixelsPerSecond));
}

TraceMapping::TimePoint TraceMapping::TimeOfColumn(std::int64_t column) const
{
    // Rounded up, so that the time lands in the column and not at the end of the one before.
    const double seconds = static_cast<double>(column) / PixelsPerSecond;
    return Epoch + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
}

int TraceMapping::X(std::int64_t column) const
{
    // Far off the widget either way: kept within what painting takes without overflow.
    const std::int64_t x = PlotRight - (RightColumn - column);
    return static_cast<int>(std::clamp<std::int64_t>(x, -1000000, 1000000));
}

std::int64_t TraceMapping::WallMs(TimePoint t) const
{
    return EpochWallMs + std::chrono::floor<std::chrono::milliseconds>(t - Epoch).count();
}

TraceMapping::TimePoint TraceMapping::TimeOfWall(std::int64_t wallMs) const
{
    return Epoch + std::chrono::milliseconds(wallMs - EpochWallMs);
}
