#pragma once

#include "ChannelFrame.h"

#include <array>
#include <cstdint>
#include <optional>

// Turns the received byte stream into frames by looking only at the oldest of the last ten bytes.
class FrameDecoder
{
public:
    // Slot 1 of the window is index 0 (the oldest byte), slot 10 is index 9 (the newest).
    using Window = std::array<std::uint8_t, 10>;

    // Shifts the byte in; returns a frame when the oldest byte is a sync byte. A decoded frame
    // rearranges the window in place (Mode 2 exchange, Sync240 move), and later bytes shift
    // through the rearranged window.
    std::optional<ChannelFrame> PushByte(std::uint8_t value, bool mode2Selected);

    // Zeroes slots 2 to 10; slot 1 is shifted out before the next test anyway.
    void ClearWindow();

    Window ByteWindow() const;

private:
    void SetWindow(const Window& window);

    // The window packed into two words, so that the shift for every byte is a few register
    // operations: slots 1 to 8 in m_low (slot 1 in its lowest byte), slots 9 and 10 in m_high.
    std::uint64_t m_low = 0;
    std::uint16_t m_high = 0;
};
