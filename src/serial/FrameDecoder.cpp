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
    std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
    m_window[9] = value;

    const std::uint8_t sync = m_window[0];
    if (sync < 240)
        return std::nullopt;

    ChannelFrame frame;
    std::uint8_t absentFrom = 255;
    if (sync == 255) {
        frame.Format = FrameFormat::Sync255;
        if (mode2Selected)
            std::swap(m_window[1], m_window[3]);
    } else {
        frame.Format = FrameFormat::Sync240;
        absentFrom = 240;
        if (mode2Selected)
            std::swap(m_window[2], m_window[4]);
        // Drops the spare byte after the sync byte; slot 10 stays, so slots 9 and 10 then match.
        std::copy(m_window.begin() + 2, m_window.end(), m_window.begin() + 1);
    }
    std::copy(m_window.begin() + 1, m_window.begin() + 9, frame.Values.begin());
    frame.PresentCount = PresentCount(m_window, absentFrom);
    return frame;
}

void FrameDecoder::ClearWindow()
{
    std::fill(m_window.begin() + 1, m_window.end(), std::uint8_t{0});
}
