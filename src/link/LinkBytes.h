#pragma once

#include "link/ChannelFrame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// The Link monitor's record of the bytes behind the link: the last bytes received, and which
// decoded frame each belongs to, so that a view can show them one frame a line and mark the bytes
// of no frame as stray. A frame is dated by its arrival as the decoder saw it, the time the trace
// and the events give it too; the bytes of no frame by the arrival of the frame after them, which
// told them stray. Bytes are numbered as the decoder numbers them (every byte it was given since
// it was made), so that its frames' offsets say which bytes are theirs. Gathered only while the
// monitor is open.
class LinkBytes
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // The newest bytes kept: a minute of an interface's frames, a few seconds of a flood.
    static constexpr std::size_t Capacity = 32768;
    // A run of stray bytes is cut into lines of this many.
    static constexpr std::size_t StrayLine = 16;

    struct Line
    {
        enum class Kind
        {
            Frame,   // a decoded frame's bytes, its sync byte first
            Stray,   // bytes that belonged to no frame
            Pending, // the newest bytes, not yet read as a frame or judged stray
            Damaged, // a frame that the frames after it showed damaged: its bytes are stray
        };
        Kind What = Kind::Frame;
        // A frame's arrival; stray bytes' the next frame's; the newest bytes' last read.
        TimePoint At{};
        std::uint64_t Offset = 0; // its first byte's number
        std::vector<std::uint8_t> Bytes;
        // A frame's: where channel 1's byte lies after the sync byte's.
        std::uint8_t ChannelsAt = 0;

        friend bool operator==(const Line&, const Line&) = default;
    };

    void StartGathering();
    void StopGathering();
    bool Gathering() const { return m_gathering; }

    // A read of the port at t, whose first byte is the decoder's byte `offset`. Bytes read before
    // and never given to the decoder (a port closed under them) give way to it.
    void AddRead(TimePoint t, std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // A frame of `format` whose sync byte is the byte `offset`, decoded at t. Frames come in
    // byte order.
    void AddFrame(TimePoint t, std::uint64_t offset, FrameFormat format);
    // The frame whose sync byte is the byte `offset` was found damaged.
    void MarkDamaged(std::uint64_t offset);

    // The first byte kept, and the byte after the last one.
    std::uint64_t BeginOffset() const { return m_first; }
    std::uint64_t EndOffset() const { return m_first + m_bytes.size(); }
    // Bytes up to here are judged: in a frame, or stray.
    std::uint64_t JudgedEnd() const;

    // The lines from the byte `from` on, oldest first, the newest `maxLines` of them at most;
    // with `pending`, the bytes not yet judged as a last line.
    std::vector<Line> Lines(std::uint64_t from, std::size_t maxLines, bool pending) const;

private:
    struct Read
    {
        std::uint64_t Offset;
        TimePoint At;
    };
    struct Span
    {
        std::uint64_t Offset;
        std::size_t Length;
        std::uint8_t ChannelsAt;
        TimePoint At;
        bool Damaged = false;
    };

    void Prune();
    TimePoint TimeOf(std::uint64_t offset) const;
    Line MakeLine(Line::Kind what, TimePoint at, std::uint64_t from, std::uint64_t to) const;

    bool m_gathering = false;
    std::uint64_t m_first = 0;
    std::deque<std::uint8_t> m_bytes;
    std::deque<Read> m_reads;  // by offset, rising
    std::deque<Span> m_frames; // by offset, rising
};
