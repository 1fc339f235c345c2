#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Which sync byte started a frame: exactly 255, or 240 to 254 with one spare byte after it.
enum class FrameFormat
{
    Sync255,
    Sync240,
};

// What the wire format of a frame is, in one place: whatever reads, makes or judges frames takes
// its lengths, bytes and ranges from here.
struct FrameFormatFacts
{
    const char* Name;
    // The sync byte, the spare byte if any, and the eight channel bytes.
    std::uint8_t Length;
    // Where channel 1's byte lies after the sync byte's.
    std::uint8_t ChannelsAt;
    // The sync byte's values.
    std::uint8_t LowestSync;
    std::uint8_t HighestSync;
    // A channel byte from this up marks the channel absent.
    std::uint8_t AbsentFrom;
    // The highest channel value: a channel's values run from 0 to it.
    int Range;
};

inline constexpr std::array<FrameFormatFacts, 2> FrameFormats{{
    {"Sync255", 9, 1, 255, 255, 255, 254},
    {"Sync240", 10, 2, 240, 254, 240, 239},
}};

constexpr const FrameFormatFacts& Facts(FrameFormat format)
{
    return FrameFormats[static_cast<std::size_t>(format)];
}

// One decoded frame: eight channel bytes (channel 1 first) and how many leading channels are
// present.
struct ChannelFrame
{
    FrameFormat Format = FrameFormat::Sync255;
    std::array<std::uint8_t, 8> Values{};
    int PresentCount = 0;

    friend bool operator==(const ChannelFrame&, const ChannelFrame&) = default;
};

inline const char* FrameFormatName(FrameFormat format)
{
    return Facts(format).Name;
}
