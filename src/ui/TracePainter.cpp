#include "ui/TracePainter.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Kind = LinkTrace::EventKind;

constexpr int LaneCount = TraceLayout::LaneCount;
constexpr int RightMargin = TraceLayout::RightMargin;
// The rows of labels above the lanes: dropouts' lengths, stray bytes' counts, the others.
constexpr int DropoutRow = 0;
constexpr int StrayRow = 1;
constexpr int MarkerRow = 2;
// A glitch or an absence is marked on its own lane, which says enough: no label above.
constexpr int NoLabelRow = -1;
// The least room between two labels of a row: a space and a little more.
constexpr int LabelGap = 8;
// The grid's steps, the least first: about five lines across whatever is shown.
constexpr std::array<qint64, 10> GridSteps = {100,  200,   500,   1000,  2000,
                                              5000, 10000, 15000, 30000, 60000};

const char* MarkerLabel(Kind kind)
{
    switch (kind) {
    case Kind::DeviceLost:
        return "device lost";
    case Kind::DeviceBack:
        return "device back";
    case Kind::PortOpened:
        return "port opened";
    case Kind::Recalibrated:
        return "recalibrated";
    default:
        return "";
    }
}

int RowOf(Kind kind)
{
    if (kind == Kind::Glitch || kind == Kind::AbsentFrames)
        return NoLabelRow;
    return kind == Kind::Dropout ? DropoutRow : kind == Kind::StrayBytes ? StrayRow : MarkerRow;
}

} // namespace

TracePainter::TracePainter(const TraceLayout& layout) : m_layout(layout) {}

void TracePainter::Forget()
{
    m_labels.clear();
    m_clockLabels.clear();
    m_labelKey = {};
}

void TracePainter::Paint(QPainter& painter, const QRegion& region, const Scene& scene)
{
    const QRect plot = m_layout.PlotRect();
    const int legendTop = plot.bottom() + 1 + m_layout.AxisHeight();
    const QRect bounds = region.boundingRect();
    if (bounds.left() < m_layout.NamesWidth())
        PaintLanesNames(painter);
    if (bounds.bottom() >= legendTop)
        PaintLegend(painter, scene);
    for (const QRect& clip : region) {
        const QRect plotClip =
            clip.intersected(QRect(plot.left(), 0, m_layout.Width() - plot.left(), legendTop));
        if (!plotClip.isEmpty())
            PaintPlot(painter, plotClip, scene);
    }
}

void TracePainter::PaintPlot(QPainter& painter, const QRect& clip, const Scene& scene)
{
    const TraceMapping& map = scene.Map;
    const QRect plot = m_layout.PlotRect();
    const Context c{.S = scene,
                    .Plot = plot,
                    .Clip = clip,
                    .From = map.TimeOfColumn(map.ColumnAtX(clip.left())),
                    .To = map.TimeOfColumn(map.ColumnAtX(clip.right()) + 1),
                    .LaneHeight = static_cast<double>(plot.height()) / LaneCount};
    painter.save();
    painter.setClipRect(clip);
    painter.fillRect(clip, m_layout.Color().Background);
    // A label's rectangle above or below the lanes needs none of what is drawn in them.
    const bool lanes = clip.top() <= plot.bottom() && clip.bottom() >= plot.top();
    if (lanes)
        PaintDropouts(painter, c);
    PaintGrid(painter, c);
    if (lanes) {
        PaintLaneMarks(painter, c, Kind::Glitch);
        PaintLanes(painter, c);
        PaintLaneMarks(painter, c, Kind::AbsentFrames);
        PaintAbsentLabels(painter, c);
        PaintEventMarks(painter, c);
    }
    PaintEventLabels(painter, c);
    PaintCursor(painter, c);
    painter.restore();
}

const LinkTrace::Frame* TracePainter::FrameHeldAt(const LinkTrace& trace, TimePoint at,
                                                  TimePoint viewTime)
{
    const std::size_t after = trace.FirstFrameAfter(at);
    if (after == 0 || HoldEnd(trace, after - 1, viewTime) < at)
        return nullptr;
    return &trace.FrameAt(after - 1);
}

QString TracePainter::CursorTime(const LinkTrace& trace, TimePoint at)
{
    return QDateTime::fromMSecsSinceEpoch(trace.WallMsAt(at))
        .toString(QStringLiteral("HH:mm:ss.zzz"));
}

TracePainter::TimePoint TracePainter::HoldEnd(const LinkTrace& trace, std::size_t index,
                                              TimePoint viewTime)
{
    const TimePoint at = trace.FrameAt(index).At;
    const TimePoint next =
        index + 1 < trace.FrameCount() ? trace.FrameAt(index + 1).At : std::max(viewTime, at);
    return next - at > LinkTrace::DropoutGap ? at : next;
}

int TracePainter::LaneTop(const Context& c, int lane) const
{
    return c.Plot.top() + static_cast<int>(std::lround(lane * c.LaneHeight));
}

// The lanes' names, each with its value scale where the lane is tall enough for one: 255 at the
// lane's top, 0 at its bottom.
void TracePainter::PaintLanesNames(QPainter& painter)
{
    const QRect plot = m_layout.PlotRect();
    painter.fillRect(QRect(0, 0, m_layout.NamesWidth(), plot.bottom() + 1 + m_layout.AxisHeight()),
                     m_layout.Color().Background);
    const double laneHeight = static_cast<double>(plot.height()) / LaneCount;
    const bool scaled = laneHeight >= 2.2 * m_layout.Line();
    for (int lane = 0; lane < LaneCount; ++lane) {
        const int top = plot.top() + static_cast<int>(std::lround(lane * laneHeight));
        const int bottom = plot.top() + static_cast<int>(std::lround((lane + 1) * laneHeight));
        const QStaticText& name = Label(QStringLiteral("Channel %1").arg(lane + 1));
        painter.setPen(m_layout.Color().Text);
        painter.drawStaticText(4, (top + bottom - m_layout.Line()) / 2, name);
        if (!scaled)
            continue;
        painter.setPen(m_layout.Color().AbsentText);
        const QStaticText& high = Label(QStringLiteral("255"));
        const QStaticText& low = Label(QStringLiteral("0"));
        painter.drawStaticText(m_layout.NamesWidth() - 4 - static_cast<int>(high.size().width()),
                               top, high);
        painter.drawStaticText(m_layout.NamesWidth() - 4 - static_cast<int>(low.size().width()),
                               bottom - m_layout.Line(), low);
    }
}

void TracePainter::PaintLegend(QPainter& painter, const Scene& scene)
{
    const QRect plot = m_layout.PlotRect();
    const int top = plot.bottom() + 1 + m_layout.AxisHeight();
    painter.fillRect(QRect(0, top, m_layout.Width(), m_layout.Size().height() - top),
                     m_layout.Color().Background);
    const int rowHeight = m_layout.Line() + 4;
    int x = 4;
    int y = top;
    for (const TraceLayout::LegendItem& item : m_layout.Legend(scene.ShownSeconds, scene.Frozen)) {
        const int itemWidth = m_layout.LegendItemWidth(item);
        if (x > 4 && x + itemWidth > m_layout.Width() - RightMargin) {
            x = 4;
            y += rowHeight;
        }
        const int middle = y + rowHeight / 2;
        int textLeft = x;
        if (item.Color.isValid() && item.Band) {
            // Outlined: a band's fill is faint beside the ground, on a dark one most of all.
            const QRect swatch(x, middle - m_layout.Line() / 3, 12, 2 * (m_layout.Line() / 3));
            painter.fillRect(swatch, item.Color);
            painter.setPen(m_layout.Color().AbsentText);
            painter.drawRect(swatch.adjusted(0, 0, -1, -1));
            textLeft += 16;
        } else if (item.Color.isValid()) {
            painter.setPen(QPen(item.Color, 2));
            painter.drawLine(x, middle, x + 12, middle);
            textLeft += 16;
        }
        painter.setPen(m_layout.Color().Text);
        painter.drawText(QRect(textLeft, y, itemWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         item.Text);
        x += itemWidth;
    }
}

// Dropouts: the gap shaded across all lanes, the open one to now.
void TracePainter::PaintDropouts(QPainter& painter, const Context& c)
{
    const auto shade = [&](TimePoint start, TimePoint end) {
        const int x0 = c.S.Map.XOf(start);
        const int x1 = c.S.Map.XOf(end);
        painter.fillRect(QRect(x0, c.Plot.top(), std::max(1, x1 - x0 + 1), c.Plot.height()),
                         m_layout.Color().DropoutFill);
    };
    for (const LinkTrace::Event& event : c.S.Trace.Events()) {
        if (event.Kind == Kind::Dropout && event.End >= c.From && event.At <= c.To)
            shade(event.At, event.End);
    }
    if (const std::optional<TimePoint> open = c.S.Trace.OpenDropoutSince(c.S.ViewTime))
        shade(*open, c.S.ViewTime);
}

// The lanes' borders, and the grid at whole steps of the clock with their times below, each
// time drawn only where it shows whole.
void TracePainter::PaintGrid(QPainter& painter, const Context& c)
{
    painter.setPen(m_layout.Color().Lane);
    for (int lane = 1; lane < LaneCount; ++lane)
        painter.drawLine(c.Clip.left(), LaneTop(c, lane), c.Clip.right(), LaneTop(c, lane));
    painter.drawLine(c.Clip.left(), c.Plot.top(), c.Clip.right(), c.Plot.top());
    painter.drawLine(c.Clip.left(), c.Plot.bottom() + 1, c.Clip.right(), c.Plot.bottom() + 1);
    const qint64 stepMs = GridStepMs(c.S.Map.PixelsPerSecond);
    const auto slack = std::chrono::milliseconds(
        static_cast<qint64>(m_layout.LabelSlack() / c.S.Map.PixelsPerSecond * 1000));
    const int axisTop = c.Plot.bottom() + 4;
    for (qint64 ms = (c.S.Map.WallMs(c.From - slack) / stepMs + 1) * stepMs;
         ms <= c.S.Map.WallMs(c.To + slack); ms += stepMs) {
        const int x = c.S.Map.XOf(c.S.Map.TimeOfWall(ms));
        painter.setPen(m_layout.Color().Grid);
        painter.drawLine(x, c.Plot.top() + 1, x, c.Plot.bottom());
        painter.setPen(m_layout.Color().Lane);
        painter.drawLine(x, c.Plot.bottom() + 1, x, axisTop);
        const QStaticText& label = ClockLabel(ms, c.S.Map.PixelsPerSecond);
        const int width = static_cast<int>(std::ceil(label.size().width()));
        const QRect place(x - width / 2, axisTop, width + 1, m_layout.Line());
        if (place.intersects(c.Clip) && WhollyShown(place) &&
            !place.intersects(CursorTimeRect(c))) {
            painter.setPen(m_layout.Color().Text);
            painter.drawStaticText(place.topLeft(), label);
        }
    }
}

// Each frame as a step of its value, from its arrival until the next frame, not across a
// dropout; an absent channel as a grey band.
void TracePainter::PaintLanes(QPainter& painter, const Context& c)
{
    std::size_t first = c.S.Trace.FirstFrameAfter(c.From);
    if (first > 0)
        --first;
    const std::size_t last = std::min(c.S.Trace.FrameCount(), c.S.Trace.FirstFrameAfter(c.To) + 1);
    for (int lane = 0; lane < LaneCount; ++lane)
        PaintLane(painter, c, lane, first, last);
}

void TracePainter::PaintLane(QPainter& painter, const Context& c, int lane, std::size_t first,
                             std::size_t last)
{
    const int top = LaneTop(c, lane);
    const int bottom = LaneTop(c, lane + 1);
    const auto valueY = [&](int value) {
        return static_cast<int>(std::lround(top + 2 + (255 - value) * (c.LaneHeight - 5) / 255));
    };
    std::vector<QPoint> points;
    points.reserve(2 * (last - first) + 2);
    int absentFrom = 0;
    int absentTo = -1;
    bool absent = false;
    const auto flushLine = [&] {
        if (points.size() > 1) {
            painter.setPen(m_layout.Color().Value);
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
        points.clear();
    };
    const auto flushAbsent = [&] {
        if (absent)
            painter.fillRect(QRect(absentFrom, top + 2, std::max(1, absentTo - absentFrom + 1),
                                   bottom - top - 3),
                             m_layout.Color().AbsentFill);
        absent = false;
    };
    bool joined = false;
    for (std::size_t i = first; i < last; ++i) {
        const LinkTrace::Frame& frame = c.S.Trace.FrameAt(i);
        const TimePoint end = HoldEnd(c.S.Trace, i, c.S.ViewTime);
        const int x0 = c.S.Map.XOf(frame.At);
        const int x1 = c.S.Map.XOf(end);
        if (lane < frame.PresentCount) {
            flushAbsent();
            if (!joined)
                flushLine();
            const int y = valueY(frame.Values[static_cast<std::size_t>(lane)]);
            points.emplace_back(x0, y);
            points.emplace_back(x1, y);
        } else {
            flushLine();
            if (!absent || !joined) {
                flushAbsent();
                absent = true;
                absentFrom = x0;
            }
            absentTo = x1;
        }
        joined = i + 1 < c.S.Trace.FrameCount() && end == c.S.Trace.FrameAt(i + 1).At;
    }
    flushLine();
    flushAbsent();
}

// "absent" in an absent channel's band, ending at a mark of the clock (four to a grid step),
// where the band is wide enough for it: at the first such mark of the band and at each grid
// line. It is drawn once the band reaches the mark.
void TracePainter::PaintAbsentLabels(QPainter& painter, const Context& c)
{
    painter.setPen(m_layout.Color().AbsentText);
    const QStaticText& label = Label(QStringLiteral("absent"));
    const int labelWidth = static_cast<int>(label.size().width());
    // How many leading channels are present somewhere in the label's width before the mark:
    // the channels after them are absent all along it.
    const auto presentBefore = [&](TimePoint mark) {
        const std::size_t upTo = c.S.Trace.FirstFrameAfter(mark);
        const std::size_t since =
            c.S.Trace.FirstFrameAfter(c.S.Map.TimeOfColumn(c.S.Map.Column(mark) - labelWidth - 4));
        if (upTo == 0 || since == 0 || HoldEnd(c.S.Trace, upTo - 1, c.S.ViewTime) < mark)
            return LaneCount;
        int present = 0;
        for (std::size_t i = since - 1; i < upTo; ++i) {
            present = std::max<int>(present, c.S.Trace.FrameAt(i).PresentCount);
            if (i + 1 < upTo && HoldEnd(c.S.Trace, i, c.S.ViewTime) != c.S.Trace.FrameAt(i + 1).At)
                present = LaneCount;
        }
        return present;
    };
    const qint64 stepMs = GridStepMs(c.S.Map.PixelsPerSecond);
    const qint64 markMs = stepMs / 4;
    const double reachMs = (labelWidth + 4) / c.S.Map.PixelsPerSecond * 1000;
    for (qint64 ms = (c.S.Map.WallMs(c.From) / markMs + 1) * markMs;
         ms <= c.S.Map.WallMs(c.To) + reachMs + markMs; ms += markMs) {
        const TimePoint mark = c.S.Map.TimeOfWall(ms);
        const int x = c.S.Map.XOf(mark);
        if (mark > c.S.ViewTime ||
            !QRect(x - labelWidth - 3, c.Plot.top(), labelWidth + 1, c.Plot.height())
                 .intersects(c.Clip))
            continue;
        const int present = presentBefore(mark);
        const int before =
            ms % stepMs == 0 ? LaneCount : presentBefore(c.S.Map.TimeOfWall(ms - markMs));
        for (int lane = present; lane < std::min(before, LaneCount); ++lane) {
            const int middle = LaneTop(c, lane) + static_cast<int>(c.LaneHeight / 2);
            painter.drawStaticText(x - labelWidth - 3,
                                   middle - static_cast<int>(label.size().height() / 2), label);
        }
    }
}

// The events other than dropouts, within the lanes only, so that no mark crosses a label: a line
// across them, stray bytes a tick at their top and bottom.
void TracePainter::PaintEventMarks(QPainter& painter, const Context& c)
{
    for (const LinkTrace::Event& event : c.S.Trace.Events()) {
        if (event.At > c.To)
            break;
        if (event.End < c.From || event.Kind == Kind::Dropout || event.Kind == Kind::Glitch ||
            event.Kind == Kind::AbsentFrames)
            continue;
        const int x = c.S.Map.XOf(event.At);
        if (event.Kind == Kind::StrayBytes) {
            painter.setPen(QPen(m_layout.Color().Stray, 2));
            painter.drawLine(x, c.Plot.top() + 1, x, c.Plot.top() + 6);
            painter.drawLine(x, c.Plot.bottom() - 5, x, c.Plot.bottom());
            continue;
        }
        const QColor color = event.Kind == Kind::DeviceLost     ? m_layout.Color().Lost
                             : event.Kind == Kind::DeviceBack   ? m_layout.Color().Back
                             : event.Kind == Kind::Recalibrated ? m_layout.Color().Recalibrated
                                                                : m_layout.Color().Opened;
        QPen pen(color);
        if (event.Kind == Kind::Recalibrated)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(x, c.Plot.top() + 1, x, c.Plot.bottom());
    }
}

// A glitch or a channel's absence, on that channel's lane only: a bar from its first frame to
// the frame after it, at the lane's top and bottom. A glitch's goes under the values, which stay
// whole; an absence's over the grey of the channel absent, where no value is.
void TracePainter::PaintLaneMarks(QPainter& painter, const Context& c, Kind kind)
{
    for (const LinkTrace::Event& event : c.S.Trace.Events()) {
        if (event.At > c.To)
            break;
        if (event.Kind != kind || event.End < c.From || event.Channel < 1 ||
            event.Channel > LaneCount)
            continue;
        const int x0 = c.S.Map.XOf(event.At);
        const int x1 = std::max(x0 + 2, c.S.Map.XOf(event.End));
        const int top = LaneTop(c, event.Channel - 1) + 1;
        const int bottom = LaneTop(c, event.Channel) - 1;
        const int bar = std::max(2, (bottom - top) / 5);
        const QColor color =
            kind == Kind::Glitch ? m_layout.Color().Glitch : m_layout.Color().AbsentMark;
        painter.fillRect(QRect(x0, top, x1 - x0, bar), color);
        painter.fillRect(QRect(x0, bottom - bar + 1, x1 - x0, bar), color);
    }
}

void TracePainter::PaintEventLabels(QPainter& painter, const Context& c)
{
    if (c.Clip.top() >= m_layout.TopBand())
        return;
    for (const PlacedLabel& placed : EventLabels(c.S.Trace, c.S.Map)) {
        if (placed.Row == NoLabelRow)
            continue;
        const QRect place = LabelRect(c.S.Map, placed);
        if (!place.intersects(c.Clip) || !WhollyShown(place))
            continue;
        const Kind kind = c.S.Trace.Events()[placed.First].Kind;
        painter.setPen(placed.Row == DropoutRow   ? m_layout.Color().DropoutText
                       : placed.Row == StrayRow   ? m_layout.Color().Stray
                       : kind == Kind::DeviceLost ? m_layout.Color().Lost
                       : kind == Kind::DeviceBack ? m_layout.Color().Back
                       : kind == Kind::Recalibrated && placed.Count == 1
                           ? m_layout.Color().Recalibrated
                           : m_layout.Color().Text);
        painter.drawStaticText(place.topLeft(), Label(EventLabelText(c.S.Trace, placed)));
    }
}

// Every event's label, in its row: a dropout's length centred over its band where the band is
// wide enough, the others just right of their mark. The wanted list is indexed like the events.
std::vector<PlacedLabel> TracePainter::PlaceEventLabels(const LinkTrace& trace,
                                                        const TraceMapping& map) const
{
    const QFontMetrics metrics(m_layout.Font());
    std::vector<WantedLabel> wanted;
    wanted.reserve(trace.Events().size());
    for (const LinkTrace::Event& event : trace.Events()) {
        const qint64 at = map.Column(event.At);
        qint64 left = at + 3;
        if (event.Kind == Kind::Dropout) {
            const int width = metrics.horizontalAdvance(QString::fromStdString(
                LinkEventText(event).substr(std::string_view("dropout ").size())));
            const qint64 end = map.Column(event.End);
            left = end - at > width + 4 ? (at + end - width) / 2 : at + 2;
        }
        wanted.push_back({.Left = left, .Row = RowOf(event.Kind)});
    }
    const auto width = [&](const PlacedLabel& label) {
        return metrics.horizontalAdvance(EventLabelText(trace, label));
    };
    return PlaceTraceLabels(wanted, width, LabelGap);
}

// One event's label, or what a label that speaks for several says: how many dropouts or events,
// or the stray bytes' count added up.
QString TracePainter::EventLabelText(const LinkTrace& trace, const PlacedLabel& label) const
{
    const LinkTrace::Event& first = trace.Events()[label.First];
    if (label.Row == StrayRow) {
        std::uint64_t count = 0;
        for (std::size_t i = label.First; i <= label.Last; ++i) {
            if (trace.Events()[i].Kind == Kind::StrayBytes)
                count += trace.Events()[i].Count;
        }
        return QString::number(count);
    }
    if (label.Count > 1)
        return QStringLiteral("%1 %2")
            .arg(label.Count)
            .arg(label.Row == DropoutRow ? QStringLiteral("dropouts") : QStringLiteral("events"));
    if (first.Kind == Kind::Dropout) {
        const auto ms = std::chrono::duration<double, std::milli>(first.End - first.At);
        return QStringLiteral("%1 ms").arg(std::lround(ms.count()));
    }
    return QString::fromLatin1(MarkerLabel(first.Kind));
}

QRect TracePainter::LabelRect(const TraceMapping& map, const PlacedLabel& label) const
{
    return QRect(map.X(label.Left), label.Row * m_layout.Line() + 1, label.Width + 1,
                 m_layout.Line());
}

// Frozen: a line at the cursor, its time on the axis and each channel's value beside it, on the
// side where there is room.
void TracePainter::PaintCursor(QPainter& painter, const Context& c)
{
    if (!c.S.Cursor)
        return;
    const int x = c.S.Map.XOf(*c.S.Cursor);
    if (x < c.Plot.left() || x > c.Plot.right())
        return;
    painter.setPen(QPen(m_layout.Color().Text, 1, Qt::DashLine));
    painter.drawLine(x, c.Plot.top(), x, c.Plot.bottom());
    const QFontMetrics metrics(m_layout.Font());
    const auto box = [&](const QString& text, int middleY) {
        const int width = metrics.horizontalAdvance(text) + 6;
        const int left = x + 4 + width <= c.Plot.right() ? x + 4 : x - 4 - width;
        const QRect place(left, middleY - m_layout.Line() / 2, width, m_layout.Line());
        painter.fillRect(place, m_layout.Color().Background);
        painter.setPen(m_layout.Color().Text);
        painter.drawRect(place.adjusted(0, 0, -1, -1));
        painter.drawText(place, Qt::AlignCenter, text);
    };
    const LinkTrace::Frame* frame = FrameHeldAt(c.S.Trace, *c.S.Cursor, c.S.ViewTime);
    for (int lane = 0; lane < LaneCount; ++lane) {
        QString value = QStringLiteral("no frame");
        if (frame)
            value = lane < frame->PresentCount
                        ? QString::number(frame->Values[static_cast<std::size_t>(lane)])
                        : QStringLiteral("absent");
        box(value, LaneTop(c, lane) + static_cast<int>(c.LaneHeight / 2));
    }
    const QRect timeBox = CursorTimeRect(c);
    painter.fillRect(timeBox, m_layout.Color().Background);
    painter.setPen(m_layout.Color().Text);
    painter.drawRect(timeBox.adjusted(0, 0, -1, -1));
    painter.drawText(timeBox, Qt::AlignCenter, CursorTime(c.S.Trace, *c.S.Cursor));
}

// The cursor's time on the axis, centred under it and kept within the plot; none without one.
QRect TracePainter::CursorTimeRect(const Context& c) const
{
    if (!c.S.Cursor)
        return {};
    const int width =
        QFontMetrics(m_layout.Font()).horizontalAdvance(CursorTime(c.S.Trace, *c.S.Cursor)) + 6;
    const int left = std::clamp(c.S.Map.XOf(*c.S.Cursor) - width / 2, c.Plot.left(),
                                std::max(c.Plot.left(), c.Plot.right() - width));
    return QRect(left, c.Plot.bottom() + 2, width, m_layout.Line() + 2);
}

const QStaticText& TracePainter::Label(const QString& text)
{
    // Laid out once: labels recur in strip after strip.
    if (m_labels.size() > 256)
        m_labels.clear();
    auto it = m_labels.find(text);
    if (it == m_labels.end()) {
        it = m_labels.insert(text, QStaticText(text));
        it->setTextFormat(Qt::PlainText);
        it->prepare(QTransform(), m_layout.Font());
    }
    return *it;
}

bool TracePainter::WhollyShown(const QRect& rect) const
{
    return rect.left() >= m_layout.PlotRect().left() && rect.right() < m_layout.Width();
}

// A clock time under the axis, to the tenth of a second where the grid's step is shorter than one.
// Written once: formatting a clock time costs more than drawing it.
const QStaticText& TracePainter::ClockLabel(qint64 wallMs, double pixelsPerSecond)
{
    const bool tenths = GridStepMs(pixelsPerSecond) < 1000;
    const qint64 key = 2 * wallMs + (tenths ? 1 : 0);
    if (m_clockLabels.size() > 64)
        m_clockLabels.clear();
    auto it = m_clockLabels.find(key);
    if (it == m_clockLabels.end()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(wallMs);
        QStaticText text(tenths ? time.toString(QStringLiteral("HH:mm:ss.zzz")).chopped(2)
                                : time.toString(QStringLiteral("HH:mm:ss")));
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), m_layout.Font());
        it = m_clockLabels.insert(key, text);
    }
    return *it;
}

qint64 TracePainter::GridStepMs(double pixelsPerSecond) const
{
    // Room for a clock time and as much again between two of them.
    const double room = 2.2 * m_layout.ClockWidth();
    for (const qint64 step : GridSteps) {
        if (static_cast<double>(step) / 1000 * pixelsPerSecond >= room)
            return step;
    }
    return GridSteps.back();
}

const std::vector<PlacedLabel>& TracePainter::EventLabels(const LinkTrace& trace,
                                                          const TraceMapping& map)
{
    const std::deque<LinkTrace::Event>& events = trace.Events();
    LabelKey key{.Trace = &trace, .Count = events.size(), .PixelsPerSecond = map.PixelsPerSecond};
    if (!events.empty()) {
        key.FirstAt = events.front().At;
        key.LastAt = events.back().At;
        key.LastEnd = events.back().End;
        key.LastCount = events.back().Count;
    }
    if (key != m_labelKey) {
        m_labelKey = key;
        m_eventLabels = PlaceEventLabels(trace, map);
    }
    return m_eventLabels;
}
