#include "FrameDecoder.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint8_t LowestSync = 240;
constexpr std::uint8_t Sync255Byte = 255;

// Channel bytes that reach slot 1 after a frame: a Sync255 frame's eight; a Sync240 frame's
// eight and the repeated last one that its move leaves in slot 10.
constexpr int Sync255Untested = 8;
constexpr int Sync240Untested = 9;

int PresentCount(const FrameDecoder::Window& window, std::uint8_t absentFrom)
{
    for (int k = 0; k < 8; ++k) {
        if (window[1 + k] >= absentFrom)
            return k;
    }
    return 8;
}

} // namespace

const char* FrameFormatName(FrameFormat format)
{
    return format == FrameFormat::Sync255 ? "Sync255" : "Sync240";
}

std::optional<ChannelFrame> FrameDecoder::PushByte(std::uint8_t value, bool mode2Selected)
{
    m_low = (m_low >> 8) | (static_cast<std::uint64_t>(m_high & 0xFF) << 56);
    m_high = static_cast<std::uint16_t>((m_high >> 8) | (value << 8));
    m_received[m_receivedCount++ % m_received.size()] = value;

    if (m_untested > 0) {
        --m_untested;
        return std::nullopt;
    }
    if (m_holdNext) {
        m_holdNext = false;
        ++m_strayBytes;
        return std::nullopt;
    }
    if (static_cast<std::uint8_t>(m_low) < LowestSync) {
        ++m_strayBytes;
        return std::nullopt;
    }

    Window window = ByteWindow();
    const std::optional<FrameFormat> format = SyncAtSlot1(window);
    if (!format) {
        ++m_strayBytes;
        return std::nullopt;
    }
    ChannelFrame frame;
    frame.Format = *format;
    std::uint8_t absentFrom = Sync255Byte;
    if (*format == FrameFormat::Sync255) {
        if (mode2Selected)
            std::swap(window[1], window[3]);
        m_untested = Sync255Untested;
    } else {
        absentFrom = LowestSync;
        if (mode2Selected)
            std::swap(window[2], window[4]);
        // Drops the spare byte after the sync byte; slot 10 stays, so slots 9 and 10 then match.
        std::copy(window.begin() + 2, window.end(), window.begin() + 1);
        m_untested = Sync240Untested;
    }
    SetWindow(window);
    std::copy(window.begin() + 1, window.begin() + 9, frame.Values.begin());
    frame.PresentCount = PresentCount(window, absentFrom);
    return frame;
}

std::optional<FrameFormat> FrameDecoder::SyncAtSlot1(const Window& window)
{
    const std::uint8_t sync = window[0];
    const std::uint8_t next = window[1];
    if (sync == Sync255Byte) {
        if (next < LowestSync)
            return FrameFormat::Sync255;
        if (next == Sync255Byte) {
            // Absent channels' 255s come in a run before the real sync byte: the last of the run
            // is it. Only a window of nothing but 255s is a frame without channels, which every
            // phase of such a stream reads alike.
            const bool all255 = std::all_of(window.begin() + 1, window.end(),
                                            [](std::uint8_t b) { return b == Sync255Byte; });
            return all255 ? std::optional(FrameFormat::Sync255) : std::nullopt;
        }
        // 255 then 240..254: a sync byte whose channel 1 is high, or an absent channel before a
        // Sync240 sync byte. One Sync255 frame (9 bytes) earlier, the first has a 255 as well.
        const std::uint8_t frameBefore = ReceivedBefore(18);
        if (frameBefore == Sync255Byte)
            return FrameFormat::Sync255;
        // Without that telling sign, neither byte is taken until the next frame gives one.
        if (frameBefore < LowestSync)
            m_holdNext = true;
        return std::nullopt;
    }
    // An absent channel's marker of 240 or more before the real sync byte, or a high channel
    // value followed by another.
    if (next >= LowestSync)
        return std::nullopt;
    return FrameFormat::Sync240;
}

std::uint8_t FrameDecoder::ReceivedBefore(int bytes) const
{
    // The newest byte is slot 10; slot 1 came 9 bytes before it. Unwritten entries are 0.
    const std::uint32_t index = m_receivedCount - 1 - static_cast<std::uint32_t>(bytes);
    return m_received[index % m_received.size()];
}

void FrameDecoder::ClearWindow()
{
    m_low &= 0xFF;
    m_high = 0;
    m_untested = 9;
    m_holdNext = false;
    m_received.fill(0);
    m_receivedCount = 0;
}

FrameDecoder::Window FrameDecoder::ByteWindow() const
{
    Window window;
    for (int i = 0; i < 8; ++i)
        window[i] = static_cast<std::uint8_t>(m_low >> (8 * i));
    window[8] = static_cast<std::uint8_t>(m_high);
    window[9] = static_cast<std::uint8_t>(m_high >> 8);
    return window;
}

void FrameDecoder::SetWindow(const Window& window)
{
    m_low = 0;
    for (int i = 0; i < 8; ++i)
        m_low |= static_cast<std::uint64_t>(window[i]) << (8 * i);
    m_high = static_cast<std::uint16_t>(window[8] | (window[9] << 8));
}
