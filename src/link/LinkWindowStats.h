#pragma once

#include "link/GlitchWatch.h"
#include "link/LinkTally.h"

#include <array>
#include <deque>
#include <optional>

// The link's figures over the last seconds, as the status line's tooltip shows them: what
// arrived within the window is kept, what falls out of it is forgotten.
class LinkWindowStats
{
public:
    explicit LinkWindowStats(LinkStats::Clock::duration window);

    // Starts afresh: the port opened. Clears everything.
    void Start(LinkStats::TimePoint t);
    bool Started() const { return m_timeline.Started(); }
    // `count` frames arrived at t. An arrival before Start starts at its time; an arrival earlier
    // than one already added counts as arriving with it.
    void AddFrames(LinkStats::TimePoint t, std::uint64_t count = 1);
    void AddStray(LinkStats::TimePoint t, std::uint64_t count);
    // A glitch or an absence told at t.
    void AddIncident(LinkStats::TimePoint t, const ChannelIncident& incident);
    // Over the window before `now`, or since Start when that is nearer.
    LinkFigures Figures(LinkStats::TimePoint now) const;

private:
    using Tick = LinkTally::Tick;

    // Everything that arrived in one tick.
    struct Entry
    {
        Tick At;
        std::uint64_t Count;
    };

    void Append(std::deque<Entry>& entries, LinkStats::TimePoint t, std::uint64_t count);
    void Prune(Tick latest);

    Tick m_window;
    LinkTally::Timeline m_timeline;
    // The entries in the window, ticks rising, plus the last frame entry before it, where the
    // window's first interval starts.
    std::deque<Entry> m_frameEntries;
    std::optional<Tick> m_firstFrame; // since Start
    std::deque<Entry> m_strayEntries;
    // Glitches and absent frames by channel, and damaged frames, those of one tick in one entry.
    struct IncidentEntry
    {
        Tick At;
        std::array<std::uint64_t, 8> Glitches;
        std::array<std::uint64_t, 8> AbsentFrames;
        std::uint64_t Damaged;
    };
    std::deque<IncidentEntry> m_incidents;
};
