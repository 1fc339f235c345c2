#include "FrameLog.h"

#include "monitor/LinkReport.h"
#include "settings/NumberText.h"

#include <string>

FrameLog::FrameLog(std::FILE* out, bool mode2, bool summary, bool offsets)
    : m_out(out), m_mode2(mode2), m_summary(summary), m_offsets(offsets),
      m_start(LinkStats::Clock::now())
{
}

void FrameLog::WriteHeader()
{
    if (m_summary)
        return;
    std::string header = m_offsets ? "t_ms,offset,format,present" : "t_ms,format,present";
    for (const char* column : {"ch", "min", "max", "pct"}) {
        for (int k = 1; k <= 8; ++k)
            header += ',' + std::string(column) + std::to_string(k);
    }
    header += '\n';
    std::fputs(header.c_str(), m_out);
}

void FrameLog::SetArrival(TimePoint arrival)
{
    m_arrival = arrival;
}

FrameLog::TimePoint FrameLog::Arrival() const
{
    return m_arrival ? *m_arrival : LinkStats::Clock::now();
}

void FrameLog::Feed(std::uint8_t byte)
{
    if (!m_link.Started())
        m_link.Start(Arrival());
    if (const std::optional<ChannelFrame> frame = m_decoder.PushByte(byte, m_mode2)) {
        const TimePoint arrival = Arrival();
        m_link.AddFrames(arrival);
        m_stats.UpdateExtremes(*frame);
        if (!m_summary)
            WriteFrame(*frame, arrival);
    }
}

void FrameLog::Finish(TimePoint end)
{
    if (!m_summary)
        return;
    if (m_link.Started())
        m_link.AddStray(end, m_decoder.StrayBytes());
    const std::string text = LinkSummaryText(m_link.Figures(end));
    std::fwrite(text.data(), 1, text.size(), m_out);
}

void FrameLog::WriteFrame(const ChannelFrame& frame, TimePoint arrival)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - m_start);
    std::string line = NumberText(static_cast<double>(elapsed.count()));
    if (m_offsets)
        line += ',' + NumberText(static_cast<double>(m_decoder.FrameOffset()));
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
