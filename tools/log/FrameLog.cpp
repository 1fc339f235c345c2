#include "FrameLog.h"

#include "settings/NumberText.h"

#include <string>

FrameLog::FrameLog(std::FILE* out, bool mode2)
    : m_out(out), m_mode2(mode2), m_start(std::chrono::steady_clock::now())
{
}

void FrameLog::WriteHeader()
{
    std::string header = "t_ms,format,present";
    for (const char* column : {"ch", "min", "max", "pct"}) {
        for (int k = 1; k <= 8; ++k)
            header += ',' + std::string(column) + std::to_string(k);
    }
    header += '\n';
    std::fputs(header.c_str(), m_out);
}

void FrameLog::Feed(std::uint8_t byte)
{
    if (const std::optional<ChannelFrame> frame = m_decoder.PushByte(byte, m_mode2)) {
        m_stats.UpdateExtremes(*frame);
        WriteFrame(*frame);
    }
}

void FrameLog::WriteFrame(const ChannelFrame& frame)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_start);
    std::string line = NumberText(static_cast<double>(elapsed.count()));
    line += ',';
    line += FrameFormatName(frame.Format);
    line += ',' + NumberText(frame.PresentCount);
    for (const std::uint8_t value : frame.Values)
        line += ',' + NumberText(value);
    for (const double min : m_stats.ChMin)
        line += ',' + NumberText(min);
    for (const double max : m_stats.ChMax)
        line += ',' + NumberText(max);
    for (int k = 0; k < 8; ++k) {
        line += ',';
        line +=
            k < frame.PresentCount
                ? NumberText(ChannelPercent(frame.Values[k], m_stats.ChMin[k], m_stats.ChMax[k]))
                : std::string("-");
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), m_out);
}
