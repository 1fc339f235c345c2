/*
 * Keeps the link's arrivals for a sliding window and sums them when asked. Frames, stray bytes and
 * channel incidents each go through the shared timeline, which turns a time into a tick, and each
 * is kept as one entry per tick, ticks rising. Every arrival first prunes what has left the
 * window. Figures finds the window's first entry by binary search, so each deque must stay sorted
 * by tick. Start clears all three lists and restarts the timeline.
 */
#include "link/LinkWindowStats.h"

#include <algorithm>
#include <iterator>
#include <vector>

using namespace LinkTally;

// A negative window becomes 0 ticks, and one shorter than a tick is 0 through the integer
// division.
LinkWindowStats::LinkWindowStats(LinkStats::Clock::duration window)
    : m_window(std::max<Tick>(0, window / TickLength))
{
}

void LinkWindowStats::Start(LinkStats::TimePoint t)
{
    m_timeline.Start(t);
    m_frameEntries.clear();
    m_strayEntries.clear();
    m_incidents.clear();
    m_firstFrame.reset();
}

void LinkWindowStats::AddFrames(LinkStats::TimePoint t, std::uint64_t count)
{
    Append(m_frameEntries, t, count);
    // Set once per Start, from the first arrival that appends anything. A zero count appends
    // nothing and leaves it unset.
    if (!m_firstFrame && !m_frameEntries.empty())
        m_firstFrame = m_frameEntries.front().At;
}

void LinkWindowStats::AddStray(LinkStats::TimePoint t, std::uint64_t count)
{
    Append(m_strayEntries, t, count);
}

void LinkWindowStats::AddIncident(LinkStats::TimePoint t, const ChannelIncident& incident)
{
    const Tick tick = m_timeline.Arrive(t);
    Prune(tick);
    // Incidents told in the same tick share the last entry. A new tick opens an entry with every
    // count at zero.
    if (m_incidents.empty() || m_incidents.back().At != tick)
        m_incidents.push_back({tick, {}, {}, 0});
    if (incident.What == ChannelIncident::Kind::Damaged) {
        // Damaged frames belong to no channel, so they are counted before the channel index is
        // read.
        m_incidents.back().Damaged += incident.Frames;
        return;
    }
    // Channel counts from 1, so channel 1 is index 0 of the eight.
    const auto k = static_cast<std::size_t>(incident.Channel - 1);
    // A glitch counts once, whatever its frame count. An absence adds the frames it lasted.
    if (incident.What == ChannelIncident::Kind::Glitch)
        ++m_incidents.back().Glitches[k];
    else
        m_incidents.back().AbsentFrames[k] += incident.Frames;
}

// Arrivals of one tick share an entry: what bounds the memory under a flood.
void LinkWindowStats::Append(std::deque<Entry>& entries, LinkStats::TimePoint t,
                             std::uint64_t count)
{
    // A zero count returns before the timeline is touched.
    if (count == 0)
        return;
    const Tick tick = m_timeline.Arrive(t);
    Prune(tick);
    if (!entries.empty() && entries.back().At == tick)
        entries.back().Count += count;
    else
        entries.push_back({tick, count});
}

void LinkWindowStats::Prune(Tick latest)
{
    const Tick spanStart = latest - m_window;
    // While the window still reaches back to Start, nothing is dropped.
    if (spanStart <= 0)
        return;
    // The last frame entry at or before the span's start stays, because the window's first
    // interval begins there. For example, entries at ticks 5, 8 and 14 with spanStart 10 keep 8
    // and 14.
    while (m_frameEntries.size() > 1 && m_frameEntries[1].At <= spanStart)
        m_frameEntries.pop_front();
    while (!m_strayEntries.empty() && m_strayEntries.front().At <= spanStart)
        m_strayEntries.pop_front();
    while (!m_incidents.empty() && m_incidents.front().At <= spanStart)
        m_incidents.pop_front();
}

LinkFigures LinkWindowStats::Figures(LinkStats::TimePoint now) const
{
    if (!m_timeline.Started())
        return {};
    const Tick nowTick = m_timeline.Now(now);
    const Tick spanStart = std::max<Tick>(0, nowTick - m_window);
    // Arrivals count when later than `after`; a frame exactly at Start counts while the span
    // reaches back to Start.
    const Tick after = spanStart == 0 ? -1 : spanStart;
    const auto beforeSpan = [after](const Entry& entry) { return entry.At <= after; };

    LinkFigures figures;
    const auto firstStray =
        std::partition_point(m_strayEntries.begin(), m_strayEntries.end(), beforeSpan);
    for (auto it = firstStray; it != m_strayEntries.end(); ++it)
        figures.StrayBytes += it->Count;
    for (const IncidentEntry& entry : m_incidents) {
        if (entry.At <= after)
            continue;
        figures.DamagedFrames += entry.Damaged;
        for (std::size_t k = 0; k < 8; ++k) {
            figures.Glitches[k] += entry.Glitches[k];
            figures.AbsentFrames[k] += entry.AbsentFrames[k];
        }
    }

    const auto first =
        std::partition_point(m_frameEntries.begin(), m_frameEntries.end(), beforeSpan);
    // The entry kept from before the window, if any, is where the first interval starts.
    bool hasPrevious = first != m_frameEntries.begin();
    Tick previous = hasPrevious ? std::prev(first)->At : 0;
    std::uint64_t zeroIntervals = 0;
    std::vector<Tick> positiveIntervals;
    positiveIntervals.reserve(static_cast<std::size_t>(m_frameEntries.end() - first));
    GapTally gaps;
    for (auto it = first; it != m_frameEntries.end(); ++it) {
        figures.Frames += it->Count;
        // Frames in one tick are zero intervals apart, so an entry of 3 frames adds 2.
        zeroIntervals += it->Count - 1;
        // Without a previous frame this is the first since Start: the wait is no gap.
        if (hasPrevious) {
            // Entries' ticks rise strictly, so every interval here is positive.
            positiveIntervals.push_back(it->At - previous);
            gaps.Add(it->At - previous);
        }
        previous = it->At;
        hasPrevious = true;
    }
    // The gap still open since the last frame goes in only when there was a frame.
    SetGaps(figures, gaps, hasPrevious ? std::optional<Tick>(nowTick - previous) : std::nullopt);
    if (m_firstFrame)
        figures.FirstFrameAfterMs = Ms(*m_firstFrame);

    // Ranks count from 1, zeros first. With 2 zeros and positives {4, 5}, rank 3 gives 4, the
    // smallest positive, which nth_element finds in the local vector.
    SetIntervals(figures, zeroIntervals + positiveIntervals.size(), [&](std::uint64_t rank) {
        if (rank <= zeroIntervals)
            return Tick{0};
        const auto nth =
            positiveIntervals.begin() + static_cast<std::ptrdiff_t>(rank - zeroIntervals - 1);
        std::nth_element(positiveIntervals.begin(), nth, positiveIntervals.end());
        return *nth;
    });
    return OverSpan(figures, nowTick - spanStart);
}
