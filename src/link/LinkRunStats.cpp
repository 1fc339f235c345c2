/*
 * Keeps a run's link figures as totals on a tick timeline. Frames, stray bytes and incidents
 * advance the timeline, and Pause and Resume cut out the time the device was away. Figures turns
 * the totals into rates, gaps and interval percentiles without keeping a list of arrivals.
 */
#include "link/LinkRunStats.h"

using namespace LinkTally;

void LinkRunStats::Start(LinkStats::TimePoint t)
{
    *this = LinkRunStats();
    m_timeline.Start(t);
}

void LinkRunStats::AddFrames(LinkStats::TimePoint t, std::uint64_t count)
{
    if (count == 0)
        return;
    const Tick tick = m_timeline.Arrive(t);
    m_frames += count;
    // Frames added together are 0 ms apart: AddFrames(t, 3) adds two zero intervals among them,
    // and a third if they fall on the same tick as the frame before.
    m_zeroIntervals += count - 1;
    if (m_lastFrame) {
        const Tick gap = tick - *m_lastFrame;
        if (gap == 0)
            ++m_zeroIntervals;
        else
            ++m_intervals[gap];
        m_closedGaps.Add(gap);
    } else {
        m_firstFrame = tick;
    }
    m_lastFrame = tick;
}

void LinkRunStats::AddStray(LinkStats::TimePoint t, std::uint64_t count)
{
    if (count == 0)
        return;
    m_timeline.Arrive(t);
    m_strays += count;
}

void LinkRunStats::AddIncident(LinkStats::TimePoint t, const ChannelIncident& incident)
{
    m_timeline.Arrive(t);
    if (incident.What == ChannelIncident::Kind::Damaged) {
        m_damagedFrames += incident.Frames;
        return;
    }
    // Channel is taken as 1 to 8. A glitch counts once whatever its frames; an absence counts its
    // frames.
    const auto k = static_cast<std::size_t>(incident.Channel - 1);
    if (incident.What == ChannelIncident::Kind::Glitch)
        ++m_glitches[k];
    else
        m_absentFrames[k] += incident.Frames;
}

void LinkRunStats::Pause(LinkStats::TimePoint t)
{
    if (m_pausedSince)
        return;
    const Tick tick = m_timeline.Arrive(t);
    // The pause is dated from the last frame, not from t, so the silence before the device went
    // away is cut out as well.
    m_pausedSince = m_lastFrame.value_or(tick);
    // The next frame's gap starts at it, not at the last frame before.
    m_lastFrame.reset();
}

void LinkRunStats::Resume(LinkStats::TimePoint t)
{
    if (!m_pausedSince)
        return;
    m_pausedTicks += m_timeline.Arrive(t) - *m_pausedSince;
    m_pausedSince.reset();
}

LinkFigures LinkRunStats::Figures(LinkStats::TimePoint now) const
{
    if (!m_timeline.Started())
        return {};
    // While away, the figures end where the device went; the time it was away is no part of them.
    const Tick nowTick = m_pausedSince ? *m_pausedSince : m_timeline.Now(now);
    LinkFigures figures;
    figures.Frames = m_frames;
    figures.StrayBytes = m_strays;
    figures.Glitches = m_glitches;
    figures.AbsentFrames = m_absentFrames;
    figures.DamagedFrames = m_damagedFrames;
    SetGaps(figures, m_closedGaps,
            m_lastFrame ? std::optional<Tick>(nowTick - *m_lastFrame) : std::nullopt);
    if (m_firstFrame)
        figures.FirstFrameAfterMs = Ms(*m_firstFrame);

    std::uint64_t count = m_zeroIntervals;
    for (const auto& [interval, n] : m_intervals)
        count += n;
    // Walks the counts in rising length. With 2 zero intervals, 5 of 225 ticks and 1 of 300 there
    // are 8 intervals: the median's rank 4 gives 22.5 ms and the 99th percentile's rank 8 gives
    // 30.0 ms.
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
    return OverSpan(figures, nowTick - m_pausedTicks);
}
