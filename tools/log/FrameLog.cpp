#include "FrameLog.h"

#include "link/LinkReport.h"
#include "link/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t BlockBytes = 64 * 1024;
// The fastest serial line: 4 Mbaud, ten bits a byte. Bytes faster than that carry no line's
// timing.
constexpr double FastestLineBytesPerSecond = 400'000;
// What a line may bring at once beyond its pace: a terminal's buffer of bytes read late.
constexpr double LineSlackBytes = 4096;

// A text padded to four bytes, so that it is copied in one move.
struct ShortText
{
    char Bytes[4];
    std::uint8_t Size;
};

// NumberText of the whole numbers 0 to 999, the byte values and percentages a line is made of,
// made once.
const std::array<ShortText, 1000> ShortNumbers = [] {
    std::array<ShortText, 1000> made{};
    for (std::size_t n = 0; n < made.size(); ++n) {
        const std::string text = NumberText(static_cast<double>(n));
        std::copy(text.begin(), text.end(), made[n].Bytes);
        made[n].Size = static_cast<std::uint8_t>(text.size());
    }
    return made;
}();

// ",N": a whole number's text after a comma; at most 12 characters.
char* PutNumber(char* out, int value)
{
    *out++ = ',';
    if (value >= 0 && value < static_cast<int>(ShortNumbers.size())) {
        const ShortText& text = ShortNumbers[static_cast<std::size_t>(value)];
        std::memcpy(out, text.Bytes, sizeof text.Bytes);
        return out + text.Size;
    }
    const std::string text = NumberText(value);
    return std::copy(text.begin(), text.end(), out);
}

// The room a line may take beyond its time and its extremes: the offset, the format, 17 whole
// numbers after their commas, and the line end.
constexpr std::size_t LineRoom = 21 + 16 + 17 * 12 + 1;

} // namespace

FrameLog::FrameLog(std::FILE* out, bool mode2, bool summary, bool offsets)
    : m_out(out), m_mode2(mode2), m_summary(summary), m_offsets(offsets),
      m_start(LinkStats::Clock::now()), m_pending(BlockBytes + 1024)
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

void FrameLog::Listen(TimePoint opened)
{
    m_link.Start(opened);
}

void FrameLog::Take(TimePoint arrival, const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return;
    if (!m_link.Started())
        m_link.Start(arrival);
    if (m_judgePace) {
        const double since =
            m_lastRead ? std::chrono::duration<double>(arrival - *m_lastRead).count() : 0;
        m_outpaced = m_outpaced || static_cast<double>(count) >
                                       FastestLineBytesPerSecond * since + LineSlackBytes;
        m_lastRead = arrival;
    }
    m_received += count;
    for (std::size_t i = 0; i < count; ++i) {
        for (const FrameDecoder::Decoded& decoded : m_link.PushByte(bytes[i], m_mode2)) {
            m_link.FrameAt(arrival, decoded);
            m_stats.UpdateExtremes(decoded.Frame);
            if (!m_summary)
                WriteFrame(decoded, arrival);
        }
    }
}

void FrameLog::Finish(TimePoint end)
{
    WritePending();
    if (!m_summary)
        return;
    const LinkFigures figures = m_link.Figures(end);
    // Timing comes from the bytes' arrival; a port's figures span the time it listened. Bytes that
    // came faster than the fastest serial line carry no line's timing: a file, or a pipe fed from
    // one.
    const bool untimed = m_received > 0 && (m_outpaced || figures.Seconds == 0 ||
                                            static_cast<double>(m_received) >
                                                FastestLineBytesPerSecond * figures.Seconds);
    const std::string text = LinkSummaryText(figures, untimed);
    std::fwrite(text.data(), 1, text.size(), m_out);
}

bool FrameLog::Flush()
{
    WritePending();
    return std::fflush(m_out) == 0;
}

void FrameLog::WritePending()
{
    if (m_pendingSize > 0)
        std::fwrite(m_pending.data(), 1, m_pendingSize, m_out);
    m_pendingSize = 0;
}

void FrameLog::FollowExtremes()
{
    if (m_lineExtremes && m_lineExtremes->ChMin == m_stats.ChMin &&
        m_lineExtremes->ChMax == m_stats.ChMax)
        return;
    m_extremesText.clear();
    for (const auto* extremes : {&m_stats.ChMin, &m_stats.ChMax}) {
        for (const double value : *extremes)
            m_extremesText += ',' + NumberText(value);
    }
    for (std::size_t k = 0; k < 8; ++k) {
        if (m_lineExtremes && m_lineExtremes->ChMin[k] == m_stats.ChMin[k] &&
            m_lineExtremes->ChMax[k] == m_stats.ChMax[k])
            continue;
        for (std::size_t value = 0; value < 256; ++value)
            m_percents[k][value] =
                ChannelPercent(static_cast<double>(value), m_stats.ChMin[k], m_stats.ChMax[k]);
    }
    m_lineExtremes = m_stats;
}

void FrameLog::WriteFrame(const FrameDecoder::Decoded& decoded, TimePoint arrival)
{
    const ChannelFrame& frame = decoded.Frame;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(arrival - m_start).count();
    if (ms != m_lineMs) {
        m_lineMs = ms;
        m_lineMsText = NumberText(static_cast<double>(ms));
    }
    FollowExtremes();

    const std::size_t room = m_lineMsText.size() + m_extremesText.size() + LineRoom;
    if (m_pendingSize + room > m_pending.size()) {
        WritePending();
        if (room > m_pending.size())
            m_pending.resize(room);
    }
    char* const line = m_pending.data() + m_pendingSize;
    char* out = std::copy(m_lineMsText.begin(), m_lineMsText.end(), line);
    if (m_offsets) {
        // Up to 20 digits: the line's room holds them.
        *out++ = ',';
        out = std::to_chars(out, out + 20, decoded.Offset).ptr;
    }
    *out++ = ',';
    const std::string_view format = FrameFormatName(frame.Format);
    out = std::copy(format.begin(), format.end(), out);
    out = PutNumber(out, frame.PresentCount);
    for (const std::uint8_t value : frame.Values)
        out = PutNumber(out, value);
    out = std::copy(m_extremesText.begin(), m_extremesText.end(), out);
    for (std::size_t k = 0; k < 8; ++k) {
        if (static_cast<int>(k) < frame.PresentCount) {
            out = PutNumber(out, m_percents[k][frame.Values[k]]);
        } else {
            *out++ = ',';
            *out++ = '-';
        }
    }
    *out++ = '\n';
    m_pendingSize += static_cast<std::size_t>(out - line);
    if (m_pendingSize >= BlockBytes)
        WritePending();
}
