/*
 * Keeps a bounded copy of the bytes the port delivered, numbered by offset, along with the reads
 * that brought them and the spans of decoded frames, and cuts the bytes into display lines.
 * AddRead appends bytes and restarts or rewinds the record when a read does not follow on.
 * AddFrame and MarkDamaged annotate spans, which must come in rising offset order because both
 * lookups binary-search them. Prune trims all three deques from the front together. Lines walks
 * the bytes up to JudgedEnd, giving frame lines where a span covers them and stray lines in the
 * gaps, then optionally the unjudged tail.
 */
#include "link/LinkBytes.h"

#include <algorithm>

void LinkBytes::StartGathering()
{
    m_gathering = true;
    m_first = 0;
    m_bytes.clear();
    m_reads.clear();
    m_frames.clear();
}

void LinkBytes::StopGathering()
{
    // Clearing through StartGathering before lowering the flag leaves an empty record that no
    // later call adds to.
    StartGathering();
    m_gathering = false;
}

void LinkBytes::AddRead(TimePoint t, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (!m_gathering || bytes.empty())
        return;
    if (m_bytes.empty() || offset < m_first || offset > EndOffset()) {
        // The first read, or one that does not follow on: the record starts afresh there.
        m_first = offset;
        m_bytes.clear();
        m_reads.clear();
        m_frames.clear();
    } else if (offset < EndOffset()) {
        m_bytes.resize(offset - m_first);
        while (!m_reads.empty() && m_reads.back().Offset >= offset)
            m_reads.pop_back();
        while (!m_frames.empty() && m_frames.back().Offset + m_frames.back().Length > offset)
            m_frames.pop_back();
    }
    m_reads.push_back({offset, t});
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    Prune();
}

void LinkBytes::AddFrame(TimePoint t, std::uint64_t offset, FrameFormat format)
{
    const FrameFormatFacts& facts = Facts(format);
    // A frame lying wholly before the first kept byte has no bytes to show. A frame that straddles
    // it is kept and shown from the first kept byte on.
    if (!m_gathering || offset + facts.Length <= m_first)
        return;
    m_frames.push_back({offset, facts.Length, facts.ChannelsAt, t});
}

void LinkBytes::MarkDamaged(std::uint64_t offset)
{
    // Spans are sorted by offset, so a binary search finds the frame. An offset that begins no
    // kept frame changes nothing.
    const auto frame =
        std::lower_bound(m_frames.begin(), m_frames.end(), offset,
                         [](const Span& span, std::uint64_t value) { return span.Offset < value; });
    if (frame != m_frames.end() && frame->Offset == offset)
        frame->Damaged = true;
}

void LinkBytes::Prune()
{
    if (m_bytes.size() <= Capacity)
        return;
    // The oldest bytes are dropped until only Capacity remain, and m_first moves up by as many.
    // Reads and frames are trimmed to match, so their offsets keep pointing into m_bytes.
    const std::size_t drop = m_bytes.size() - Capacity;
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(drop));
    m_first += drop;
    // The read that brought the first byte kept stays.
    while (m_reads.size() > 1 && m_reads[1].Offset <= m_first)
        m_reads.pop_front();
    // A frame straddling the new first byte stays, and Lines shows only its remaining bytes.
    while (!m_frames.empty() && m_frames.front().Offset + m_frames.front().Length <= m_first)
        m_frames.pop_front();
}

std::uint64_t LinkBytes::JudgedEnd() const
{
    // With no frame, nothing is judged. Otherwise the judged end is the newest frame's end,
    // clamped so it never points outside the kept bytes.
    if (m_frames.empty())
        return m_first;
    return std::clamp<std::uint64_t>(m_frames.back().Offset + m_frames.back().Length, m_first,
                                     EndOffset());
}

LinkBytes::TimePoint LinkBytes::TimeOf(std::uint64_t offset) const
{
    // The search finds the first read starting after the offset, and the read before it brought
    // the byte. A byte that lies before every kept read gets the default time.
    const auto after =
        std::upper_bound(m_reads.begin(), m_reads.end(), offset,
                         [](std::uint64_t value, const Read& read) { return value < read.Offset; });
    return after == m_reads.begin() ? TimePoint{} : std::prev(after)->At;
}

LinkBytes::Line LinkBytes::MakeLine(Line::Kind what, TimePoint at, std::uint64_t from,
                                    std::uint64_t to) const
{
    Line line{.What = what, .At = at, .Offset = from, .Bytes = {}};
    // Both from and to must lie between m_first and EndOffset.
    line.Bytes.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(from - m_first),
                      m_bytes.begin() + static_cast<std::ptrdiff_t>(to - m_first));
    return line;
}

std::vector<LinkBytes::Line> LinkBytes::Lines(std::uint64_t from, std::size_t maxLines,
                                              bool pending) const
{
    std::vector<Line> lines;
    std::uint64_t at = std::max(from, m_first);
    const std::uint64_t judged = JudgedEnd();
    // This finds the first frame that ends after at. A start inside a frame therefore begins with
    // that frame's remaining bytes.
    auto frame = std::lower_bound(
        m_frames.begin(), m_frames.end(), at,
        [](const Span& span, std::uint64_t value) { return span.Offset + span.Length <= value; });
    while (at < judged) {
        if (frame != m_frames.end() && frame->Offset <= at) {
            const std::uint64_t end = std::min(frame->Offset + frame->Length, judged);
            lines.push_back(MakeLine(frame->Damaged ? Line::Kind::Damaged : Line::Kind::Frame,
                                     frame->At, at, end));
            lines.back().ChannelsAt = frame->ChannelsAt;
            at = end;
            ++frame;
            continue;
        }
        // Bytes below the last frame's end always have a frame after them.
        const std::uint64_t next = frame != m_frames.end() ? frame->Offset : judged;
        const std::uint64_t end = std::min({next, judged, at + StrayLine});
        const TimePoint told = frame != m_frames.end() ? frame->At : m_frames.back().At;
        lines.push_back(MakeLine(Line::Kind::Stray, told, at, end));
        at = end;
    }
    // The unjudged tail is dated by the read that brought its last byte.
    if (pending && std::max(at, judged) < EndOffset())
        lines.push_back(MakeLine(Line::Kind::Pending, TimeOf(EndOffset() - 1), std::max(at, judged),
                                 EndOffset()));
    // Trimming from the front keeps the newest lines, so a pending line always survives.
    if (lines.size() > maxLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
    return lines;
}
