/*
 * Feeds a byte stream through a FrameDecoder into a LinkCheck, and dates each frame by its read's
 * arrival or, for Counted timing, by its place in the stream at CountedPeriod. Stray bytes go over
 * as the growth in the decoder's count since it was last noted, ahead of the frame they came
 * before and once more at Finish.
 */
#include "link/LinkCheckDecoder.h"

void LinkCheckDecoder::Start(TimePoint start, std::optional<LinkCheck::Duration> length,
                             LinkCheck::Timing timing)
{
    m_check.Start(start, length, timing);
    m_start = start;
    m_timing = timing;
    // Strays the decoder counted before this start are not this test's.
    m_strayNoted = m_decoder.StrayBytes();
    m_received = 0;
    m_frames = 0;
}

LinkCheckDecoder::TimePoint LinkCheckDecoder::Dated(TimePoint arrival) const
{
    if (m_timing == LinkCheck::Timing::Arrival)
        return arrival;
    // Frame n counts from zero: the fourth frame is dated start + 67.5 ms.
    return m_start + CountedPeriod * static_cast<std::int64_t>(m_frames);
}

void LinkCheckDecoder::Take(TimePoint arrival, const std::uint8_t* bytes, std::size_t count,
                            bool mode2)
{
    m_received += count;
    for (std::size_t i = 0; i < count; ++i) {
        if (m_decoder.Realignments() != m_realignments) {
            m_realignments = m_decoder.Realignments();
            m_check.Realigned(Dated(arrival));
        }
        for (const FrameDecoder::Decoded& decoded : m_decoder.PushByte(bytes[i], mode2)) {
            const TimePoint at = Dated(arrival);
            if (const std::uint64_t stray = m_decoder.StrayBytes() - m_strayNoted)
                m_check.AddStray(at, stray);
            m_strayNoted = m_decoder.StrayBytes();
            m_check.AddFrame(at, decoded.Frame, decoded.Offset);
            ++m_frames;
        }
    }
}

LinkCheckResult LinkCheckDecoder::Finish(TimePoint end)
{
    if (m_timing == LinkCheck::Timing::Counted)
        end = Dated(end);
    if (const std::uint64_t stray = m_decoder.StrayBytes() - m_strayNoted)
        m_check.AddStray(end, stray);
    m_strayNoted = m_decoder.StrayBytes();
    return m_check.Finish(end);
}
