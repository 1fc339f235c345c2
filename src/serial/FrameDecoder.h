#pragma once

#include "ChannelFrame.h"

#include <array>
#include <cstdint>
#include <optional>

// Turns the received byte stream into frames by looking at the oldest of the last ten bytes.
// The bytes of a decoded frame are never taken for a sync byte: after a frame, testing resumes
// with the byte after it, which in a clean stream is the next frame's sync byte.
class FrameDecoder
{
public:
    // Slot 1 of the window is index 0 (the oldest byte), slot 10 is index 9 (the newest).
    using Window = std::array<std::uint8_t, 10>;

    // Shifts the byte in; returns a frame when the oldest byte is tested and is a sync byte. A
    // decoded frame rearranges the window in place (Mode 2 exchange, Sync240 move), and later
    // bytes shift through the rearranged window.
    std::optional<ChannelFrame> PushByte(std::uint8_t value, bool mode2Selected);

    // Zeroes slots 2 to 10 and forgets where the last frame ended; slot 1 is shifted out before
    // the next test anyway.
    void ClearWindow();

    Window ByteWindow() const;

    // Received bytes that reached the oldest slot without belonging to a decoded frame: garbage,
    // noise, the start of a stream before the decoder is in step.
    std::uint64_t StrayBytes() const { return m_strayBytes; }

private:
    void SetWindow(const Window& window);
    // Whether the tested oldest byte starts a frame, and which.
    std::optional<FrameFormat> SyncAtSlot1(const Window& window);
    std::uint8_t ReceivedBefore(int bytes) const;

    // The window packed into two words, so that the shift for every byte is a few register
    // operations: slots 1 to 8 in m_low (slot 1 in its lowest byte), slots 9 and 10 in m_high.
    std::uint64_t m_low = 0;
    std::uint16_t m_high = 0;

    // Bytes still to reach slot 1 that are not tested: the decoded frame's own, or the zeros of
    // a cleared window.
    int m_untested = 9;
    // The byte after a sync byte that could not be told from an absent channel's marker.
    bool m_holdNext = false;
    std::uint64_t m_strayBytes = 0;

    // The last received bytes, for a look one frame back.
    std::array<std::uint8_t, 32> m_received{};
    std::uint32_t m_receivedCount = 0;
};
