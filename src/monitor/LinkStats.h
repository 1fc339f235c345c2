#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

// The link's health over a span: rate, frame-to-frame intervals, dropouts and stray bytes.
struct LinkFigures
{
    std::uint64_t Frames = 0;                 // frames in the span
    double Seconds = 0;                       // the span the figures cover
    std::optional<double> FramesPerSecond{};  // none when Seconds is 0
    std::optional<double> IntervalMedianMs{}; // frame-to-frame; none without an interval or Seconds
    std::optional<double> IntervalP99Ms{};
    std::uint64_t Dropouts = 0;           // gaps over DropoutGap
    std::optional<double> LongestGapMs{}; // none when Seconds is 0
    std::uint64_t StrayBytes = 0;         // received bytes that belonged to no decoded frame
};

// Link figures for telling a cable or interference fault from a transmitter fault.
class LinkStats
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    static constexpr std::chrono::milliseconds DropoutGap{250};

    // With a window, figures cover the last `window` before `now`; without one, everything since
    // Start.
    explicit LinkStats(std::optional<Clock::duration> window);

    // Starts afresh: the port opened, or the first byte of an input came. Clears everything.
    void Start(TimePoint t);
    bool Started() const { return m_started; }
    // `count` frames arrived at t. An arrival before Start starts at its time; an arrival earlier
    // than one already added counts as arriving with it.
    void AddFrames(TimePoint t, std::uint64_t count = 1);
    void AddStray(TimePoint t, std::uint64_t count);
    LinkFigures Figures(TimePoint now) const;

private:
    // Arrival times in 0.1 ms steps since Start: the figures' precision, and what bounds memory.
    using Tick = std::int64_t;
    static constexpr std::chrono::microseconds TickLength{100};
    static constexpr Tick DropoutTicks = DropoutGap / TickLength;

    // Everything that arrived in one tick.
    struct Entry
    {
        Tick At;
        std::uint64_t Count;
    };

    struct GapTally
    {
        std::uint64_t Dropouts = 0;
        Tick Longest = 0;

        void Add(Tick gap)
        {
            Dropouts += gap > DropoutTicks ? 1 : 0;
            Longest = gap > Longest ? gap : Longest;
        }
    };

    static void Append(std::deque<Entry>& entries, Tick tick, std::uint64_t count);
    std::optional<Tick> Arrive(std::deque<Entry>& windowEntries, TimePoint t, std::uint64_t count);
    Tick ToTick(TimePoint t) const;
    void Prune(Tick latest);
    void WindowFigures(Tick after, Tick now, LinkFigures& figures) const;
    void RunFigures(Tick now, LinkFigures& figures) const;

    std::optional<Tick> m_window;
    bool m_started = false;
    TimePoint m_start;
    // The latest arrival: times never go back past it.
    Tick m_latest = 0;

    // With a window: the entries in it, ticks rising, plus the last frame entry before it, where
    // the window's first interval starts.
    std::deque<Entry> m_frameEntries;
    std::deque<Entry> m_strayEntries;

    // Without a window: running totals, and the intervals as interval length -> how many.
    std::uint64_t m_frames = 0;
    std::uint64_t m_strays = 0;
    std::optional<Tick> m_lastFrame;
    std::uint64_t m_zeroIntervals = 0;
    std::map<Tick, std::uint64_t> m_intervals;
    // The gaps that ended at a frame; the open one at `now` is added by Figures.
    GapTally m_closedGaps;
};
