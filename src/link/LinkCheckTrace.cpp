/*
 * Builds the picture's columns from a link test's frames. Start sets the origin and a 10 ms span,
 * and AddFrame folds each frame into the column its time falls in. Halve doubles the span whenever
 * a frame would land past MaxColumns, and dropouts are kept apart.
 */
#include "link/LinkCheckTrace.h"

#include <algorithm>

void LinkCheckTrace::Start(TimePoint start)
{
    m_start = start;
    m_span = FirstColumnSpan;
    m_columns.clear();
    m_dropouts.clear();
}

void LinkCheckTrace::AddFrame(TimePoint t, const ChannelFrame& frame, std::uint8_t glitches)
{
    // A frame dated before Start goes into column 0.
    auto index = static_cast<std::size_t>(std::max<Duration::rep>(0, (t - m_start) / m_span));
    // Example: at a 10 ms span, a frame 20.48 s in gives index 2048, so one Halve makes the span
    // 20 ms and the index 1024.
    while (index >= MaxColumns) {
        Halve();
        index /= 2;
    }
    // Columns skipped over keep their defaults: no marks, Low 255 and High 0, which min and max in
    // Halve leave neutral.
    if (m_columns.size() <= index)
        m_columns.resize(index + 1);
    Column& column = m_columns[index];
    for (std::size_t k = 0; k < 8; ++k) {
        Lane& lane = column[k];
        if (static_cast<int>(k) >= frame.PresentCount) {
            lane.Marks |= Absent;
            continue;
        }
        lane.Low = std::min(lane.Low, frame.Values[k]);
        lane.High = std::max(lane.High, frame.Values[k]);
        lane.Marks |= Present;
        if (glitches & (1u << k))
            lane.Marks |= Glitch;
    }
}

// Two columns become one of twice the span: extremes widened, marks joined.
void LinkCheckTrace::Halve()
{
    std::vector<Column> merged((m_columns.size() + 1) / 2);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        for (std::size_t k = 0; k < 8; ++k) {
            const Lane& from = m_columns[i][k];
            Lane& to = merged[i / 2][k];
            to.Low = std::min(to.Low, from.Low);
            to.High = std::max(to.High, from.High);
            to.Marks |= from.Marks;
        }
    }
    m_columns = std::move(merged);
    m_span *= 2;
}

void LinkCheckTrace::AddDropout(TimePoint from, TimePoint to)
{
    if (m_dropouts.size() < MaxDropouts)
        m_dropouts.push_back({from, to});
}
