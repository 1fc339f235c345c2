#pragma once

#include "link/ChannelFrame.h"
#include "link/GlitchWatch.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The Link monitor's record: the last minute of decoded frames with their arrival times, and the
// link's events (dropouts, stray bytes, glitches, channels absent for frames, the device going and
// coming back, recalibration), the newest thousand. Frames, and the glitches and absences read from
// them, are gathered only while the monitor is open; the other events come seldom, a frame's
// arrival costs a comparison, and they are kept always, so that the monitor opened after a fault
// still tells when it happened, and every dropout the link's figures count has its event.
class LinkTrace
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static constexpr std::chrono::seconds Span{60};
    // 60 s at the fastest a 19200-baud line carries frames: nine bytes of ten bits, 213 a second.
    // A faster flood keeps its newest frames only.
    static constexpr std::size_t FrameCapacity = 12800;
    static constexpr std::size_t EventCapacity = 1000;
    // Over this without a frame is a dropout, as the link's figures count it.
    static constexpr std::chrono::milliseconds DropoutGap{250};
    // Stray bytes noted within this of a stray event's first join it: at most one a second.
    static constexpr std::chrono::seconds StrayGathering{1};

    struct Frame
    {
        TimePoint At{};
        std::array<std::uint8_t, 8> Values{};
        std::uint8_t PresentCount = 0;
        // Where its sync byte was in the stream, as the decoder counts bytes.
        std::uint64_t Offset = 0;
    };

    enum class EventKind
    {
        Dropout,
        StrayBytes,
        DeviceLost,
        DeviceBack,
        PortOpened,
        Recalibrated,
        Glitch,       // a channel's value away from its path for Count frames (1 or 2)
        AbsentFrames, // a channel absent for Count frames, then back
    };

    struct Event
    {
        EventKind Kind = EventKind::Recalibrated;
        // A dropout's At is its last frame before the gap, End the frame that ended it; stray
        // bytes run from their first noting to their last; a channel's absence from its first
        // frame without it to the frame that had it again. Otherwise End is At.
        TimePoint At{};
        TimePoint End{};
        // At on the wall clock, milliseconds since 1970, for the clock time a person reads.
        std::int64_t WallMs = 0;
        std::uint64_t Count = 0;  // stray bytes; a glitch's frames; frames a channel was absent
        std::string Device{};     // lost or opened
        int Channel = 0;          // 1 to 8: a glitch's or an absence's
        int Value = 0;            // a glitch's value
        std::uint64_t Offset = 0; // a glitch's first frame's sync byte in the stream
    };

    // The wall clock, milliseconds since 1970, at the steady clock's `steady`: what events' clock
    // times are counted from. Until it is set, they are counted from 0.
    void SetWallClock(TimePoint steady, std::int64_t wallMs);

    // The monitor opened: frames are gathered from now on, afresh.
    void StartGathering();
    // The monitor closed: its frames are let go.
    void StopGathering();
    bool Gathering() const { return m_gathering; }

    // A decoded frame at t (Mode 2 already applied), its sync byte at `offset`. A time before the
    // last frame's counts as the last frame's. Kept only while gathering; a dropout before it is
    // noted always.
    void AddFrame(TimePoint t, const ChannelFrame& frame, std::uint64_t offset = 0);
    // Told of each frame gathered, with its time: so that a view can draw it at once, with the
    // frame's own wake-up, instead of on a clock of its own.
    using FrameListener = std::function<void(TimePoint)>;
    void SetFrameListener(FrameListener listener) { m_frameListener = std::move(listener); }
    // Stray bytes noted at t: they join a stray event begun less than StrayGathering before.
    void AddStray(TimePoint t, std::uint64_t count);
    // A glitch or an absence, at its own times. Nothing while not gathering.
    void AddIncident(const ChannelIncident& incident);
    void AddDeviceLost(TimePoint t, std::string device);
    // The port opened: after a loss the device is back. The wait for its first frame is no
    // dropout.
    void AddPortOpened(TimePoint t, std::string device);
    void AddRecalibration(TimePoint t);
    // Frames older than Span before `now` leave.
    void Prune(TimePoint now);

    // Oldest first.
    std::size_t FrameCount() const { return m_count; }
    const Frame& FrameAt(std::size_t index) const
    {
        return m_frames[(m_first + index) % m_frames.size()];
    }
    // The index of the first frame later than t; FrameCount() when there is none.
    std::size_t FirstFrameAfter(TimePoint t) const;
    // Where the gap since the last frame began, once it is a dropout at `now`.
    std::optional<TimePoint> OpenDropoutSince(TimePoint now) const;

    // Oldest first, ordered by At.
    const std::deque<Event>& Events() const { return m_events; }
    // A time on the wall clock it was given, as events' clock times are.
    std::int64_t WallMsAt(TimePoint t) const;

private:
    void Insert(Event event);

    TimePoint m_wallSteady{};
    std::int64_t m_wallMs = 0;
    bool m_gathering = false;
    std::vector<Frame> m_frames; // a ring of FrameCapacity while gathering
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    std::optional<TimePoint> m_lastFrame;
    bool m_deviceLost = false;
    std::deque<Event> m_events;
    FrameListener m_frameListener;
};

// An event as the list says it: "dropout 412 ms", "7 stray bytes", "glitch on channel 2: 187 for
// one frame", "channel 5 absent for 1 frame", "device lost: /dev/ttyUSB0".
std::string LinkEventText(const LinkTrace::Event& event);
