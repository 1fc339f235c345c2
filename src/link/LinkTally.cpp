/*
 * Tick conversions and the figures' shared steps: percentile ranks, the open gap, and the span's
 * length and rate.
 */
#include "link/LinkTally.h"

namespace LinkTally {

namespace {

constexpr double TicksPerMs = 10;
constexpr double TicksPerSecond = 10000;

} // namespace

double Ms(Tick ticks)
{
    return static_cast<double>(ticks) / TicksPerMs;
}

std::uint64_t NearestRank(std::uint64_t count, std::uint64_t percent)
{
    // Rounds up: 8 intervals give rank 4 for 50 % and rank 8 for 99 %, and a single interval gives
    // rank 1.
    return std::max<std::uint64_t>(1, (count * percent + 99) / 100);
}

// `gaps` is a copy, so the open gap never enters the caller's tally.
void SetGaps(LinkFigures& figures, GapTally gaps, std::optional<Tick> openGap)
{
    figures.Dropouts = gaps.Dropouts;
    if (!openGap)
        return;
    gaps.Add(*openGap);
    figures.Dropouts = gaps.Dropouts;
    figures.LongestGapMs = Ms(gaps.Longest);
}

LinkFigures OverSpan(LinkFigures figures, Tick span)
{
    // With no span only the counts survive, and every figure of time is dropped.
    if (span == 0)
        return {.Frames = figures.Frames,
                .StrayBytes = figures.StrayBytes,
                .Glitches = figures.Glitches,
                .AbsentFrames = figures.AbsentFrames,
                .DamagedFrames = figures.DamagedFrames};
    figures.Seconds = static_cast<double>(span) / TicksPerSecond;
    figures.FramesPerSecond = static_cast<double>(figures.Frames) / figures.Seconds;
    return figures;
}

} // namespace LinkTally
