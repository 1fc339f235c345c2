/*
 * Builds a sent byte stream frame by frame, keeping beside each frame the decoded frame it must
 * yield; each fault method edits the bytes and then calls Damage, which records the frames that
 * the change reached.
 */
#include "SentStream.h"

#include <utility>

void SentStream::AddFrame(FrameFormat format, std::uint8_t sync, std::uint8_t spare,
                          const std::array<std::uint8_t, 8>& channels, bool unusual)
{
    Frame frame{m_bytes.size(), ChannelFrame{format, channels, 0}};
    frame.Unusual = unusual;
    m_bytes.push_back(sync);
    if (format == FrameFormat::Sync240)
        m_bytes.push_back(spare);
    m_bytes.insert(m_bytes.end(), channels.begin(), channels.end());

    // What the decoder gives: Mode 2 exchanges channels 1 and 3 before the absent rule.
    ChannelFrame& decoded = frame.Decoded;
    if (m_mode2)
        std::swap(decoded.Values[0], decoded.Values[2]);
    // PresentCount is the run of leading values below AbsentFrom: with AbsentFrom at 240, values
    // {12, 30, 250, 40, ...} give 2, and later values are not counted.
    const int absentFrom = Facts(format).AbsentFrom;
    while (decoded.PresentCount < 8 && decoded.Values[decoded.PresentCount] < absentFrom)
        ++decoded.PresentCount;
    m_frames.push_back(frame);
}

void SentStream::Damage(std::size_t at)
{
    Fault fault{at, m_frames.size(), m_frames.size()};
    // Walks back over the frames whose first ten bytes reach `at`. For Sync255 frames at 0, 9 and
    // 18 with at = 18, frame 2 is neither whole nor intact, frame 1 is not whole but stays intact,
    // and the fault gets FirstOwn 1 and FirstFree 3.
    for (std::size_t f = m_frames.size(); f-- > 0 && m_frames[f].Offset + 10 > at;) {
        if (m_frames[f].Offset <= at) {
            m_frames[f].Whole = false;
            fault.FirstOwn = f;
            const std::size_t length = Facts(m_frames[f].Decoded.Format).Length;
            m_frames[f].Intact = m_frames[f].Intact && m_frames[f].Offset + length <= at;
        }
    }
    m_faults.push_back(fault);
}

void SentStream::CutLastFrame(std::size_t keep)
{
    const std::size_t end = m_frames.back().Offset + keep;
    m_bytes.resize(end);
    Damage(end);
}

void SentStream::InsertGarbage(std::size_t at, const std::vector<std::uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    Damage(at);
}

void SentStream::LoseByte(std::size_t at)
{
    m_bytes.erase(m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
    Damage(at);
}

void SentStream::CorruptByte(std::size_t at, std::uint8_t value)
{
    m_bytes[at] = value;
    Damage(at);
}
