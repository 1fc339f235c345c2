#pragma once

#include "link/ChannelStats.h"
#include "link/ChannelView.h"
#include "link/LinkCheck.h"
#include "link/LinkDecoder.h"
#include "link/LinkTrace.h"
#include "link/LinkWindowStats.h"

#include <functional>

// The data path from a received byte to the window: decoding, calibration, display, watchdog.
// One for the whole run; it owns the byte window, the calibration extremes and the link's
// figures.
class ChannelMonitor
{
public:
    // Where frames' arrival times come from: read once per frame, never per byte.
    using ClockFunction = std::function<LinkStats::TimePoint()>;
    explicit ChannelMonitor(ClockFunction now);

    // The receive handler's steps once a byte value has been read: a byte in the no-signal state
    // starts a fresh calibration; a decoded frame widens the extremes and is shown.
    void OnByte(int value, ChannelView& view);

    void ResetCalibration();
    void ShowFrame(const ChannelFrame& frame, ChannelView& view);
    void RestartWatchdog(ChannelView& view);
    // The signal lost: 250 ms without a frame (the watchdog Timer1's tick).
    void SignalLost(ChannelView& view);

    // The link's figures start afresh (the port has just opened); over the last 10 s from then.
    void StartLink(LinkStats::TimePoint now);
    LinkFigures Link(LinkStats::TimePoint now);
    static constexpr std::chrono::seconds LinkWindow{10};

    ChannelStats& Stats() { return m_stats; }
    // The Link monitor's record; frames reach it only while it gathers.
    LinkTrace& Trace() { return m_trace; }
    // The link test; frames reach it only while it runs.
    LinkCheck& Check() { return m_check; }
    // Ends the link test at `now` with the stray bytes counted until then.
    LinkCheckResult FinishCheck(LinkStats::TimePoint now);

    // Where the stick dots' rectangles stand at stick value 0; each travels 800 twips.
    static constexpr float Ball1LeftBase = 3275;
    static constexpr float Ball2LeftBase = 1715;
    static constexpr float BallTopBase = 3700;
    static constexpr float BallTravel = 800;

private:
    // Stray bytes just counted go to the trace and the test.
    void NoteStray(LinkStats::TimePoint now, std::uint64_t stray);

    ClockFunction m_now;
    LinkDecoder<LinkWindowStats> m_link{LinkWindow};
    ChannelStats m_stats;
    LinkTrace m_trace;
    LinkCheck m_check;
};
