#pragma once

#include "link/GlitchWatch.h"
#include "link/LinkTally.h"

#include <map>
#include <optional>

// The link's figures over a whole run, as verbanel-log gives them: running totals and a count of
// each interval length, so that memory stays small however long the run.
class LinkRunStats
{
public:
    // Starts afresh: the first byte of an input came, or the port opened. Clears everything.
    void Start(LinkStats::TimePoint t);
    bool Started() const { return m_timeline.Started(); }
    // `count` frames arrived at t. An arrival before Start starts at its time; an arrival earlier
    // than one already added counts as arriving with it.
    void AddFrames(LinkStats::TimePoint t, std::uint64_t count = 1);
    void AddStray(LinkStats::TimePoint t, std::uint64_t count);
    // A glitch or an absence told at t.
    void AddIncident(LinkStats::TimePoint t, const ChannelIncident& incident);
    // The device went away at t, and came back: the time between, from the last frame before it,
    // is no part of the figures, and the gap across it no dropout.
    void Pause(LinkStats::TimePoint t);
    void Resume(LinkStats::TimePoint t);
    // The stray bytes so far were counted under a reading found wrong: they were frames.
    void ForgetStray() { m_strays = 0; }
    // Everything since Start, up to `now`.
    LinkFigures Figures(LinkStats::TimePoint now) const;

private:
    using Tick = LinkTally::Tick;

    LinkTally::Timeline m_timeline;
    std::uint64_t m_frames = 0;
    std::uint64_t m_strays = 0;
    std::array<std::uint64_t, 8> m_glitches{};
    std::array<std::uint64_t, 8> m_absentFrames{};
    std::uint64_t m_damagedFrames = 0;
    std::optional<Tick> m_firstFrame;
    std::optional<Tick> m_lastFrame;
    // The intervals: 0 ms apart (frames read together), and each longer length -> how many.
    std::uint64_t m_zeroIntervals = 0;
    std::map<Tick, std::uint64_t> m_intervals;
    // The gaps between frames; the open one at `now` is added by Figures.
    LinkTally::GapTally m_closedGaps;
    // Time the device was away, and since when it is away now.
    Tick m_pausedTicks = 0;
    std::optional<Tick> m_pausedSince;
};
