#pragma once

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
    std::uint64_t Dropouts = 0;           // gaps over DropoutGap
    std::optional<double> LongestGapMs{}; // none when Seconds is 0
    std::uint64_t StrayBytes = 0;         // received bytes that belonged to no decoded frame
};

// What the link's figures share: the clock arrivals are read from, and what a dropout is. The
// window's last seconds are LinkWindowStats, a whole run LinkRunStats.
namespace LinkStats {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
inline constexpr std::chrono::milliseconds DropoutGap{250};

} // namespace LinkStats
