#pragma once

#include "SimOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// What went into one frame besides its values.
struct SimFrameInfo
{
    std::size_t GarbageBytes = 0; // random bytes in front of the frame
    int SyncInChannel = 0;        // the channel (1..8) whose byte was made a sync value, or 0
    int Spike = 0;                // the channel (1..8) whose value was spiked, or 0
};

// The adapter's byte stream without any I/O: frames with their motion, noise and faults, the
// same for the same options and seed.
class SimStream
{
public:
    // An unset seed counts as 0; the caller picks one when it wants randomness.
    explicit SimStream(const SimOptions& options);

    // Appends the frame sent at `seconds` since the start.
    SimFrameInfo AppendFrame(double seconds, std::vector<std::uint8_t>& out);

    // Inside a dropout: the time it ends.
    std::optional<double> DropoutEndsAt(double seconds) const;

    std::size_t FrameBytes() const { return Facts(m_format).Length; }
    int MaxValue() const { return Facts(m_format).Range; }

private:
    int NextValue(int channelIndex, double seconds);
    // A value at least a quarter of the range from `value`.
    int SpikeAway(int value);

    FrameFormat m_format;
    int m_channels;
    int m_noise;
    std::optional<Dropout> m_dropouts;
    double m_garbageChance;
    double m_syncInChannelChance;
    double m_spikeChance;
    std::vector<ChannelMotion> m_motions; // channel 1 first
    std::mt19937_64 m_random;
};
