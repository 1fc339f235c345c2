#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// The link's health over a span: rate, frame-to-frame intervals, dropouts and stray bytes.
struct LinkFigures
{
    std::uint64_t Frames = 0;                 // frames in the span
    double Seconds = 0;                       // the span the figures cover
    std::optional<double> FramesPerSecond{};  // none when Seconds is 0
    std::optional<double> IntervalMedianMs{}; // frame-to-frame; none without an interval or Seconds
    std::optional<double> IntervalP99Ms{};
    // Gaps between frames, and the one since the last frame: the wait for the first frame is
    // none, since a dropout is a gap in a link that was flowing.
    std::uint64_t Dropouts = 0;           // gaps over DropoutGap
    std::optional<double> LongestGapMs{}; // none without a frame, or when Seconds is 0
    std::uint64_t StrayBytes = 0;         // received bytes that belonged to no decoded frame
    // From the start (the port opened, or the first byte came) to the first frame; none before
    // it, or when Seconds is 0.
    std::optional<double> FirstFrameAfterMs{};
    // By channel, channel 1 first: values away from their path for one or two frames
    // (GlitchWatch), and frames without the channel between frames that had it.
    std::array<std::uint64_t, 8> Glitches{};
    std::array<std::uint64_t, 8> AbsentFrames{};
    // Frames read but shown damaged by the bytes around them or by glitches on several channels
    // at once: noise on the line. Their bytes are among the stray bytes.
    std::uint64_t DamagedFrames = 0;
    // Frames come, but the latest carried no channel at all (a transmitter off, or out of range
    // of its trainer lead): nothing to judge a link by. Set by whoever reads the frames.
    bool Channelless = false;
};

// What the link's figures share: the clock arrivals are read from, and what a dropout is. The
// window's last seconds are LinkWindowStats, a whole run LinkRunStats.
namespace LinkStats {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
inline constexpr std::chrono::milliseconds DropoutGap{250};

} // namespace LinkStats
