/*
 * Works out the link's figures over a sliding window, or over the whole run when the constructor
 * gets no window. Every arrival passes through Arrive. It starts the run on the first arrival,
 * turns the time into a tick after Start and keeps the latest tick from going back. With a window
 * it stores per-tick entries that WindowFigures scans when asked. Without one it feeds running
 * totals, an interval histogram and a gap tally, which RunFigures reads. Figures then turns the
 * span into seconds and a rate.
 */
#include "LinkStats.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// A tick is a tenth of a millisecond: 10 per ms, 10000 per second.
constexpr double TicksPerMs = 10;
constexpr double TicksPerSecond = 10000;

double Ms(std::int64_t ticks)
{
    return static_cast<double>(ticks) / TicksPerMs;
}

// Nearest rank: the smallest rank with at least `percent` % of `count` values at or below it.
std::uint64_t NearestRank(std::uint64_t count, std::uint64_t percent)
{
    // Adding 99 before dividing rounds up. With 4 intervals, 50 % gives rank 2, and 99 % gives
    // rank 4, since 495 / 100 is 4.
    return std::max<std::uint64_t>(1, (count * percent + 99) / 100);
}

template <typename ValueAtRank>
void SetIntervals(LinkFigures& figures, std::uint64_t count, ValueAtRank valueAt)
{
    // Without an interval, both figures stay unset.
    if (count == 0)
        return;
    figures.IntervalMedianMs = Ms(valueAt(NearestRank(count, 50)));
    figures.IntervalP99Ms = Ms(valueAt(NearestRank(count, 99)));
}

} // namespace

LinkStats::LinkStats(std::optional<Clock::duration> window)
{
    // Without a window, the figures run over the whole time since Start.
    if (window)
        m_window = std::max<Tick>(0, *window / TickLength);
}

void LinkStats::Start(TimePoint t)
{
    m_started = true;
    m_start = t;
    m_latest = 0;
    m_frameEntries.clear();
    m_strayEntries.clear();
    m_frames = 0;
    m_strays = 0;
    m_lastFrame.reset();
    m_zeroIntervals = 0;
    m_intervals.clear();
    m_closedGaps = {};
}

void LinkStats::AddFrames(TimePoint t, std::uint64_t count)
{
    const std::optional<Tick> tick = Arrive(m_frameEntries, t, count);
    if (!tick)
        return;

    m_frames += count;
    // Arrive returns a tick only for a nonzero count, so count - 1 cannot wrap. Frames arriving
    // together are count - 1 zero intervals apart.
    m_zeroIntervals += count - 1;
    // The first frame's gap runs from Start, tick 0, and goes into the gap tally. It is no
    // interval, as no frame came before it.
    const Tick gap = *tick - m_lastFrame.value_or(0);
    if (m_lastFrame) {
        if (gap == 0)
            ++m_zeroIntervals;
        else
            ++m_intervals[gap];
    }
    m_closedGaps.Add(gap);
    m_lastFrame = tick;
}

void LinkStats::AddStray(TimePoint t, std::uint64_t count)
{
    if (Arrive(m_strayEntries, t, count))
        m_strays += count;
}

LinkFigures LinkStats::Figures(TimePoint now) const
{
    if (!m_started)
        return {};
    // A now earlier than the latest arrival is taken as that arrival, so the span never goes
    // negative.
    const Tick nowTick = std::max(ToTick(now), m_latest);
    const Tick spanStart = m_window ? std::max<Tick>(0, nowTick - *m_window) : 0;

    LinkFigures figures;
    if (m_window)
        // A frame exactly at Start counts while the span reaches back to Start.
        WindowFigures(spanStart == 0 ? -1 : spanStart, nowTick, figures);
    else
        RunFigures(nowTick, figures);

    const Tick span = nowTick - spanStart;
    // A zero span has no seconds to divide by, so only the counts come back.
    if (span == 0)
        return {.Frames = figures.Frames, .StrayBytes = figures.StrayBytes};
    figures.Seconds = static_cast<double>(span) / TicksPerSecond;
    // For example, 20000 ticks are 2 s, and 400 frames give 200 per second.
    figures.FramesPerSecond = static_cast<double>(figures.Frames) / figures.Seconds;
    return figures;
}

// Arrivals of one tick share an entry: what bounds the memory under a flood.
void LinkStats::Append(std::deque<Entry>& entries, Tick tick, std::uint64_t count)
{
    if (!entries.empty() && entries.back().At == tick)
        entries.back().Count += count;
    else
        entries.push_back({tick, count});
}

// What every arrival goes through: an empty one counts for nothing, and with a window it joins
// the window's entries and is done. Without a window: its tick, for the running totals.
std::optional<LinkStats::Tick> LinkStats::Arrive(std::deque<Entry>& windowEntries, TimePoint t,
                                                 std::uint64_t count)
{
    if (count == 0)
        return std::nullopt;
    if (!m_started)
        Start(t);
    // Ticks never go back: an earlier arrival is filed at the latest tick, which keeps the entries
    // rising for the binary searches.
    m_latest = std::max(m_latest, ToTick(t));
    if (!m_window)
        return m_latest;
    Prune(m_latest);
    Append(windowEntries, m_latest, count);
    // A windowed arrival ends here, so AddFrames and AddStray add nothing to the running totals.
    return std::nullopt;
}

LinkStats::Tick LinkStats::ToTick(TimePoint t) const
{
    // Times at or before Start are tick 0.
    return t <= m_start ? 0 : (t - m_start) / TickLength;
}

void LinkStats::Prune(Tick latest)
{
    // Reached only from Arrive when there is a window.
    const Tick spanStart = latest - *m_window;
    if (spanStart <= 0)
        return;
    // One frame entry at or before the span's start stays, because the span's first interval
    // begins there.
    while (m_frameEntries.size() > 1 && m_frameEntries[1].At <= spanStart)
        m_frameEntries.pop_front();
    while (!m_strayEntries.empty() && m_strayEntries.front().At <= spanStart)
        m_strayEntries.pop_front();
}

// `after`: arrivals count when later than it.
void LinkStats::WindowFigures(Tick after, Tick now, LinkFigures& figures) const
{
    const auto beforeSpan = [after](const Entry& entry) { return entry.At <= after; };
    const auto firstStray =
        std::partition_point(m_strayEntries.begin(), m_strayEntries.end(), beforeSpan);
    for (auto it = firstStray; it != m_strayEntries.end(); ++it)
        figures.StrayBytes += it->Count;

    const auto first =
        std::partition_point(m_frameEntries.begin(), m_frameEntries.end(), beforeSpan);
    bool hasPrevious = first != m_frameEntries.begin();
    Tick previous = hasPrevious ? std::prev(first)->At : 0;
    std::uint64_t zeroIntervals = 0;
    std::vector<Tick> positiveIntervals;
    positiveIntervals.reserve(static_cast<std::size_t>(m_frameEntries.end() - first));
    GapTally gaps;
    for (auto it = first; it != m_frameEntries.end(); ++it) {
        figures.Frames += it->Count;
        zeroIntervals += it->Count - 1;
        if (hasPrevious)
            positiveIntervals.push_back(it->At - previous);
        // Without a previous frame, the gap runs from Start.
        gaps.Add(it->At - previous);
        previous = it->At;
        hasPrevious = true;
    }
    // The gap still open at now counts too. With no frame at all, it runs from Start to now.
    gaps.Add(now - previous);
    figures.Dropouts = gaps.Dropouts;
    figures.LongestGapMs = Ms(gaps.Longest);

    SetIntervals(figures, zeroIntervals + positiveIntervals.size(), [&](std::uint64_t rank) {
        if (rank <= zeroIntervals)
            return Tick{0};
        const auto nth =
            positiveIntervals.begin() + static_cast<std::ptrdiff_t>(rank - zeroIntervals - 1);
        std::nth_element(positiveIntervals.begin(), nth, positiveIntervals.end());
        return *nth;
    });
}

void LinkStats::RunFigures(Tick now, LinkFigures& figures) const
{
    figures.Frames = m_frames;
    figures.StrayBytes = m_strays;

    // A copy, so the open gap to now is tallied without touching the closed ones.
    GapTally gaps = m_closedGaps;
    gaps.Add(now - m_lastFrame.value_or(0));
    figures.Dropouts = gaps.Dropouts;
    figures.LongestGapMs = Ms(gaps.Longest);

    std::uint64_t count = m_zeroIntervals;
    for (const auto& [interval, n] : m_intervals)
        count += n;
    // Ranks walk the zero intervals, then the histogram's counts in its iteration order, which
    // must rise by interval. With 1 zero and {20: 2, 30: 1}, rank 3 lands on 20.
    SetIntervals(figures, count, [this](std::uint64_t rank) {
        std::uint64_t seen = m_zeroIntervals;
        if (rank <= seen)
            return Tick{0};
        for (const auto& [interval, n] : m_intervals) {
            seen += n;
            if (rank <= seen)
                return interval;
        }
        return m_intervals.rbegin()->first;
    });
}
