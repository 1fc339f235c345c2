#pragma once

#include "link/FrameDecoder.h"
#include "link/LinkCheck.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// A byte stream decoded into a link test, as verbanel-log --test reads a port, a capture or a
// stream; the window's test takes its frames from the receive path's own decoder instead. Frames
// and stray bytes are dated with the read that completed them, or, for an input without timing,
// counted at the interface's frame period.
class LinkCheckDecoder
{
public:
    using TimePoint = LinkStats::TimePoint;

    // A transmitter's PPM frame: what a frame of an input without timing counts for.
    static constexpr std::chrono::microseconds CountedPeriod{22500};

    // Starts the test afresh at `start`, as LinkCheck::Start.
    void Start(TimePoint start, std::optional<LinkCheck::Duration> length = std::nullopt,
               LinkCheck::Timing timing = LinkCheck::Timing::Arrival);
    // One read's bytes, which arrived at `arrival`.
    void Take(TimePoint arrival, const std::uint8_t* bytes, std::size_t count, bool mode2);
    // Every byte taken since Start.
    std::uint64_t Received() const { return m_received; }
    // Ends the test at `end`; an input without timing ends a period after its last frame.
    LinkCheckResult Finish(TimePoint end);

private:
    TimePoint Dated(TimePoint arrival) const;

    FrameDecoder m_decoder;
    LinkCheck m_check;
    TimePoint m_start{};
    LinkCheck::Timing m_timing = LinkCheck::Timing::Arrival;
    std::uint64_t m_strayNoted = 0;
    std::uint64_t m_received = 0;
    std::uint64_t m_frames = 0;
    std::uint64_t m_realignments = 0;
};
