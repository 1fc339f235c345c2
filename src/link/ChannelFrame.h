#pragma once

#include <array>
#include <cstdint>

// Which sync byte started a frame: exactly 255, or 240 to 254 with one spare byte after it.
enum class FrameFormat
{
    Sync255,
    Sync240,
};

// One decoded frame: eight channel bytes (channel 1 first) and how many leading channels are
// present.
struct ChannelFrame
{
    FrameFormat Format = FrameFormat::Sync255;
    std::array<std::uint8_t, 8> Values{};
    int PresentCount = 0;

    friend bool operator==(const ChannelFrame&, const ChannelFrame&) = default;
};

const char* FrameFormatName(FrameFormat format);
