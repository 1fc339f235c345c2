/*
 * Builds each simulated frame's bytes: an optional burst of random garbage, the sync header (one
 * byte for Sync255, the sync byte and the channel count for Sync240), then always eight channel
 * bytes, with channels past the count set to the absent marker. Channel values come from each
 * channel's motion at the frame's time, plus uniform noise, clamped to the format's range. A spike
 * and then a sync-in-channel fault may each overwrite one present channel's byte. All randomness
 * comes from one generator seeded from the options, so the same seed and the same sequence of
 * calls give the same bytes.
 */
#include "SimStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::uint8_t Sync255Byte = 255;
constexpr std::uint8_t Sync240Byte = 240;
// Absent channels are 255 in both formats: the one marker that the 255 format allows, and the
// one a receiver out of step cannot take for a Sync240 sync byte.
constexpr std::uint8_t AbsentByte = 255;
// A burst holds 1 to this many bytes, drawn uniformly.
constexpr int MaxGarbageBytes = 18;

ChannelMotion DefaultMotion(int channelIndex, int maxValue)
{
    // Unrelated periods, so the sticks never settle into a visible pattern.
    static constexpr std::array<double, 8> CycleSeconds = {4.1, 5.3,  3.7,  6.7,
                                                           9.1, 11.3, 13.7, 7.9};
    // The bounds are scaled from a 0..254 range, so with a range of 254 the stick swings between
    // 30 and 220.
    const double low = 30.0 * maxValue / 254;
    const double high = 220.0 * maxValue / 254;
    // channelIndex must be below 8, the table's size; each channel's phase is shifted by a further
    // 0.29.
    return ChannelMotion::Sine(low, high, CycleSeconds[static_cast<std::size_t>(channelIndex)])
        .Shifted(channelIndex * 0.29);
}

} // namespace

SimStream::SimStream(const SimOptions& options)
    : m_format(options.Format), m_channels(options.Channels), m_noise(options.Noise),
      m_dropouts(options.Dropouts), m_garbageChance(options.GarbageChance),
      m_syncInChannelChance(options.SyncInChannelChance), m_spikeChance(options.SpikeChance),
      m_random(options.Seed.value_or(0))
{
    // An unset entry takes the default motion for its position.
    for (std::size_t k = 0; k < options.Motions.size(); ++k)
        m_motions.push_back(
            options.Motions[k].value_or(DefaultMotion(static_cast<int>(k), MaxValue())));
}

int SimStream::NextValue(int channelIndex, double seconds)
{
    // m_motions must hold an entry for every channel below m_channels, as AppendFrame asks for
    // each of them.
    long value = std::lround(m_motions[static_cast<std::size_t>(channelIndex)].ValueAt(seconds));
    if (m_noise > 0)
        value += std::uniform_int_distribution<int>(-m_noise, m_noise)(m_random);
    // With a range of 254, a motion at 252 plus 5 of noise gives 257, which is sent as 254.
    return static_cast<int>(std::clamp<long>(value, 0, MaxValue()));
}

SimFrameInfo SimStream::AppendFrame(double seconds, std::vector<std::uint8_t>& out)
{
    SimFrameInfo info;

    // The garbage draw comes first, so whether it happens shifts every later draw from the
    // generator.
    if (m_garbageChance > 0 && std::bernoulli_distribution(m_garbageChance)(m_random)) {
        std::uniform_int_distribution<int> anyByte(0, 255);
        info.GarbageBytes = static_cast<std::size_t>(
            std::uniform_int_distribution<int>(1, MaxGarbageBytes)(m_random));
        for (std::size_t i = 0; i < info.GarbageBytes; ++i)
            out.push_back(static_cast<std::uint8_t>(anyByte(m_random)));
    }

    if (m_format == FrameFormat::Sync255) {
        out.push_back(Sync255Byte);
    } else {
        out.push_back(Sync240Byte);
        out.push_back(static_cast<std::uint8_t>(m_channels));
    }
    // Garbage and header come before this offset, so the fault steps below index the channel bytes
    // from here.
    const std::size_t firstChannel = out.size();
    for (int k = 0; k < 8; ++k)
        out.push_back(k < m_channels ? static_cast<std::uint8_t>(NextValue(k, seconds))
                                     : AbsentByte);

    // A spike comes before the sync fault, so when both pick the same channel the sync value is
    // what is sent; the channel is reported 1-based.
    if (m_channels > 0 && m_spikeChance > 0 &&
        std::bernoulli_distribution(m_spikeChance)(m_random)) {
        const int k = std::uniform_int_distribution<int>(0, m_channels - 1)(m_random);
        std::uint8_t& byte = out[firstChannel + static_cast<std::size_t>(k)];
        byte = static_cast<std::uint8_t>(SpikeAway(byte));
        info.Spike = k + 1;
    }

    if (m_channels > 0 && m_syncInChannelChance > 0 &&
        std::bernoulli_distribution(m_syncInChannelChance)(m_random)) {
        const int k = std::uniform_int_distribution<int>(0, m_channels - 1)(m_random);
        out[firstChannel + static_cast<std::size_t>(k)] =
            m_format == FrameFormat::Sync255
                ? Sync255Byte
                : static_cast<std::uint8_t>(std::uniform_int_distribution<int>(240, 254)(m_random));
        info.SyncInChannel = k + 1;
    }
    return info;
}

int SimStream::SpikeAway(int value)
{
    // Half the values at least are that far, so a few draws find one.
    std::uniform_int_distribution<int> anyValue(0, MaxValue());
    for (;;) {
        const int spike = anyValue(m_random);
        // With a range of 254 and a value of 100, only spikes up to 36 or from 164 are accepted.
        if (4 * std::abs(spike - value) >= MaxValue())
            return spike;
    }
}

std::optional<double> SimStream::DropoutEndsAt(double seconds) const
{
    if (!m_dropouts)
        return std::nullopt;
    // Without the tolerance, a time computed as a dropout's end can round to just inside it, and
    // the dropout would never end.
    constexpr double Tolerance = 1e-9;
    // With a dropout every 10 s lasting 2 s, 21.5 s lies in the cycle starting at 20 and gives 22;
    // any time under 10 s gives none, since the first cycle never drops out.
    const double cycles = std::floor(seconds / m_dropouts->EverySeconds);
    const double cycleStart = cycles * m_dropouts->EverySeconds;
    if (cycles < 1 || seconds - cycleStart >= m_dropouts->LengthSeconds - Tolerance)
        return std::nullopt;
    return cycleStart + m_dropouts->LengthSeconds;
}
