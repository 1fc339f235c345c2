#pragma once

#include "link/ChannelFrame.h"
#include "link/LinkStats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Something the link did between frames that a user should hear of: a channel's value that left
// its path for one or two frames and came straight back (a glitch), frames in which a channel went
// absent and came back, or a frame that the bytes show was damaged on the line.
struct ChannelIncident
{
    enum class Kind
    {
        Glitch,
        Absent,
        Damaged,
    };

    Kind What = Kind::Glitch;
    int Channel = 1; // 1 to 8; 0 for a damaged frame, which is no one channel's
    // A glitch's first frame; an absence's first frame without the channel; the damaged frame.
    LinkStats::TimePoint At{};
    // A glitch's last frame; the frame the channel came back in; the damaged frame again.
    LinkStats::TimePoint End{};
    std::uint64_t Frames = 1; // a glitch's (1 or 2); frames without the channel; 1 when damaged
    int Value = 0;            // a glitch's value, the one farthest from the path
    int Around = 0;           // where the path ran at that frame
    std::uint64_t Bytes = 0;  // a damaged frame's bytes: noise, not a frame's
    // Where a glitch's first frame or the damaged frame began in the stream: its sync byte's
    // offset, which tells it from a frame of the same read.
    std::uint64_t Offset = 0;

    friend bool operator==(const ChannelIncident&, const ChannelIncident&) = default;
};

// Watches each channel frame after frame for glitches and for frames it went absent, and the
// frames for damage: what the link's figures, the Link monitor's events and the link test count
// alike. Only whole frames are judged, and each is told once the frames after it can say so.
//
// Damaged: a Sync240 frame whose next frame does not start right after it had a byte too many or
// too few inside (the decoder reads it one channel shifted), or after it; the bytes cannot say
// which, so it is not judged. A Sync255 frame is whole, since it is read only when the byte after
// its eight channels is the next sync byte. A frame with glitches on several channels at once is
// damaged too: a lead or a plug disturbs one channel, noise on the line a whole frame.
//
// A glitch is a value that leaves the path the frames around it draw, by more than the motion
// there explains, for one or two frames, and comes back. The path's reach at a frame is the span
// of three guesses: the steps before it carried on, the steps after it carried back, and the line
// between its neighbours. A stick that moves, turns, flicks to an end stop or springs back stays
// within that span, and so does a switch that steps, even caught in its middle for a frame; a
// value away from all three and back has no motion behind it. Two frames on each side, so a
// glitch of one frame is told three frames after it, one of two frames five after its first.
class GlitchWatch
{
public:
    // Of the format's range: how far beyond the path's reach a value must lie to be a glitch.
    static constexpr double AwayShare = 0.06;
    // Everything about a frame is told within this many frames after it.
    static constexpr int FramesToSettle = 5;

    // The highest channel value a format carries: its range, from 0.
    static int FormatRange(FrameFormat format) { return Facts(format).Range; }

    // The frame that came at t, whose sync byte was at `offset` in the stream: the incidents it
    // settled, each kind by channel; valid until the next call.
    std::span<const ChannelIncident> Frame(LinkStats::TimePoint t, const ChannelFrame& frame,
                                           std::uint64_t offset);
    // Nothing seen before counts as a neighbour any more.
    void Reset();

private:
    // The whole frames judged last: as many as the widest look takes (7), in a ring by their
    // number whose size is a power of two.
    static constexpr std::size_t Kept = 8;

    struct Pending
    {
        LinkStats::TimePoint At;
        ChannelFrame Frame;
        std::uint64_t Offset;
        bool AfterGap; // a dropout before it: no neighbour of the frames before
    };
    struct Seen
    {
        LinkStats::TimePoint At{};
        std::uint64_t Offset = 0;
        std::uint8_t Length = 0;
        int Range = 0;
    };
    struct Channel
    {
        // Values of the last whole frames in a row that had the channel, by frame number in the
        // ring; a glitch found is replaced by its path, so that it misleads no later look.
        std::array<int, Kept> Values{};
        std::array<bool, Kept> Glitched{};
        std::size_t Count = 0;    // in a row, up to the newest
        bool PresentOnce = false; // since the last reset: absence counts only between presences
        std::uint64_t AbsentFor = 0;
        LinkStats::TimePoint AbsentSince{};
    };
    struct Found
    {
        int Channel;
        std::uint64_t First; // frame number
        std::uint64_t Frames;
        int Value;
        int Around;
    };

    void Settle(const Pending& pending, bool whole);
    void Break();
    void Absences(int k, const ChannelFrame& frame, LinkStats::TimePoint t);
    // The glitches found on a channel, replaced by their path: how many.
    std::size_t Look(int k, int range, Found* found);
    void Replace(Channel& channel, std::uint64_t first, std::uint64_t frames) const;
    void Tell(const Found* found, std::size_t count);
    void Push(ChannelIncident incident);
    static std::size_t Slot(std::uint64_t frame) { return frame & (Kept - 1); }

    std::optional<Pending> m_pending;
    std::array<Seen, Kept> m_seen{}; // the kept frames, by number in the ring
    std::uint64_t m_frames = 0;      // whole frames seen: the next one's number
    std::uint64_t m_inRow = 0;       // of them, in a row up to the newest
    int m_awayHalves = 0;            // AwayShare of the newest's range, in whole halves
    int m_awayThirds = 0;            // and in whole thirds
    std::array<Channel, 8> m_channels{};
    std::array<ChannelIncident, 32> m_out{};
    std::size_t m_outCount = 0;
};
