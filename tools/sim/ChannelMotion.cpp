/*
 * Maps a time to a channel value: elapsed cycles plus the phase, reduced to a fraction, drive a
 * triangle or a raised cosine between low and high.
 */
#include "ChannelMotion.h"

#include <cmath>
#include <numbers>

ChannelMotion ChannelMotion::Shifted(double cycleFraction) const
{
    ChannelMotion shifted = *this;
    shifted.m_phase = cycleFraction;
    return shifted;
}

double ChannelMotion::ValueAt(double seconds) const
{
    if (m_shape == Shape::Fixed)
        return m_low;
    double cycle = seconds / m_seconds + m_phase;
    // For example, cycle 1.25 becomes 0.25, where both shapes give halfway between low and high.
    cycle -= std::floor(cycle);
    double towardHigh = 0; // 0 at low, 1 at high
    if (m_shape == Shape::Sweep)
        towardHigh = cycle < 0.5 ? 2 * cycle : 2 - 2 * cycle;
    else
        towardHigh = (1 - std::cos(2 * std::numbers::pi * cycle)) / 2;
    return m_low + (m_high - m_low) * towardHigh;
}
