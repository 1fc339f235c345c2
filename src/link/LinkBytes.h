#pragma once

#include "link/ChannelFrame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// The Link monitor's record of the bytes behind the link: the last bytes received, with the time
// of the read that brought each, and which decoded frame each belongs to, so that a view can show
// them one frame a line and mark the bytes of no frame as stray. Bytes are numbered as the
// decoder numbers them (every byte it was given since it was made), so that its frames' offsets
// say which bytes are theirs. Gathered only while the monitor is open.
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
        };
        Kind What = Kind::Frame;
        // When its last byte came.
        TimePoint At{};
        std::uint64_t Offset = 0; // its first byte's number
        std::vector<std::uint8_t> Bytes;

        friend bool operator==(const Line&, const Line&) = default;
    };

    void StartGathering();
    void StopGathering();
    bool Gathering() const { return m_gathering; }

    // A read of the port at t, whose first byte is the decoder's byte `offset`. Bytes read before
    // and never given to the decoder (a port closed under them) give way to it.
    void AddRead(TimePoint t, std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // A frame decoded from the bytes `offset` to `offset + length`. Frames come in byte order.
    void AddFrame(std::uint64_t offset, std::size_t length);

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
    };

    void Prune();
    TimePoint TimeOf(std::uint64_t offset) const;
    Line MakeLine(Line::Kind what, std::uint64_t from, std::uint64_t to) const;

    bool m_gathering = false;
    std::uint64_t m_first = 0;
    std::deque<std::uint8_t> m_bytes;
    std::deque<Read> m_reads;  // by offset, rising
    std::deque<Span> m_frames; // by offset, rising
};
