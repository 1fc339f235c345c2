#pragma once

#include "link/LinkStats.h"

#include <algorithm>
#include <cstdint>
#include <optional>

// The arithmetic both kinds of link figures use. Arrival times are kept in 0.1 ms ticks since
// the link started: the figures' precision, and what bounds memory under a flood.
namespace LinkTally {

using Tick = std::int64_t;
inline constexpr std::chrono::microseconds TickLength{100};
inline constexpr Tick DropoutTicks = LinkStats::DropoutGap / TickLength;

// When the link started and the latest arrival since, which later times never go back past.
class Timeline
{
public:
    void Start(LinkStats::TimePoint t)
    {
        m_started = true;
        m_start = t;
        m_latest = 0;
    }
    bool Started() const { return m_started; }
    // The arrival's tick: an arrival before Start starts the link at its time; one earlier than
    // the latest counts as arriving with it.
    Tick Arrive(LinkStats::TimePoint t)
    {
        if (!m_started)
            Start(t);
        m_latest = std::max(m_latest, ToTick(t));
        return m_latest;
    }
    // `now` as a tick, never before the latest arrival.
    Tick Now(LinkStats::TimePoint now) const { return std::max(ToTick(now), m_latest); }

private:
    Tick ToTick(LinkStats::TimePoint t) const
    {
        return t <= m_start ? 0 : (t - m_start) / TickLength;
    }

    bool m_started = false;
    LinkStats::TimePoint m_start{};
    Tick m_latest = 0;
};

// Gaps between frames: how many were dropouts, and the longest.
struct GapTally
{
    std::uint64_t Dropouts = 0;
    Tick Longest = 0;

    void Add(Tick gap)
    {
        Dropouts += gap > DropoutTicks ? 1 : 0;
        Longest = std::max(gap, Longest);
    }
};

double Ms(Tick ticks);

// Nearest rank: the smallest rank with at least `percent` % of `count` values at or below it.
std::uint64_t NearestRank(std::uint64_t count, std::uint64_t percent);

// The interval median and 99th percentile of `count` intervals, `valueAt(rank)` giving the
// interval of a rank from 1 up in rising order.
template <typename ValueAtRank>
void SetIntervals(LinkFigures& figures, std::uint64_t count, ValueAtRank valueAt)
{
    if (count == 0)
        return;
    figures.IntervalMedianMs = Ms(valueAt(NearestRank(count, 50)));
    figures.IntervalP99Ms = Ms(valueAt(NearestRank(count, 99)));
}

// The gaps' figures, with the one still open at `now` after the last frame; none before the
// first frame.
void SetGaps(LinkFigures& figures, GapTally gaps, std::optional<Tick> openGap);

// The figures over a span of `span` ticks: its length and rate; without length, counts alone.
LinkFigures OverSpan(LinkFigures figures, Tick span);

} // namespace LinkTally
