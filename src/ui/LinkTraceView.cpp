#include "ui/LinkTraceView.h"

#include "ui/Desktop.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Kind = LinkTrace::EventKind;

constexpr int LaneCount = 8;
constexpr int RightMargin = 4;
// The rows of labels above the lanes: dropouts' lengths, stray bytes' counts, the others.
constexpr int DropoutRow = 0;
constexpr int StrayRow = 1;
constexpr int MarkerRow = 2;
// A glitch or an absence is marked on its own lane, which says enough: no label above.
constexpr int NoLabelRow = -1;
// The least room between two labels of a row: a space and a little more.
constexpr int LabelGap = 8;
// What can be shown across, frozen; live, the span's 10, 30 or 60 s.
constexpr std::array<double, 6> ZoomSeconds = {1, 2, 5, 10, 30, 60};
// The grid's steps, the least first: about five lines across whatever is shown.
constexpr std::array<qint64, 10> GridSteps = {100,  200,   500,   1000,  2000,
                                              5000, 10000, 15000, 30000, 60000};

QColor Mix(const QColor& from, const QColor& to, double share)
{
    const auto channel = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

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

LinkTraceView::LinkTraceView(const LinkTrace& trace, QWidget* parent)
    : QWidget(parent), m_trace(trace), m_epoch(LinkTrace::Clock::now()),
      m_epochWallMs(trace.WallMsAt(m_epoch)), m_viewTime(m_epoch), m_shownUntil(m_epoch)
{
    // It paints every pixel itself, so that a scroll can move what is drawn instead of
    // repainting it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Link trace"));
    setToolTip(QStringLiteral(
        "Space or a click freezes it. Frozen: a click or Left and Right put the cursor, + and - "
        "zoom, Page Up and Page Down or the wheel move through the last minute"));
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, &LinkTraceView::Tick);
    UpdateMetrics();
}

LinkTraceView::~LinkTraceView() = default;

void LinkTraceView::UpdateMetrics()
{
    const QFontMetrics metrics = fontMetrics();
    m_line = metrics.height();
    m_clockWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.0"));
    m_clockLabels.clear();
    m_namesWidth = metrics.horizontalAdvance(QStringLiteral("Channel 8")) +
                   metrics.horizontalAdvance(QStringLiteral(" 255")) + 10;
    m_topBand = 3 * m_line + 2;
    m_axisHeight = m_line + 6;
    m_legendHeight = LegendRows(width()) * (m_line + 4) + 2;
    m_labelSlack = metrics.horizontalAdvance(QStringLiteral("00:00:00.0 device back")) / 2 + 20;
    m_labels.clear();
    m_labelKey = {};

    const QPalette& p = palette();
    const QColor base = p.color(QPalette::Base);
    const QColor text = p.color(QPalette::Text);
    const bool dark = base.lightness() < 128;
    m_colors = {.Background = base,
                .Text = text,
                .Lane = Mix(base, text, 0.22),
                .Grid = Mix(base, text, 0.1),
                .Value = dark ? QColor(120, 175, 255) : QColor(0, 60, 160),
                .AbsentFill = Mix(base, text, 0.12),
                .AbsentText = Mix(base, text, 0.6),
                .DropoutFill = Mix(base, QColor(230, 0, 0), dark ? 0.35 : 0.16),
                .DropoutText = dark ? QColor(255, 130, 130) : QColor(170, 0, 0),
                .Stray = dark ? QColor(255, 165, 60) : QColor(205, 95, 0),
                .Lost = dark ? QColor(255, 110, 110) : QColor(170, 0, 0),
                .Back = dark ? QColor(100, 215, 100) : QColor(0, 130, 0),
                .Opened = Mix(base, text, 0.55),
                .Recalibrated = dark ? QColor(150, 150, 255) : QColor(60, 60, 220),
                .Glitch = dark ? QColor(255, 110, 220) : QColor(190, 0, 130),
                .AbsentMark = dark ? QColor(230, 200, 80) : QColor(140, 105, 0)};
}

void LinkTraceView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        UpdateMetrics();
        updateGeometry();
        update();
    }
}

QSize LinkTraceView::sizeHint() const
{
    // About two pixels a frame at 10 s.
    return {m_namesWidth + 900 + RightMargin,
            m_topBand + LaneCount * 44 + m_axisHeight + m_legendHeight};
}

QSize LinkTraceView::minimumSizeHint() const
{
    return {m_namesWidth + 200 + RightMargin,
            m_topBand + LaneCount * std::max(12, m_line) + m_axisHeight + m_legendHeight};
}

void LinkTraceView::SetSpanSeconds(int seconds)
{
    if (seconds == m_spanSeconds)
        return;
    m_spanSeconds = seconds;
    if (Frozen()) {
        m_zoomSeconds = seconds;
        ClampFrozenView();
        emit ViewChanged();
    } else {
        m_rightColumn = Mapping().Column(m_viewTime);
        RestartTicks();
    }
    update();
}

void LinkTraceView::SetFrozen(bool frozen)
{
    if (frozen == Frozen())
        return;
    if (frozen) {
        m_frozen = std::make_unique<LinkTrace>(m_trace);
        m_frozenAt = m_viewTime;
        m_frozenRight = m_viewTime;
        m_zoomSeconds = m_spanSeconds;
        m_ticks.stop();
    } else {
        m_frozen.reset();
        m_cursor.reset();
        m_viewTime = LinkTrace::Clock::now();
        m_shownUntil = m_viewTime;
        m_rightColumn = Mapping().Column(m_viewTime);
        RestartTicks();
    }
    update();
}

QImage LinkTraceView::Picture()
{
    return grab().toImage();
}

QRect LinkTraceView::PlotRect() const
{
    return QRect(m_namesWidth, m_topBand, std::max(1, width() - m_namesWidth - RightMargin),
                 std::max(LaneCount, height() - m_topBand - m_axisHeight - m_legendHeight));
}

double LinkTraceView::PixelsPerSecond() const
{
    return static_cast<double>(PlotRect().width()) / ShownSeconds();
}

TraceMapping LinkTraceView::Mapping() const
{
    TraceMapping map{.Epoch = m_epoch,
                     .EpochWallMs = m_epochWallMs,
                     .PixelsPerSecond = PixelsPerSecond(),
                     .RightColumn = m_rightColumn,
                     .PlotRight = PlotRect().right()};
    if (Frozen())
        map.RightColumn = map.Column(m_frozenRight);
    return map;
}

qint64 LinkTraceView::GridStepMs() const
{
    // Room for a clock time and as much again between two of them.
    const double room = 2.2 * m_clockWidth;
    for (const qint64 step : GridSteps) {
        if (static_cast<double>(step) / 1000 * PixelsPerSecond() >= room)
            return step;
    }
    return GridSteps.back();
}

// A clock time under the axis, to the tenth of a second where the grid's step is shorter than one.
// Written once: formatting a clock time costs more than drawing it.
const QStaticText& LinkTraceView::ClockLabel(qint64 wallMs)
{
    const bool tenths = GridStepMs() < 1000;
    const qint64 key = 2 * wallMs + (tenths ? 1 : 0);
    if (m_clockLabels.size() > 64)
        m_clockLabels.clear();
    auto it = m_clockLabels.find(key);
    if (it == m_clockLabels.end()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(wallMs);
        QStaticText text(tenths ? time.toString(QStringLiteral("HH:mm:ss.zzz")).chopped(2)
                                : time.toString(QStringLiteral("HH:mm:ss")));
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), font());
        it = m_clockLabels.insert(key, text);
    }
    return *it;
}

void LinkTraceView::RestartTicks()
{
    if (!isVisible() || Frozen()) {
        m_ticks.stop();
        return;
    }
    // Once per screen refresh, or once per pixel of time where that is longer. Frames move it
    // on as they come; the timer only where none comes, at half that pace.
    const double periodMs = std::max(1000 / Desktop::RefreshHz(this), 1000 / PixelsPerSecond());
    m_tickPeriod = std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double, std::milli>(periodMs));
    m_ticks.start(static_cast<int>(std::ceil(2 * periodMs)));
}

void LinkTraceView::FrameArrived(TimePoint at)
{
    if (!m_ticks.isActive() || at - m_lastTick < m_tickPeriod)
        return;
    Tick();
    m_ticks.start();
}

void LinkTraceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Frozen()) {
        m_viewTime = LinkTrace::Clock::now();
        m_shownUntil = m_viewTime;
        m_rightColumn = Mapping().Column(m_viewTime);
    }
    RestartTicks();
}

void LinkTraceView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_ticks.stop();
}

void LinkTraceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_legendHeight = LegendRows(width()) * (m_line + 4) + 2;
    if (!Frozen())
        m_rightColumn = Mapping().Column(m_viewTime);
    m_labelKey = {};
    RestartTicks();
}

void LinkTraceView::Tick()
{
    const TimePoint now = LinkTrace::Clock::now();
    m_lastTick = now;
    ScrollTo(now);
    // Events that came or grew since the last tick, where they are drawn: their marks, and any
    // label that their coming moved.
    const std::vector<PlacedLabel> before = m_eventLabels;
    const TraceMapping map = Mapping();
    for (const PlacedLabel& label : EventLabels()) {
        if (std::find(before.begin(), before.end(), label) == before.end())
            update(LabelRect(map, label));
    }
    for (const PlacedLabel& label : before) {
        if (std::find(m_eventLabels.begin(), m_eventLabels.end(), label) == m_eventLabels.end())
            update(LabelRect(map, label));
    }
    for (const LinkTrace::Event& event : m_trace.Events()) {
        if (event.End >= m_shownUntil)
            InvalidateTimes(event.At, event.End, 2);
    }
    // A mark of the clock that has just come: the "absent" labels before it.
    const qint64 stepMs = GridStepMs() / 4;
    if (map.WallMs(now) / stepMs != map.WallMs(m_shownUntil) / stepMs) {
        const int x = map.XOf(map.TimeOfWall(map.WallMs(now) / stepMs * stepMs));
        const QRect plot = PlotRect();
        update(QRect(x - m_labelSlack, plot.top(), m_labelSlack + 2, plot.height()));
    }
    // A gap that has just become a dropout is shaded from its start.
    const std::optional<TimePoint> open = m_trace.OpenDropoutSince(now);
    if (open && !m_openDropoutShown)
        InvalidateTimes(*open, now, 0);
    m_openDropoutShown = open.has_value();
    m_shownUntil = now;
}

// Moves what is drawn aside by the columns that time has moved on, for Qt to paint the strip
// it uncovers.
void LinkTraceView::ScrollTo(TimePoint now)
{
    const qint64 right = Mapping().Column(now);
    const qint64 moved = right - m_rightColumn;
    const bool newFrame =
        m_trace.FrameCount() > 0 && m_trace.FrameAt(m_trace.FrameCount() - 1).At > m_shownUntil;
    m_viewTime = now;
    const QRect plot = PlotRect();
    // The legend below the axis stays.
    const QRect moving(plot.left(), 0, plot.width() + RightMargin, plot.bottom() + m_axisHeight);
    if (moved >= plot.width()) {
        m_rightColumn = right;
        update(moving);
    } else if (moved > 0) {
        m_rightColumn = right;
        // The columns before the strip are painted again, as the step that ended there may go on
        // or turn.
        scroll(static_cast<int>(-moved), 0, moving);
        update(
            QRect(plot.right() - static_cast<int>(moved) - 2, 0, 3 + RightMargin, moving.height()));
        InvalidateEdgeLabels(moved);
    } else if (newFrame) {
        update(QRect(plot.right() - 2, 0, 3, moving.height()));
    }
}

// Labels are drawn only where they show whole: those at an edge of the plot, which the scroll of
// `moved` columns may have brought in at the right or out at the left, are painted again.
void LinkTraceView::InvalidateEdgeLabels(qint64 moved)
{
    const QRect plot = PlotRect();
    const auto atAnEdge = [&](const QRect& label) {
        return (label.left() <= plot.left() + moved + 1 && label.right() >= plot.left()) ||
               (label.right() >= width() - moved - 1 && label.left() < width());
    };
    // The lanes' names stay: only the plot's side is painted again.
    const auto update = [this, &plot](const QRect& label) {
        QWidget::update(label.intersected(QRect(plot.left(), 0, width() - plot.left(), height())));
    };
    const TraceMapping map = Mapping();
    for (const PlacedLabel& label : EventLabels()) {
        const QRect place = LabelRect(map, label);
        if (atAnEdge(place))
            update(place);
    }
    // The clock's labels under the axis, near either edge.
    const qint64 stepMs = GridStepMs();
    const int axisTop = plot.bottom() + 4;
    for (const int edge : {plot.left(), width()}) {
        const qint64 from = map.WallMs(map.TimeOfColumn(map.ColumnAtX(edge - m_labelSlack)));
        const qint64 to = map.WallMs(map.TimeOfColumn(map.ColumnAtX(edge + m_labelSlack)));
        for (qint64 ms = (from / stepMs + 1) * stepMs; ms <= to; ms += stepMs) {
            const int width = static_cast<int>(std::ceil(ClockLabel(ms).size().width()));
            const QRect place(map.XOf(map.TimeOfWall(ms)) - width / 2, axisTop, width + 1, m_line);
            if (atAnEdge(place))
                update(place);
        }
    }
}

void LinkTraceView::InvalidateTimes(TimePoint from, TimePoint to, int slack)
{
    const QRect plot = PlotRect();
    const TraceMapping map = Mapping();
    const int left = std::max(plot.left(), map.XOf(from) - slack);
    const int right = std::min(plot.right(), map.XOf(to) + slack);
    if (right >= left)
        update(QRect(left, 0, right - left + 1, plot.bottom() + m_axisHeight));
}

const QStaticText& LinkTraceView::Label(const QString& text)
{
    // Laid out once: labels recur in strip after strip.
    if (m_labels.size() > 256)
        m_labels.clear();
    auto it = m_labels.find(text);
    if (it == m_labels.end()) {
        it = m_labels.insert(text, QStaticText(text));
        it->setTextFormat(Qt::PlainText);
        it->prepare(QTransform(), font());
    }
    return *it;
}

bool LinkTraceView::WhollyShown(const QRect& rect) const
{
    return rect.left() >= PlotRect().left() && rect.right() < width();
}

LinkTraceView::TimePoint LinkTraceView::HoldEnd(const LinkTrace& trace, std::size_t index,
                                                TimePoint viewTime)
{
    const TimePoint at = trace.FrameAt(index).At;
    const TimePoint next =
        index + 1 < trace.FrameCount() ? trace.FrameAt(index + 1).At : std::max(viewTime, at);
    return next - at > LinkTrace::DropoutGap ? at : next;
}

int LinkTraceView::LaneTop(const PaintContext& c, int lane) const
{
    return c.Plot.top() + static_cast<int>(std::lround(lane * c.LaneHeight));
}

// Each rectangle of what changed on its own: the strip time uncovers at the right and a label at
// the left edge are far apart, and what lies between them is drawn already.
void LinkTraceView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect plot = PlotRect();
    const int legendTop = plot.bottom() + 1 + m_axisHeight;
    if (event->rect().left() < m_namesWidth)
        PaintLanesNames(painter);
    if (event->rect().bottom() >= legendTop)
        PaintLegend(painter);
    for (const QRect& clip : event->region()) {
        const QRect traceClip =
            clip.intersected(QRect(plot.left(), 0, width() - plot.left(), legendTop));
        if (!traceClip.isEmpty())
            PaintTrace(painter, traceClip);
    }
}

// The lanes' names, each with its value scale where the lane is tall enough for one: 255 at the
// lane's top, 0 at its bottom.
void LinkTraceView::PaintLanesNames(QPainter& painter)
{
    const QRect plot = PlotRect();
    painter.fillRect(QRect(0, 0, m_namesWidth, plot.bottom() + 1 + m_axisHeight),
                     m_colors.Background);
    const double laneHeight = static_cast<double>(plot.height()) / LaneCount;
    const bool scaled = laneHeight >= 2.2 * m_line;
    for (int lane = 0; lane < LaneCount; ++lane) {
        const int top = plot.top() + static_cast<int>(std::lround(lane * laneHeight));
        const int bottom = plot.top() + static_cast<int>(std::lround((lane + 1) * laneHeight));
        const QStaticText& name = Label(QStringLiteral("Channel %1").arg(lane + 1));
        painter.setPen(m_colors.Text);
        painter.drawStaticText(4, (top + bottom - m_line) / 2, name);
        if (!scaled)
            continue;
        painter.setPen(m_colors.AbsentText);
        const QStaticText& high = Label(QStringLiteral("255"));
        const QStaticText& low = Label(QStringLiteral("0"));
        painter.drawStaticText(m_namesWidth - 4 - static_cast<int>(high.size().width()), top, high);
        painter.drawStaticText(m_namesWidth - 4 - static_cast<int>(low.size().width()),
                               bottom - m_line, low);
    }
}

// What the marks mean, in the colours they are drawn in, and the seconds shown across.
std::vector<LinkTraceView::LegendItem> LinkTraceView::Legend() const
{
    return {{m_colors.Value, false, QStringLiteral("value 0 to 255")},
            {m_colors.AbsentFill, true, QStringLiteral("absent")},
            {m_colors.DropoutFill, true, QStringLiteral("dropout, its length")},
            {m_colors.Stray, false, QStringLiteral("stray bytes, their count")},
            {m_colors.Glitch, false, QStringLiteral("glitch")},
            {m_colors.AbsentMark, false, QStringLiteral("absent for frames")},
            {m_colors.Recalibrated, false, QStringLiteral("recalibrated")},
            {m_colors.Lost, false, QStringLiteral("device lost")},
            {m_colors.Back, false, QStringLiteral("back")},
            {QColor(), false,
             QStringLiteral("%1 s across%2")
                 .arg(ShownSeconds())
                 .arg(Frozen() ? QStringLiteral(", frozen") : QString())}};
}

// The legend's items flow into as many rows as the width takes; each row a line of text high.
int LinkTraceView::LegendItemWidth(const LegendItem& item) const
{
    return (item.Color.isValid() ? 16 : 0) + fontMetrics().horizontalAdvance(item.Text) + 14;
}

int LinkTraceView::LegendRows(int width) const
{
    int rows = 1;
    int x = 4;
    for (LegendItem item : Legend()) {
        // The seconds across at their widest, so that freezing or zooming moves no lane.
        if (!item.Color.isValid())
            item.Text = QStringLiteral("60 s across, frozen");
        const int itemWidth = LegendItemWidth(item);
        if (x > 4 && x + itemWidth > width - RightMargin) {
            ++rows;
            x = 4;
        }
        x += itemWidth;
    }
    return rows;
}

void LinkTraceView::PaintLegend(QPainter& painter)
{
    const QRect plot = PlotRect();
    const int top = plot.bottom() + 1 + m_axisHeight;
    painter.fillRect(QRect(0, top, width(), height() - top), m_colors.Background);
    const int rowHeight = m_line + 4;
    int x = 4;
    int y = top;
    for (const LegendItem& item : Legend()) {
        const int itemWidth = LegendItemWidth(item);
        if (x > 4 && x + itemWidth > width() - RightMargin) {
            x = 4;
            y += rowHeight;
        }
        const int middle = y + rowHeight / 2;
        int textLeft = x;
        if (item.Color.isValid() && item.Band) {
            painter.fillRect(QRect(x, middle - m_line / 3, 12, 2 * (m_line / 3)), item.Color);
            textLeft += 16;
        } else if (item.Color.isValid()) {
            painter.setPen(QPen(item.Color, 2));
            painter.drawLine(x, middle, x + 12, middle);
            textLeft += 16;
        }
        painter.setPen(m_colors.Text);
        painter.drawText(QRect(textLeft, y, itemWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         item.Text);
        x += itemWidth;
    }
}

void LinkTraceView::PaintTrace(QPainter& painter, const QRect& clip)
{
    const LinkTrace& trace = Shown();
    const TraceMapping map = Mapping();
    const QRect plot = PlotRect();
    const PaintContext c{.Trace = trace,
                         .Map = map,
                         .Plot = plot,
                         .Clip = clip,
                         .From = map.TimeOfColumn(map.ColumnAtX(clip.left())),
                         .To = map.TimeOfColumn(map.ColumnAtX(clip.right()) + 1),
                         .ViewTime = ShownUntil(),
                         .LaneHeight = static_cast<double>(plot.height()) / LaneCount};
    painter.save();
    painter.setClipRect(clip);
    painter.fillRect(clip, m_colors.Background);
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

// Dropouts: the gap shaded across all lanes, the open one to now.
void LinkTraceView::PaintDropouts(QPainter& painter, const PaintContext& c)
{
    const auto shade = [&](TimePoint start, TimePoint end) {
        const int x0 = c.Map.XOf(start);
        const int x1 = c.Map.XOf(end);
        painter.fillRect(QRect(x0, c.Plot.top(), std::max(1, x1 - x0 + 1), c.Plot.height()),
                         m_colors.DropoutFill);
    };
    for (const LinkTrace::Event& event : c.Trace.Events()) {
        if (event.Kind == Kind::Dropout && event.End >= c.From && event.At <= c.To)
            shade(event.At, event.End);
    }
    if (const std::optional<TimePoint> open = c.Trace.OpenDropoutSince(c.ViewTime))
        shade(*open, c.ViewTime);
}

// The lanes' borders, and the grid at whole steps of the clock with their times below, each
// time drawn only where it shows whole.
void LinkTraceView::PaintGrid(QPainter& painter, const PaintContext& c)
{
    painter.setPen(m_colors.Lane);
    for (int lane = 1; lane < LaneCount; ++lane)
        painter.drawLine(c.Clip.left(), LaneTop(c, lane), c.Clip.right(), LaneTop(c, lane));
    painter.drawLine(c.Clip.left(), c.Plot.top(), c.Clip.right(), c.Plot.top());
    painter.drawLine(c.Clip.left(), c.Plot.bottom() + 1, c.Clip.right(), c.Plot.bottom() + 1);
    const qint64 stepMs = GridStepMs();
    const auto slack =
        std::chrono::milliseconds(static_cast<qint64>(m_labelSlack / c.Map.PixelsPerSecond * 1000));
    const int axisTop = c.Plot.bottom() + 4;
    for (qint64 ms = (c.Map.WallMs(c.From - slack) / stepMs + 1) * stepMs;
         ms <= c.Map.WallMs(c.To + slack); ms += stepMs) {
        const int x = c.Map.XOf(c.Map.TimeOfWall(ms));
        painter.setPen(m_colors.Grid);
        painter.drawLine(x, c.Plot.top() + 1, x, c.Plot.bottom());
        painter.setPen(m_colors.Lane);
        painter.drawLine(x, c.Plot.bottom() + 1, x, axisTop);
        const QStaticText& label = ClockLabel(ms);
        const int width = static_cast<int>(std::ceil(label.size().width()));
        const QRect place(x - width / 2, axisTop, width + 1, m_line);
        if (place.intersects(c.Clip) && WhollyShown(place) &&
            !place.intersects(CursorTimeRect(c))) {
            painter.setPen(m_colors.Text);
            painter.drawStaticText(place.topLeft(), label);
        }
    }
}

// Each frame as a step of its value, from its arrival until the next frame, not across a
// dropout; an absent channel as a grey band.
void LinkTraceView::PaintLanes(QPainter& painter, const PaintContext& c)
{
    std::size_t first = c.Trace.FirstFrameAfter(c.From);
    if (first > 0)
        --first;
    const std::size_t last = std::min(c.Trace.FrameCount(), c.Trace.FirstFrameAfter(c.To) + 1);
    for (int lane = 0; lane < LaneCount; ++lane)
        PaintLane(painter, c, lane, first, last);
}

void LinkTraceView::PaintLane(QPainter& painter, const PaintContext& c, int lane, std::size_t first,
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
            painter.setPen(m_colors.Value);
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
        points.clear();
    };
    const auto flushAbsent = [&] {
        if (absent)
            painter.fillRect(QRect(absentFrom, top + 2, std::max(1, absentTo - absentFrom + 1),
                                   bottom - top - 3),
                             m_colors.AbsentFill);
        absent = false;
    };
    bool joined = false;
    for (std::size_t i = first; i < last; ++i) {
        const LinkTrace::Frame& frame = c.Trace.FrameAt(i);
        const TimePoint end = HoldEnd(c.Trace, i, c.ViewTime);
        const int x0 = c.Map.XOf(frame.At);
        const int x1 = c.Map.XOf(end);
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
        joined = i + 1 < c.Trace.FrameCount() && end == c.Trace.FrameAt(i + 1).At;
    }
    flushLine();
    flushAbsent();
}

// "absent" in an absent channel's band, ending at a mark of the clock (four to a grid step),
// where the band is wide enough for it: at the first such mark of the band and at each grid
// line. It is drawn once the band reaches the mark.
void LinkTraceView::PaintAbsentLabels(QPainter& painter, const PaintContext& c)
{
    painter.setPen(m_colors.AbsentText);
    const QStaticText& label = Label(QStringLiteral("absent"));
    const int labelWidth = static_cast<int>(label.size().width());
    // How many leading channels are present somewhere in the label's width before the mark:
    // the channels after them are absent all along it.
    const auto presentBefore = [&](TimePoint mark) {
        const std::size_t upTo = c.Trace.FirstFrameAfter(mark);
        const std::size_t since =
            c.Trace.FirstFrameAfter(c.Map.TimeOfColumn(c.Map.Column(mark) - labelWidth - 4));
        if (upTo == 0 || since == 0 || HoldEnd(c.Trace, upTo - 1, c.ViewTime) < mark)
            return LaneCount;
        int present = 0;
        for (std::size_t i = since - 1; i < upTo; ++i) {
            present = std::max<int>(present, c.Trace.FrameAt(i).PresentCount);
            if (i + 1 < upTo && HoldEnd(c.Trace, i, c.ViewTime) != c.Trace.FrameAt(i + 1).At)
                present = LaneCount;
        }
        return present;
    };
    const qint64 stepMs = GridStepMs();
    const qint64 markMs = stepMs / 4;
    const double reachMs = (labelWidth + 4) / c.Map.PixelsPerSecond * 1000;
    for (qint64 ms = (c.Map.WallMs(c.From) / markMs + 1) * markMs;
         ms <= c.Map.WallMs(c.To) + reachMs + markMs; ms += markMs) {
        const TimePoint mark = c.Map.TimeOfWall(ms);
        const int x = c.Map.XOf(mark);
        if (mark > c.ViewTime ||
            !QRect(x - labelWidth - 3, c.Plot.top(), labelWidth + 1, c.Plot.height())
                 .intersects(c.Clip))
            continue;
        const int present = presentBefore(mark);
        const int before =
            ms % stepMs == 0 ? LaneCount : presentBefore(c.Map.TimeOfWall(ms - markMs));
        for (int lane = present; lane < std::min(before, LaneCount); ++lane) {
            const int middle = LaneTop(c, lane) + static_cast<int>(c.LaneHeight / 2);
            painter.drawStaticText(x - labelWidth - 3,
                                   middle - static_cast<int>(label.size().height() / 2), label);
        }
    }
}

// The events other than dropouts, within the lanes only, so that no mark crosses a label: a line
// across them, stray bytes a tick at their top and bottom.
void LinkTraceView::PaintEventMarks(QPainter& painter, const PaintContext& c)
{
    for (const LinkTrace::Event& event : c.Trace.Events()) {
        if (event.At > c.To)
            break;
        if (event.End < c.From || event.Kind == Kind::Dropout || event.Kind == Kind::Glitch ||
            event.Kind == Kind::AbsentFrames)
            continue;
        const int x = c.Map.XOf(event.At);
        if (event.Kind == Kind::StrayBytes) {
            painter.setPen(QPen(m_colors.Stray, 2));
            painter.drawLine(x, c.Plot.top() + 1, x, c.Plot.top() + 6);
            painter.drawLine(x, c.Plot.bottom() - 5, x, c.Plot.bottom());
            continue;
        }
        const QColor color = event.Kind == Kind::DeviceLost     ? m_colors.Lost
                             : event.Kind == Kind::DeviceBack   ? m_colors.Back
                             : event.Kind == Kind::Recalibrated ? m_colors.Recalibrated
                                                                : m_colors.Opened;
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
void LinkTraceView::PaintLaneMarks(QPainter& painter, const PaintContext& c, Kind kind)
{
    for (const LinkTrace::Event& event : c.Trace.Events()) {
        if (event.At > c.To)
            break;
        if (event.Kind != kind || event.End < c.From || event.Channel < 1 ||
            event.Channel > LaneCount)
            continue;
        const int x0 = c.Map.XOf(event.At);
        const int x1 = std::max(x0 + 2, c.Map.XOf(event.End));
        const int top = LaneTop(c, event.Channel - 1) + 1;
        const int bottom = LaneTop(c, event.Channel) - 1;
        const int bar = std::max(2, (bottom - top) / 5);
        const QColor color = kind == Kind::Glitch ? m_colors.Glitch : m_colors.AbsentMark;
        painter.fillRect(QRect(x0, top, x1 - x0, bar), color);
        painter.fillRect(QRect(x0, bottom - bar + 1, x1 - x0, bar), color);
    }
}

void LinkTraceView::PaintEventLabels(QPainter& painter, const PaintContext& c)
{
    if (c.Clip.top() >= m_topBand)
        return;
    for (const PlacedLabel& placed : EventLabels()) {
        if (placed.Row == NoLabelRow)
            continue;
        const QRect place = LabelRect(c.Map, placed);
        if (!place.intersects(c.Clip) || !WhollyShown(place))
            continue;
        const Kind kind = c.Trace.Events()[placed.First].Kind;
        painter.setPen(placed.Row == DropoutRow                          ? m_colors.DropoutText
                       : placed.Row == StrayRow                          ? m_colors.Stray
                       : kind == Kind::DeviceLost                        ? m_colors.Lost
                       : kind == Kind::DeviceBack                        ? m_colors.Back
                       : kind == Kind::Recalibrated && placed.Count == 1 ? m_colors.Recalibrated
                                                                         : m_colors.Text);
        painter.drawStaticText(place.topLeft(), Label(EventLabelText(c.Trace, placed)));
    }
}

const std::vector<PlacedLabel>& LinkTraceView::EventLabels()
{
    const LinkTrace& trace = Shown();
    const std::deque<LinkTrace::Event>& events = trace.Events();
    LabelKey key{.Trace = &trace, .Count = events.size(), .PixelsPerSecond = PixelsPerSecond()};
    if (!events.empty()) {
        key.FirstAt = events.front().At;
        key.LastAt = events.back().At;
        key.LastEnd = events.back().End;
        key.LastCount = events.back().Count;
    }
    if (key != m_labelKey) {
        m_labelKey = key;
        m_eventLabels = PlaceEventLabels(trace, Mapping());
    }
    return m_eventLabels;
}

// Every event's label, in its row: a dropout's length centred over its band where the band is
// wide enough, the others just right of their mark. The wanted list is indexed like the events.
std::vector<PlacedLabel> LinkTraceView::PlaceEventLabels(const LinkTrace& trace,
                                                         const TraceMapping& map) const
{
    const QFontMetrics metrics = fontMetrics();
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
QString LinkTraceView::EventLabelText(const LinkTrace& trace, const PlacedLabel& label) const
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

QRect LinkTraceView::LabelRect(const TraceMapping& map, const PlacedLabel& label) const
{
    return QRect(map.X(label.Left), label.Row * m_line + 1, label.Width + 1, m_line);
}

// Frozen: a line at the cursor, its time on the axis and each channel's value beside it, on the
// side where there is room.
void LinkTraceView::PaintCursor(QPainter& painter, const PaintContext& c)
{
    if (!m_cursor)
        return;
    const int x = c.Map.XOf(*m_cursor);
    if (x < c.Plot.left() || x > c.Plot.right())
        return;
    painter.setPen(QPen(m_colors.Text, 1, Qt::DashLine));
    painter.drawLine(x, c.Plot.top(), x, c.Plot.bottom());
    const QFontMetrics metrics = fontMetrics();
    const auto box = [&](const QString& text, int middleY) {
        const int width = metrics.horizontalAdvance(text) + 6;
        const int left = x + 4 + width <= c.Plot.right() ? x + 4 : x - 4 - width;
        const QRect place(left, middleY - m_line / 2, width, m_line);
        painter.fillRect(place, m_colors.Background);
        painter.setPen(m_colors.Text);
        painter.drawRect(place.adjusted(0, 0, -1, -1));
        painter.drawText(place, Qt::AlignCenter, text);
    };
    const std::size_t after = c.Trace.FirstFrameAfter(*m_cursor);
    const bool held = after > 0 && HoldEnd(c.Trace, after - 1, c.ViewTime) >= *m_cursor;
    for (int lane = 0; lane < LaneCount; ++lane) {
        QString value = QStringLiteral("no frame");
        if (held) {
            const LinkTrace::Frame& frame = c.Trace.FrameAt(after - 1);
            value = lane < frame.PresentCount
                        ? QString::number(frame.Values[static_cast<std::size_t>(lane)])
                        : QStringLiteral("absent");
        }
        box(value, LaneTop(c, lane) + static_cast<int>(c.LaneHeight / 2));
    }
    const QRect timeBox = CursorTimeRect(c);
    painter.fillRect(timeBox, m_colors.Background);
    painter.setPen(m_colors.Text);
    painter.drawRect(timeBox.adjusted(0, 0, -1, -1));
    painter.drawText(timeBox, Qt::AlignCenter, CursorTime(c.Map));
}

QString LinkTraceView::CursorTime(const TraceMapping& map) const
{
    return QDateTime::fromMSecsSinceEpoch(map.WallMs(*m_cursor))
        .toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The cursor's time on the axis, centred under it and kept within the plot; none without one.
QRect LinkTraceView::CursorTimeRect(const PaintContext& c) const
{
    if (!m_cursor)
        return {};
    const int width = fontMetrics().horizontalAdvance(CursorTime(c.Map)) + 6;
    const int left = std::clamp(c.Map.XOf(*m_cursor) - width / 2, c.Plot.left(),
                                std::max(c.Plot.left(), c.Plot.right() - width));
    return QRect(left, c.Plot.bottom() + 2, width, m_line + 2);
}

QString LinkTraceView::CursorText() const
{
    if (!m_cursor)
        return {};
    const LinkTrace& trace = Shown();
    const QString text = CursorTime(Mapping());
    const std::size_t after = trace.FirstFrameAfter(*m_cursor);
    if (after == 0 || HoldEnd(trace, after - 1, ShownUntil()) < *m_cursor)
        return text + QStringLiteral(": no frame");
    const LinkTrace::Frame& frame = trace.FrameAt(after - 1);
    QStringList values;
    for (int k = 0; k < LaneCount; ++k)
        values << QStringLiteral("channel %1 %2")
                      .arg(k + 1)
                      .arg(k < frame.PresentCount
                               ? QString::number(frame.Values[static_cast<std::size_t>(k)])
                               : QStringLiteral("absent"));
    return text + QStringLiteral(": ") + values.join(QStringLiteral(", "));
}

LinkTraceView::TimePoint LinkTraceView::TimeAtX(int x) const
{
    const QRect plot = PlotRect();
    const TraceMapping map = Mapping();
    return map.TimeOfColumn(map.ColumnAtX(std::clamp(x, plot.left(), plot.right())));
}

void LinkTraceView::SetCursor(TimePoint at)
{
    if (!Frozen())
        return;
    m_cursor = std::clamp(at, m_frozenAt - LinkTrace::Span, m_frozenAt);
    // The cursor is always in view: what is shown follows it.
    const auto width = std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double>(m_zoomSeconds));
    if (*m_cursor > m_frozenRight)
        m_frozenRight = *m_cursor;
    else if (*m_cursor < m_frozenRight - width)
        m_frozenRight = *m_cursor + width;
    ClampFrozenView();
    update();
    emit ViewChanged();
}

void LinkTraceView::Zoom(int steps)
{
    if (!Frozen() || steps == 0)
        return;
    auto level = std::find(ZoomSeconds.begin(), ZoomSeconds.end(), m_zoomSeconds);
    if (level == ZoomSeconds.end())
        level = std::lower_bound(ZoomSeconds.begin(), ZoomSeconds.end(), m_zoomSeconds);
    const auto index = std::clamp<std::ptrdiff_t>((level - ZoomSeconds.begin()) + steps, 0,
                                                  std::ssize(ZoomSeconds) - 1);
    const double seconds = ZoomSeconds[static_cast<std::size_t>(index)];
    // About the cursor where there is one, else about the middle: it stays where it is drawn.
    const TimePoint about =
        m_cursor.value_or(m_frozenRight - std::chrono::duration_cast<LinkTrace::Clock::duration>(
                                              std::chrono::duration<double>(m_zoomSeconds / 2)));
    const double share =
        std::chrono::duration<double>(m_frozenRight - about).count() / m_zoomSeconds;
    m_frozenRight = about + std::chrono::duration_cast<LinkTrace::Clock::duration>(
                                std::chrono::duration<double>(share * seconds));
    m_zoomSeconds = seconds;
    ClampFrozenView();
    update();
    emit ViewChanged();
}

void LinkTraceView::Pan(double share)
{
    if (!Frozen())
        return;
    m_frozenRight += std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double>(share * m_zoomSeconds));
    ClampFrozenView();
    update();
    emit ViewChanged();
}

// What is shown stays within the minute before the freeze.
void LinkTraceView::ClampFrozenView()
{
    const auto width = std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double>(m_zoomSeconds));
    const TimePoint earliest = m_frozenAt - LinkTrace::Span + width;
    m_frozenRight = std::clamp(m_frozenRight, std::min(earliest, m_frozenAt), m_frozenAt);
}

void LinkTraceView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        emit FreezeWanted(!Frozen());
        return;
    }
    if (!Frozen()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A frame's worth at the interface's rate, or a tenth of what is shown with Shift.
    const double step = event->modifiers() & Qt::ShiftModifier ? m_zoomSeconds / 10 : 0.0225;
    const TimePoint cursor = m_cursor.value_or(m_frozenRight);
    const auto by = [&](double seconds) {
        return cursor + std::chrono::duration_cast<LinkTrace::Clock::duration>(
                            std::chrono::duration<double>(seconds));
    };
    switch (event->key()) {
    case Qt::Key_Left:
        SetCursor(by(-step));
        break;
    case Qt::Key_Right:
        SetCursor(by(step));
        break;
    case Qt::Key_Home:
        SetCursor(m_frozenAt - LinkTrace::Span);
        break;
    case Qt::Key_End:
        SetCursor(m_frozenAt);
        break;
    case Qt::Key_PageUp:
        Pan(-0.5);
        break;
    case Qt::Key_PageDown:
        Pan(0.5);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        Zoom(-1);
        break;
    case Qt::Key_Minus:
        Zoom(1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void LinkTraceView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const TimePoint at = TimeAtX(event->position().toPoint().x());
    if (!Frozen())
        emit FreezeWanted(true);
    SetCursor(at);
}

void LinkTraceView::mouseMoveEvent(QMouseEvent* event)
{
    if (Frozen() && (event->buttons() & Qt::LeftButton))
        SetCursor(TimeAtX(event->position().toPoint().x()));
}

void LinkTraceView::wheelEvent(QWheelEvent* event)
{
    if (!Frozen()) {
        QWidget::wheelEvent(event);
        return;
    }
    const int notches = event->angleDelta().y() / 120;
    if (event->modifiers() & Qt::ControlModifier)
        Zoom(-notches);
    else
        Pan(-0.2 * notches);
}
