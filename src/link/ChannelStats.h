#pragma once

#include "link/ChannelFrame.h"

#include <array>
#include <optional>
#include <string_view>

// Per-channel calibration extremes, widened by every decoded frame.
class ChannelStats
{
public:
    // Reset values: the first value seen afterwards becomes both extremes.
    static constexpr double ResetMin = 1000;
    static constexpr double ResetMax = 0;

    // Index 0 is channel 1. Stored calibration may carry fractions, hence double.
    std::array<double, 8> ChMin;
    std::array<double, 8> ChMax;

    ChannelStats() { Reset(); }

    // The present channels; an absent channel's extremes stay as they were. Equal values change
    // nothing.
    void UpdateExtremes(const ChannelFrame& frame);
    void Reset();
};

// The value's place in [min, max] as a whole percentage; 0 to 100 whenever min <= value <= max.
int ChannelPercent(double value, double min, double max);

// The dot's stick value from a percentage caption: 100 - n when the Reverse box is clear, n when
// set. A caption that is no number gives 0 when clear, and no value (the dot stays) when set.
std::optional<double> StickValue(std::string_view percentText, bool reverseSet);
