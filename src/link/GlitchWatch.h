#pragma once

#include "link/ChannelFrame.h"
#include "link/LinkStats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Something a channel did between frames that a user should hear of: a value that jumped away
// for one frame and came straight back (a glitch), or frames in which it went absent and came
// back.
struct ChannelIncident
{
    enum class Kind
    {
        Glitch,
        Absent,
    };

    Kind What = Kind::Glitch;
    int Channel = 1; // 1 to 8
    // A glitch's frame; an absence's first frame without the channel.
    LinkStats::TimePoint At{};
    // A glitch's frame again; the frame the channel came back in.
    LinkStats::TimePoint End{};
    std::uint64_t Frames = 1; // frames without the channel; 1 for a glitch
    int Value = 0;            // a glitch's value
    int Around = 0;           // a glitch's neighbours' (the one before)

    friend bool operator==(const ChannelIncident&, const ChannelIncident&) = default;
};

// Watches each channel frame after frame for glitches and for frames it went absent: what the
// link's figures, the Link monitor's events and the link test count alike. Either is told once
// the frame after it has come: one frame cannot say it went straight back.
//
// A glitch is a value more than a tenth of the format's range (254 or 239) away from both its
// neighbours while they lie within 3 % of it of each other. A sweep's turn has the same shape, a
// frame beyond two that agree, by the step the sweep makes in a frame; so that step bounds the
// threshold from below. The simulator's full sweeps, 0 to 254 and back, stay clear of it down to
// 0.5 s as a triangle (22.9 a frame, one more for rounding) and 0.25 s as a sine, which slows into
// its turn (20 beyond its neighbours): about as fast as a hand flicks a stick end to end and back.
// A flicked switch steps once and stays, so its neighbours never agree; noise of up to 12 either
// way, far more than a quiet stick shows, stays under it too. The neighbours' 3 % (7 of 254)
// holds a stick at rest, which wanders a value or two, and one moving slowly.
class GlitchWatch
{
public:
    // The shares of the format's range; a glitch is more than Away from both neighbours, which lie
    // at most Agree apart.
    static constexpr double AwayShare = 0.10;
    static constexpr double AgreeShare = 0.03;

    // The highest channel value a format carries: its range, from 0.
    static int FormatRange(FrameFormat format)
    {
        return format == FrameFormat::Sync255 ? 254 : 239;
    }

    // The frame that came at t: the incidents it settled, glitches first, each by channel; valid
    // until the next call.
    std::span<const ChannelIncident> Frame(LinkStats::TimePoint t, const ChannelFrame& frame);
    // Nothing seen before counts as a neighbour any more.
    void Reset();

private:
    struct Seen
    {
        LinkStats::TimePoint At{};
        int Value = 0;
    };
    struct Channel
    {
        // The values of the last two frames, when both had the channel: the older first.
        std::array<Seen, 2> Last{};
        int Kept = 0;
        bool PresentOnce = false; // since the last reset: absence counts only between presences
        std::uint64_t AbsentFor = 0;
        LinkStats::TimePoint AbsentSince{};
    };

    void WatchValue(int k, LinkStats::TimePoint t, int value, const ChannelFrame& frame);

    std::array<Channel, 8> m_channels{};
    std::array<ChannelIncident, 16> m_out{};
    std::size_t m_outCount = 0;
};
