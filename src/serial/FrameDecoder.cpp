#include "FrameDecoder.h"

#include <algorithm>
#include <utility>

namespace {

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

    const std::uint8_t sync = static_cast<std::uint8_t>(m_low);
    if (sync < 240)
        return std::nullopt;

    Window window = ByteWindow();
    ChannelFrame frame;
    std::uint8_t absentFrom = 255;
    if (sync == 255) {
        frame.Format = FrameFormat::Sync255;
        if (mode2Selected)
            std::swap(window[1], window[3]);
    } else {
        frame.Format = FrameFormat::Sync240;
        absentFrom = 240;
        if (mode2Selected)
            std::swap(window[2], window[4]);
        // Drops the spare byte after the sync byte; slot 10 stays, so slots 9 and 10 then match.
        std::copy(window.begin() + 2, window.end(), window.begin() + 1);
    }
    SetWindow(window);
    std::copy(window.begin() + 1, window.begin() + 9, frame.Values.begin());
    frame.PresentCount = PresentCount(window, absentFrom);
    return frame;
}

void FrameDecoder::ClearWindow()
{
    m_low &= 0xFF;
    m_high = 0;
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
