#include "ui/LinkTraceView.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Kind = LinkTrace::EventKind;

constexpr int LaneCount = 8;
constexpr int LabelWidth = 76; // the lanes' names, left of the plot
// Three rows of labels above the lanes: dropouts' lengths, stray bytes' counts, the others.
constexpr int MarkerRow = 13;
constexpr int TopBand = 3 * MarkerRow;
constexpr int AxisHeight = 18;
constexpr int RightMargin = 4;
// Wide enough for the longest label that hangs off a column: "device back", a clock time.
constexpr int LabelSlack = 90;

// The default refresh where Qt does not know the screen's.
constexpr double DefaultRefreshHz = 60;

const QColor Background(255, 255, 255);
const QColor LaneLine(205, 205, 205);
const QColor GridLine(232, 232, 232);
const QColor ValueLine(0, 60, 160);
const QColor AbsentFill(228, 228, 228);
const QColor AbsentText(110, 110, 110);
const QColor DropoutFill(255, 214, 214);
const QColor DropoutText(170, 0, 0);
const QColor StrayTick(220, 110, 0);
const QColor LostLine(170, 0, 0);
const QColor BackLine(0, 130, 0);
const QColor OpenedLine(110, 110, 110);
const QColor RecalibratedLine(60, 60, 220);

// The major grid's step: about five lines across the span.
qint64 GridStepMs(int spanSeconds)
{
    return spanSeconds <= 10 ? 2000 : spanSeconds <= 30 ? 5000 : 10000;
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

QColor MarkerColor(Kind kind)
{
    switch (kind) {
    case Kind::DeviceLost:
        return LostLine;
    case Kind::DeviceBack:
        return BackLine;
    case Kind::Recalibrated:
        return RecalibratedLine;
    default:
        return OpenedLine;
    }
}

} // namespace

LinkTraceView::LinkTraceView(const LinkTrace& trace, QWidget* parent)
    : QWidget(parent), m_trace(trace), m_epoch(LinkTrace::Clock::now()),
      m_epochWallMs(QDateTime::currentMSecsSinceEpoch()), m_viewTime(m_epoch), m_shownUntil(m_epoch)
{
    // It paints every pixel itself, so that a scroll can move what is drawn instead of
    // repainting it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Link trace"));
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, &LinkTraceView::Tick);
}

LinkTraceView::~LinkTraceView() = default;

QSize LinkTraceView::sizeHint() const
{
    // About two pixels a frame at 10 s.
    return {LabelWidth + 900 + RightMargin, TopBand + LaneCount * 44 + AxisHeight};
}

QSize LinkTraceView::minimumSizeHint() const
{
    return {LabelWidth + 200 + RightMargin, TopBand + LaneCount * 20 + AxisHeight};
}

void LinkTraceView::SetSpanSeconds(int seconds)
{
    if (seconds == m_spanSeconds)
        return;
    m_spanSeconds = seconds;
    m_rightColumn = Column(m_viewTime);
    RestartTicks();
    update();
}

void LinkTraceView::SetFrozen(bool frozen)
{
    if (frozen == Frozen())
        return;
    if (frozen) {
        m_frozen = std::make_unique<LinkTrace>(m_trace);
        m_ticks.stop();
    } else {
        m_frozen.reset();
        m_viewTime = LinkTrace::Clock::now();
        m_shownUntil = m_viewTime;
        m_rightColumn = Column(m_viewTime);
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
    return QRect(LabelWidth, TopBand, std::max(1, width() - LabelWidth - RightMargin),
                 std::max(LaneCount, height() - TopBand - AxisHeight));
}

double LinkTraceView::PixelsPerSecond() const
{
    return static_cast<double>(PlotRect().width()) / m_spanSeconds;
}

qint64 LinkTraceView::Column(TimePoint t) const
{
    const double seconds = std::chrono::duration<double>(t - m_epoch).count();
    return static_cast<qint64>(std::floor(seconds * PixelsPerSecond()));
}

LinkTraceView::TimePoint LinkTraceView::TimeOfColumn(qint64 column) const
{
    const double seconds = static_cast<double>(column) / PixelsPerSecond();
    return m_epoch + std::chrono::duration_cast<LinkTrace::Clock::duration>(
                         std::chrono::duration<double>(seconds));
}

int LinkTraceView::X(qint64 column) const
{
    const qint64 x = PlotRect().right() - (m_rightColumn - column);
    return static_cast<int>(std::clamp<qint64>(x, -1000000, 1000000));
}

void LinkTraceView::RestartTicks()
{
    if (!isVisible() || Frozen()) {
        m_ticks.stop();
        return;
    }
    // Once per screen refresh, or once per pixel of time where that is longer. Frames move it
    // on as they come; the timer only where none comes, at half that pace.
    const QScreen* where = screen();
    const double hz = where && where->refreshRate() > 1 ? where->refreshRate() : DefaultRefreshHz;
    const double periodMs = std::max(1000 / hz, 1000 / PixelsPerSecond());
    m_tickPeriod = std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double, std::milli>(periodMs));
    m_ticks.start(static_cast<int>(std::ceil(2 * periodMs)));
}

void LinkTraceView::FrameArrived(LinkTrace::TimePoint at)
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
        m_rightColumn = Column(m_viewTime);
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
    m_rightColumn = Column(m_viewTime);
    RestartTicks();
}

void LinkTraceView::Tick()
{
    const TimePoint now = LinkTrace::Clock::now();
    m_lastTick = now;
    const qint64 right = Column(now);
    const qint64 moved = right - m_rightColumn;
    const bool newFrame =
        m_trace.FrameCount() > 0 && m_trace.FrameAt(m_trace.FrameCount() - 1).At > m_shownUntil;
    m_viewTime = now;
    const QRect plot = PlotRect();
    const QRect moving(plot.left(), 0, plot.width(), height());
    if (moved >= plot.width()) {
        m_rightColumn = right;
        update(moving);
    } else if (moved > 0) {
        m_rightColumn = right;
        // Qt paints the uncovered strip; the columns before it are painted again, as the step
        // that ended there may go on or turn.
        scroll(static_cast<int>(-moved), 0, moving);
        update(QRect(plot.right() - static_cast<int>(moved) - 2, 0, 3, height()));
    } else if (newFrame) {
        update(QRect(plot.right() - 2, 0, 3, height()));
    }

    // Events that came or grew since the last tick, where they are drawn.
    for (const LinkTrace::Event& event : m_trace.Events()) {
        if (event.End >= m_shownUntil)
            InvalidateTimes(event.At, event.End, LabelSlack);
    }
    // A mark of the clock that has just come: the "absent" labels before it.
    const qint64 stepMs = GridStepMs(m_spanSeconds) / 4;
    const auto wallMs = [&](TimePoint t) {
        return m_epochWallMs +
               std::chrono::duration_cast<std::chrono::milliseconds>(t - m_epoch).count();
    };
    if (wallMs(now) / stepMs != wallMs(m_shownUntil) / stepMs) {
        const int x = X(Column(
            m_epoch + std::chrono::milliseconds(wallMs(now) / stepMs * stepMs - m_epochWallMs)));
        update(QRect(x - LabelSlack, plot.top(), LabelSlack + 2, plot.height()));
    }
    // A gap that has just become a dropout is shaded from its start.
    const std::optional<TimePoint> open = m_trace.OpenDropoutSince(now);
    if (open && !m_openDropoutShown)
        InvalidateTimes(*open, now, 0);
    m_openDropoutShown = open.has_value();
    m_shownUntil = now;
}

void LinkTraceView::InvalidateTimes(TimePoint from, TimePoint to, int slack)
{
    const QRect plot = PlotRect();
    const int left = std::max(plot.left(), X(Column(from)) - slack);
    const int right = std::min(plot.right(), X(Column(to)) + slack);
    if (right >= left)
        update(QRect(left, 0, right - left + 1, height()));
}

const QStaticText& LinkTraceView::Label(const QString& text)
{
    // Laid out once: labels recur in strip after strip.
    if (m_labels.size() > 256)
        m_labels.clear();
    auto it = m_labels.find(text);
    if (it == m_labels.end()) {
        it = m_labels.insert(text, QStaticText(text));
        it->prepare(QTransform(), font());
    }
    return *it;
}

const QStaticText& LinkTraceView::ClockLabel(qint64 wallMs)
{
    if (m_clockLabels.size() > 64)
        m_clockLabels.clear();
    auto it = m_clockLabels.find(wallMs);
    if (it == m_clockLabels.end()) {
        it = m_clockLabels.insert(wallMs,
                                  QStaticText(QDateTime::fromMSecsSinceEpoch(wallMs).toString(
                                      QStringLiteral("HH:mm:ss"))));
        it->prepare(QTransform(), font());
    }
    return *it;
}

void LinkTraceView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect clip = event->rect();
    if (clip.left() < LabelWidth)
        PaintLabels(painter);
    const QRect plot = PlotRect();
    const QRect traceClip =
        clip.intersected(QRect(plot.left(), 0, width() - plot.left(), height()));
    if (!traceClip.isEmpty())
        PaintTrace(painter, traceClip);
}

void LinkTraceView::PaintLabels(QPainter& painter)
{
    const QRect plot = PlotRect();
    painter.fillRect(QRect(0, 0, LabelWidth, height()), Background);
    painter.setPen(palette().color(QPalette::WindowText));
    const double laneHeight = static_cast<double>(plot.height()) / LaneCount;
    for (int lane = 0; lane < LaneCount; ++lane) {
        const QRectF row(4, plot.top() + lane * laneHeight, LabelWidth - 8, laneHeight);
        painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Channel %1").arg(lane + 1));
    }
}

void LinkTraceView::PaintTrace(QPainter& painter, const QRect& clip)
{
    const LinkTrace& trace = Shown();
    const QRect plot = PlotRect();
    const double laneHeight = static_cast<double>(plot.height()) / LaneCount;
    const auto laneTop = [&](int lane) {
        return plot.top() + static_cast<int>(std::lround(lane * laneHeight));
    };
    const auto valueY = [&](int lane, int value) {
        const double top = plot.top() + lane * laneHeight + 2;
        return static_cast<int>(std::lround(top + (255 - value) * (laneHeight - 5) / 255));
    };
    const auto columnAtX = [&](int x) { return m_rightColumn - (plot.right() - x); };
    const TimePoint from = TimeOfColumn(columnAtX(clip.left()));
    const TimePoint to = TimeOfColumn(columnAtX(clip.right()) + 1);
    const TimePoint viewTime = m_viewTime;
    const auto xOf = [&](TimePoint t) { return X(Column(t)); };
    const auto slackTime = std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double>(LabelSlack / PixelsPerSecond()));

    painter.save();
    painter.setClipRect(clip);
    painter.fillRect(clip, Background);

    // Dropouts: the gap shaded across all lanes, the open one to now.
    const auto shade = [&](TimePoint start, TimePoint end) {
        const int x0 = xOf(start);
        const int x1 = xOf(end);
        painter.fillRect(QRect(x0, plot.top(), std::max(1, x1 - x0 + 1), plot.height()),
                         DropoutFill);
    };
    for (const LinkTrace::Event& event : trace.Events()) {
        if (event.Kind == Kind::Dropout && event.End >= from && event.At <= to)
            shade(event.At, event.End);
    }
    if (const std::optional<TimePoint> open = trace.OpenDropoutSince(viewTime))
        shade(*open, viewTime);

    // The lanes' borders, and the grid at whole clock seconds.
    painter.setPen(LaneLine);
    for (int lane = 1; lane < LaneCount; ++lane)
        painter.drawLine(clip.left(), laneTop(lane), clip.right(), laneTop(lane));
    painter.drawLine(clip.left(), plot.top(), clip.right(), plot.top());
    painter.drawLine(clip.left(), plot.bottom() + 1, clip.right(), plot.bottom() + 1);
    const qint64 stepMs = GridStepMs(m_spanSeconds);
    const auto wallMs = [&](TimePoint t) {
        return m_epochWallMs +
               std::chrono::duration_cast<std::chrono::milliseconds>(t - m_epoch).count();
    };
    const auto timeOfWall = [&](qint64 ms) {
        return m_epoch + std::chrono::milliseconds(ms - m_epochWallMs);
    };
    std::vector<TimePoint> grid;
    std::vector<qint64> gridMs;
    for (qint64 ms = (wallMs(from - slackTime) / stepMs + 1) * stepMs; ms <= wallMs(to + slackTime);
         ms += stepMs) {
        grid.push_back(timeOfWall(ms));
        gridMs.push_back(ms);
    }
    const int axisTop = plot.bottom() + 4;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int x = xOf(grid[i]);
        painter.setPen(GridLine);
        painter.drawLine(x, plot.top() + 1, x, plot.bottom());
        painter.setPen(LaneLine);
        painter.drawLine(x, plot.bottom() + 1, x, axisTop);
        const QStaticText& label = ClockLabel(gridMs[i]);
        const int width = static_cast<int>(label.size().width());
        const QRect place(x - width / 2, axisTop, width + 1, AxisHeight - 4);
        if (place.intersects(clip)) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawStaticText(place.topLeft(), label);
        }
    }

    // Each frame as a step of its value, from its arrival until the next frame, not across a
    // dropout; an absent channel as a grey band.
    std::size_t first = trace.FirstFrameAfter(from);
    if (first > 0)
        --first;
    std::size_t last = std::min(trace.FrameCount(), trace.FirstFrameAfter(to) + 1);
    const auto holdEnd = [&](std::size_t i) {
        const TimePoint at = trace.FrameAt(i).At;
        const TimePoint next =
            i + 1 < trace.FrameCount() ? trace.FrameAt(i + 1).At : std::max(viewTime, at);
        return next - at > LinkTrace::DropoutGap ? at : next;
    };
    std::vector<QPoint> points;
    points.reserve(2 * (last - first) + 2);
    for (int lane = 0; lane < LaneCount; ++lane) {
        points.clear();
        int absentFrom = 0;
        int absentTo = -1;
        bool absent = false;
        const auto flushLine = [&] {
            if (points.size() > 1) {
                painter.setPen(ValueLine);
                painter.drawPolyline(points.data(), static_cast<int>(points.size()));
            }
            points.clear();
        };
        const auto flushAbsent = [&] {
            if (absent)
                painter.fillRect(QRect(absentFrom, laneTop(lane) + 2,
                                       std::max(1, absentTo - absentFrom + 1),
                                       laneTop(lane + 1) - laneTop(lane) - 3),
                                 AbsentFill);
            absent = false;
        };
        bool joined = false;
        for (std::size_t i = first; i < last; ++i) {
            const LinkTrace::Frame& frame = trace.FrameAt(i);
            const TimePoint end = holdEnd(i);
            const int x0 = xOf(frame.At);
            const int x1 = xOf(end);
            if (lane < frame.PresentCount) {
                flushAbsent();
                const int y = valueY(lane, frame.Values[static_cast<std::size_t>(lane)]);
                if (!joined)
                    flushLine();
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
            joined = i + 1 < trace.FrameCount() && end == trace.FrameAt(i + 1).At;
        }
        flushLine();
        flushAbsent();
    }

    // "absent" in an absent channel's band, ending at a mark of the clock (four to a grid
    // step), where the band is wide enough for it: at the first such mark of the band and at
    // each grid line. It is drawn once the band reaches the mark.
    painter.setPen(AbsentText);
    const QStaticText& absentLabel = Label(QStringLiteral("absent"));
    const int absentWidth = static_cast<int>(absentLabel.size().width());
    // How many leading channels are present somewhere in the label's width before the mark:
    // the channels after them are absent all along it.
    const auto presentBefore = [&](TimePoint mark) {
        const std::size_t upTo = trace.FirstFrameAfter(mark);
        const std::size_t since =
            trace.FirstFrameAfter(TimeOfColumn(Column(mark) - absentWidth - 4));
        if (upTo == 0 || since == 0 || holdEnd(upTo - 1) < mark)
            return LaneCount;
        int present = 0;
        for (std::size_t i = since - 1; i < upTo; ++i) {
            present = std::max<int>(present, trace.FrameAt(i).PresentCount);
            if (i + 1 < upTo && holdEnd(i) != trace.FrameAt(i + 1).At)
                present = LaneCount;
        }
        return present;
    };
    const qint64 markMs = stepMs / 4;
    for (qint64 ms = (wallMs(from) / markMs + 1) * markMs;
         ms <= wallMs(to) + (absentWidth + 4) / PixelsPerSecond() * 1000 + markMs; ms += markMs) {
        const TimePoint mark = timeOfWall(ms);
        const int x = xOf(mark);
        if (mark > viewTime ||
            !QRect(x - absentWidth - 3, plot.top(), absentWidth + 1, plot.height())
                 .intersects(clip))
            continue;
        const int present = presentBefore(mark);
        const int before = ms % stepMs == 0 ? LaneCount : presentBefore(timeOfWall(ms - markMs));
        for (int lane = present; lane < LaneCount; ++lane) {
            if (lane >= before)
                continue;
            painter.drawStaticText(x - absentWidth - 3,
                                   laneTop(lane) + static_cast<int>(laneHeight / 2) -
                                       static_cast<int>(absentLabel.size().height() / 2),
                                   absentLabel);
        }
    }

    // The other events: a line across the lanes, stray bytes a tick; their labels above the
    // lanes in three rows, where a label would cover an earlier one's it is left out. Labels are
    // placed over the events of a stretch before the painted strip too, so that every strip
    // places them alike.
    constexpr int None = std::numeric_limits<int>::min();
    int rowEnd[3] = {None, None, None};
    const TimePoint leftEdge = std::max(TimeOfColumn(columnAtX(plot.left())), from) - 2 * slackTime;
    for (const LinkTrace::Event& event : trace.Events()) {
        if (event.End < leftEdge)
            continue;
        if (event.At > to)
            break;
        const int x = xOf(event.At);
        QString text;
        int row = 0;
        int left = x + 3;
        QColor color = MarkerColor(event.Kind);
        switch (event.Kind) {
        case Kind::Dropout: {
            const auto ms = std::chrono::duration<double, std::milli>(event.End - event.At);
            text = QStringLiteral("%1 ms").arg(std::lround(ms.count()));
            color = DropoutText;
            break;
        }
        case Kind::StrayBytes:
            text = QString::number(event.Count);
            left = x + 2;
            row = 1;
            color = StrayTick;
            break;
        default:
            text = QString::fromLatin1(MarkerLabel(event.Kind));
            row = 2;
            break;
        }
        const QStaticText& label = Label(text);
        const int width = static_cast<int>(label.size().width());
        if (event.Kind == Kind::Dropout) {
            const int x1 = xOf(event.End);
            left = x1 - x > width + 4 ? (x + x1 - width) / 2 : x + 2;
        }
        const bool labelled = left >= rowEnd[row] + 4;
        if (labelled)
            rowEnd[row] = left + width;
        if (event.End < from - slackTime)
            continue;
        if (event.Kind == Kind::StrayBytes) {
            painter.setPen(StrayTick);
            painter.drawLine(x, 2 * MarkerRow - 4, x, plot.top());
            painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 6);
        } else if (event.Kind != Kind::Dropout) {
            QPen pen(color);
            if (event.Kind == Kind::Recalibrated)
                pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.drawLine(x, 2 * MarkerRow + 1, x, plot.bottom());
        }
        const QRect place(left, row * MarkerRow, width + 1, MarkerRow);
        if (labelled && place.intersects(clip)) {
            painter.setPen(color);
            painter.drawStaticText(place.topLeft(), label);
        }
    }
    painter.restore();
}
