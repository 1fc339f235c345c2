#pragma once

#include "link/ChannelStats.h"
#include "link/ChannelView.h"
#include "link/LinkBytes.h"
#include "link/LinkCheck.h"
#include "link/LinkDecoder.h"
#include "link/LinkTrace.h"
#include "link/LinkWindowStats.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>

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

    // The link's figures start afresh (the port has just opened); over the last 10 s from then,
    // or, while the Link monitor gathers, over a longer span it shows (30 or 60 s) from its
    // opening at the earliest. The first frame after the port opened is the run's, at any span.
    void StartLink(LinkStats::TimePoint now);
    LinkFigures Link(LinkStats::TimePoint now, std::chrono::seconds span = LinkWindow);
    static constexpr std::chrono::seconds LinkWindow{10};
    static constexpr std::array<std::chrono::seconds, 2> LongerWindows{std::chrono::seconds(30),
                                                                       std::chrono::seconds(60)};

    // The device went away, and the port opened (after a loss, the device is back): the Link
    // monitor's events, and the time a running test names and leaves out.
    void DeviceLost(LinkStats::TimePoint t, std::string device);
    void PortOpened(LinkStats::TimePoint t, std::string device);

    // The Link monitor opened or closed: its frames, bytes and longer figures are kept only
    // while it is open, so that a flood with it closed costs the window nothing more.
    void StartGathering(LinkStats::TimePoint now);
    void StopGathering();

    ChannelStats& Stats() { return m_stats; }
    // The Link monitor's record; frames reach it only while it gathers.
    LinkTrace& Trace() { return m_trace; }
    // The link test; frames reach it only while it runs.
    LinkCheck& Check() { return m_check; }
    // Ends the link test at `now` with the stray bytes counted until then.
    LinkCheckResult FinishCheck(LinkStats::TimePoint now);
    // The Link monitor's record of bytes, and the bytes given to the decoder so far, by which
    // its frames' offsets count: a read of the port starts at the byte after them.
    LinkBytes& Bytes() { return m_bytes; }
    std::uint64_t BytesDecoded() const { return m_bytesDecoded; }

    // Where the stick dots' rectangles stand at stick value 0; each travels 800 twips.
    static constexpr float Ball1LeftBase = 3275;
    static constexpr float Ball2LeftBase = 1715;
    static constexpr float BallTopBase = 3700;
    static constexpr float BallTravel = 800;

private:
    // Stray bytes just counted go to the trace, the monitor's longer figures and the test; so do
    // the bytes of frames the incidents found damaged, but to the test, which finds its own.
    void NoteStray(LinkStats::TimePoint now, std::uint64_t stray,
                   std::span<const ChannelIncident> incidents = {});

    ClockFunction m_now;
    LinkDecoder<LinkWindowStats> m_link{LinkWindow};
    ChannelStats m_stats;
    // The same figures over the Link monitor's longer spans, LongerWindows.
    std::array<LinkWindowStats, 2> m_longer{LinkWindowStats(LongerWindows[0]),
                                            LinkWindowStats(LongerWindows[1])};
    LinkTrace m_trace;
    LinkCheck m_check;
    LinkBytes m_bytes;
    std::uint64_t m_bytesDecoded = 0;
    std::uint64_t m_realignments = 0;
    int m_lastPresent = -1; // the last frame's channels; none before a frame
    std::optional<LinkStats::TimePoint> m_lastFrameAt;
    // Stray bytes counted by a look at the figures between frames, for the next frame to date.
    std::uint64_t m_strayWaiting = 0;
};
