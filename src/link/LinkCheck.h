#pragma once

#include "link/GlitchWatch.h"
#include "link/LinkCheckResult.h"
#include "link/LinkCheckTrace.h"
#include "link/LinkRunStats.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A channel as a running test has seen it so far: the live checklist.
struct ChannelProgress
{
    bool Sent = false;
    std::optional<int> Lowest;
    std::optional<int> Highest;
    bool Moved = false;
    // In the rest span of a timed test, the highest minus the lowest value so far.
    std::optional<int> RestJitter;
    bool AtRest = false;
};

// A running test so far.
struct LinkCheckProgress
{
    double ElapsedSeconds = 0;
    std::optional<double> LeftSeconds; // a timed test's
    bool Resting = false;              // in a timed test's last RestSpan
    std::uint64_t Frames = 0;
    int Range = 254; // of the frames' widest format: the channel values run from 0 to it
    std::array<ChannelProgress, 8> Channels{};
};

// The link test: the checks that judge a link, run over frames as they are decoded (the Test
// link window's, fed from the receive path, or verbanel-log --test's, over a port or a whole
// input) and said at the end as a LinkCheckResult. Each frame is taken in once the frames after it
// have told whether it was a glitch or damaged.
class LinkCheck
{
public:
    using TimePoint = LinkStats::TimePoint;
    using Duration = LinkStats::Clock::duration;

    // The end of a test, when the sticks are let go: their rest position and jitter.
    static constexpr std::chrono::seconds RestSpan{10};
    // The frames kept for the rest span: 10 s at the fastest a 19200-baud line carries frames,
    // and the newest of a faster flood.
    static constexpr std::size_t MaxRestFrames = 2200;
    // Of the format's range: a channel moved when its travel is more; it is at rest while its
    // values stay within RestShare.
    static constexpr double MovedShare = 0.10;
    static constexpr double RestShare = 0.03;

    // How a test's frames are timed: as they arrived, or counted at the interface's period by the
    // caller, for an input that came all at once.
    enum class Timing
    {
        Arrival,
        Counted,
    };

    // Starts afresh at `start`; with a length, the test ends then and takes no frame after it.
    void Start(TimePoint start, std::optional<Duration> length = std::nullopt,
               Timing timing = Timing::Arrival);
    // Ends it keeping nothing.
    void Cancel();
    bool Running() const { return m_running; }
    // A timed test's end.
    std::optional<TimePoint> End() const { return m_end; }

    // A decoded frame at t (Mode 2 applied), whose sync byte was at `offset` in the stream.
    void AddFrame(TimePoint t, const ChannelFrame& frame, std::uint64_t offset);
    void AddStray(TimePoint t, std::uint64_t count);
    // The device went away at t, and came back: the test judges the link on the time it was
    // there, and names the time it was not.
    void AddDeviceLost(TimePoint t);
    void AddDeviceBack(TimePoint t);
    // At t the decoder found it had read the stream one byte off and took the right reading: the
    // frames so far are no channel's, and are left out of the channels' figures.
    void Realigned(TimePoint t);

    LinkCheckProgress Progress(TimePoint now) const;
    // Ends the test at `end`, a timed test at its end at the latest, and judges it.
    LinkCheckResult Finish(TimePoint end);

private:
    struct Held
    {
        TimePoint At;
        ChannelFrame Frame;
        std::uint64_t Offset = 0;
        std::uint8_t Glitches = 0; // by channel, channel 1 the lowest bit
        bool Damaged = false;
    };
    // A frame of the rest span.
    struct Recent
    {
        TimePoint At;
        ChannelFrame Frame;
        std::uint8_t Glitches = 0;
    };
    struct Tally
    {
        std::uint64_t Frames = 0;
        int Range = 0;
        std::optional<int> Lowest;
        std::optional<int> Highest;
    };
    struct Away
    {
        TimePoint From;
        std::optional<TimePoint> To;
    };

    void Mark(const ChannelIncident& incident);
    void Take(const Held& held);
    void Note(TimePoint t, std::string what);
    TimePoint RestFrom(TimePoint end) const;
    void FillChannels(LinkCheckResult& result, TimePoint end) const;

    bool m_running = false;
    TimePoint m_start{};
    std::optional<TimePoint> m_end;
    Timing m_timing = Timing::Arrival;
    LinkRunStats m_link;
    GlitchWatch m_watch;
    LinkCheckTrace m_trace;
    // The frames whose incidents may still be told, oldest first.
    std::deque<Held> m_held;
    std::optional<TimePoint> m_lastFrame;
    std::array<Tally, 8> m_tallies{};
    std::deque<Recent> m_recent;
    FrameFormat m_format = FrameFormat::Sync255;
    std::array<bool, 2> m_formats{};
    // Whether the absent channels' markers were all 240..254, and any seen.
    bool m_markersBelow255 = true;
    bool m_markersSeen = false;
    int m_range = 0; // the widest format's so far
    int m_channelsSent = 0;
    std::optional<TimePoint> m_lostAt;
    std::vector<Away> m_away;
    std::vector<std::pair<TimePoint, std::string>> m_events;
    std::uint64_t m_moreEvents = 0;
};
