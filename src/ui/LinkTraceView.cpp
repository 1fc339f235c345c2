/*
 * Keeps a widget's trace at "now" while live and hands it to a FrozenTrace while frozen. The
 * constructor fixes an epoch on the clock, and Mapping() turns times into columns and x from that
 * epoch. Live, Tick and ScrollTo move the drawn pixels left by the columns time has passed, then
 * repaint only what changed: the uncovered strip, labels at the edges, growing events, new clock
 * marks and a new dropout. Frames drive Tick through FrameArrived, and the timer drives it where
 * none come. Frozen, Mapping, Scene, Cursor and the key, mouse and wheel handlers defer to
 * m_frozen. TracePainter draws the Scene built here.
 */
#include "ui/LinkTraceView.h"

#include "ui/Desktop.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// m_epoch is read once from the clock and never moves. The view time and the last tick's moment
// both start there, so the first Mapping has its right edge at the epoch. The class declares
// m_clock and m_layout before m_epoch, so both are ready when the epoch and the layout are used
// here.
LinkTraceView::LinkTraceView(const LinkTrace& trace, UiClock clock, QWidget* parent)
    : QWidget(parent), m_trace(trace), m_clock(std::move(clock)), m_layout(font(), palette()),
      m_epoch(m_clock.Now()), m_epochWallMs(trace.WallMsAt(m_epoch)), m_viewTime(m_epoch),
      m_shownUntil(m_epoch)
{
    // It paints every pixel itself, so that a scroll can move what is drawn instead of
    // repainting it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Link trace"));
    setToolTip(QStringLiteral(
        "Space or a click freezes it. Frozen: a click or Left and Right put the cursor, + and - "
        "zoom, Page Up and Page Down or the wheel move through the last minute"));
    // The period follows the screen refresh or one pixel of time, so a timer allowed to drift
    // would let the scroll go uneven.
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, &LinkTraceView::Tick);
    // Sized now, so sizeHint and Mapping have a plot to work from before the first resize event.
    m_layout.SetSize(size());
}

LinkTraceView::~LinkTraceView() = default;

void LinkTraceView::UpdateLayout()
{
    // A new font or palette changes the layout's measures and colours. The layout is rebuilt and
    // sized again, and the painter is told to forget, as on a resize.
    m_layout = TraceLayout(font(), palette());
    m_layout.SetSize(size());
    m_painter.Forget();
}

void LinkTraceView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        UpdateLayout();
        // The size hints come from the layout just rebuilt, so the parent's layout is asked to
        // look again.
        updateGeometry();
        update();
    }
}

QSize LinkTraceView::sizeHint() const
{
    return m_layout.SizeHint();
}

QSize LinkTraceView::minimumSizeHint() const
{
    return m_layout.MinimumSizeHint();
}

// For example, live at 10 s, a call with 10 returns at once. Frozen and zoomed to 20 s, a call
// with 10 goes on and sets the frozen view back to 10.
void LinkTraceView::SetSpanSeconds(int seconds)
{
    // Frozen, a zoom may show other seconds than the span's.
    if (seconds == m_spanSeconds && !(Frozen() && m_frozen->Seconds() != seconds))
        return;
    m_spanSeconds = seconds;
    if (Frozen()) {
        m_frozen->SetSeconds(seconds);
        emit ViewChanged();
    } else {
        // Live, the pixels per second follow the span, so the right edge's column is worked out
        // again. The ticks restart because their period depends on it.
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
        // The copy starts at the moment last shown, with the current span. Ticks stop, since
        // nothing frozen moves. Thawing jumps to now and starts them again.
        m_frozen = std::make_unique<FrozenTrace>(m_trace, m_viewTime, m_spanSeconds);
        m_ticks.stop();
    } else {
        m_frozen.reset();
        ShowNow();
        RestartTicks();
    }
    update();
}

// Live, the right edge shows now.
void LinkTraceView::ShowNow()
{
    m_viewTime = m_clock.Now();
    // The last tick's moment is set to now too, so the next Tick repaints only what changes after
    // it.
    m_shownUntil = m_viewTime;
    m_rightColumn = Mapping().Column(m_viewTime);
}

QImage LinkTraceView::Picture()
{
    // grab() paints the widget at once, while m_picturing keeps the focus frame out of the
    // picture.
    m_picturing = true;
    const QImage picture = grab().toImage();
    m_picturing = false;
    return picture;
}

void LinkTraceView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    UpdateFocusFrame();
}

void LinkTraceView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    UpdateFocusFrame();
}

void LinkTraceView::UpdateFocusFrame()
{
    // Only four bands as thick as the frame's pen are invalidated. On a 300 by 100 widget:
    // (0,0,300,2), (0,98,300,2), (0,0,2,100) and (298,0,2,100).
    constexpr int Thickness = 2;
    update(QRect(0, 0, width(), Thickness));
    update(QRect(0, height() - Thickness, width(), Thickness));
    update(QRect(0, 0, Thickness, height()));
    update(QRect(width() - Thickness, 0, Thickness, height()));
}

double LinkTraceView::PixelsPerSecond() const
{
    // The plot's width over the seconds shown: 600 pixels over 10 s gives 60 pixels per second.
    return static_cast<double>(m_layout.PlotRect().width()) / ShownSeconds();
}

TraceMapping LinkTraceView::Mapping() const
{
    TraceMapping map{.Epoch = m_epoch,
                     .EpochWallMs = m_epochWallMs,
                     .PixelsPerSecond = PixelsPerSecond(),
                     .RightColumn = m_rightColumn,
                     .PlotRight = m_layout.PlotRect().right()};
    // Live, the right column is the one stored at the last tick, and it stands still between
    // ticks. Frozen, it is the column of FrozenTrace's right edge.
    if (Frozen())
        map.RightColumn = map.Column(m_frozen->Right());
    return map;
}

TracePainter::Scene LinkTraceView::Scene() const
{
    return {.Trace = Shown(),
            .Map = Mapping(),
            .ViewTime = ShownUntil(),
            .ShownSeconds = ShownSeconds(),
            .Frozen = Frozen(),
            .Cursor = Cursor()};
}

void LinkTraceView::RestartTicks()
{
    // Hidden or frozen, nothing needs to move, so the timer stays off. FrameArrived reads that as
    // "no ticks".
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
    // An inactive timer means hidden or frozen. A frame less than one tick period after the last
    // tick is left to a later one: with a 20 ms period and frames every 5 ms, about every fourth
    // frame ticks.
    if (!m_ticks.isActive() || at - m_lastTick < m_tickPeriod)
        return;
    Tick();
    // Starting the timer again pushes its timeout a whole interval away, so it fires only once
    // frames stop coming.
    m_ticks.start();
}

void LinkTraceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // While hidden, no ticks ran, so a live view jumps straight to now instead of scrolling
    // through the time it missed.
    if (!Frozen())
        ShowNow();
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
    m_layout.SetSize(size());
    // A new plot width changes pixels per second: the right column is recomputed, the painter
    // forgets, and the tick period is worked out again.
    if (!Frozen())
        m_rightColumn = Mapping().Column(m_viewTime);
    m_painter.Forget();
    RestartTicks();
}

void LinkTraceView::Tick()
{
    const TimePoint now = m_clock.Now();
    m_lastTick = now;
    // The scroll comes first, as it sets the right column that Mapping below uses. The last tick's
    // moment is replaced only at the end, because every test here compares against it.
    ScrollTo(now);
    // Events that came or grew since the last tick, where they are drawn: their marks, and any
    // label that their coming moved.
    const TraceMapping map = Mapping();
    // The earlier placing is kept as a copy, so it can be set beside the new placing label by
    // label. A label found in only one of them is repainted where it was or where it now is.
    const std::vector<PlacedLabel> before = m_painter.PlacedEventLabels();
    const std::vector<PlacedLabel>& after = m_painter.EventLabels(m_trace, map);
    for (const PlacedLabel& label : after) {
        if (std::find(before.begin(), before.end(), label) == before.end())
            update(m_painter.LabelRect(map, label));
    }
    for (const PlacedLabel& label : before) {
        if (std::find(after.begin(), after.end(), label) == after.end())
            update(m_painter.LabelRect(map, label));
    }
    for (const LinkTrace::Event& event : m_trace.Events()) {
        // An event ending at or after the last tick has just come or is still growing. Its whole
        // span is repainted, with 2 pixels to spare.
        if (event.End >= m_shownUntil)
            InvalidateTimes(event.At, event.End, 2);
    }
    // A mark of the clock that has just come: the "absent" labels before it.
    const qint64 stepMs = m_painter.GridStepMs(map.PixelsPerSecond) / 4;
    // With a grid step of 1000 ms, stepMs is 250. A last tick at wall 12 240 and now at 12 260
    // fall in quarters 48 and 49, so a mark at 12 250 has come. The strip of LabelSlack pixels
    // before it is repainted.
    if (map.WallMs(now) / stepMs != map.WallMs(m_shownUntil) / stepMs) {
        const int x = map.XOf(map.TimeOfWall(map.WallMs(now) / stepMs * stepMs));
        const QRect plot = m_layout.PlotRect();
        update(
            QRect(x - m_layout.LabelSlack(), plot.top(), m_layout.LabelSlack() + 2, plot.height()));
    }
    // A gap that has just become a dropout is shaded from its start.
    const std::optional<TimePoint> open = m_trace.OpenDropoutSince(now);
    // Only the first tick that sees a dropout open shades it back to its start. The scroll strips
    // of later ticks cover its growth, and clearing the flag lets the next dropout be shaded
    // again.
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
    // Read before the view time moves: a frame newer than the last tick needs the right edge drawn
    // even when no column has passed.
    const bool newFrame =
        m_trace.FrameCount() > 0 && m_trace.FrameAt(m_trace.FrameCount() - 1).At > m_shownUntil;
    m_viewTime = now;
    const QRect plot = m_layout.PlotRect();
    constexpr int RightMargin = TraceLayout::RightMargin;
    // The legend below the axis stays.
    const QRect moving(plot.left(), 0, plot.width() + RightMargin,
                       plot.bottom() + m_layout.AxisHeight());
    // A move of the plot's width or more leaves nothing drawn that is still good, so the whole
    // moving area is painted afresh.
    if (moved >= plot.width()) {
        m_rightColumn = right;
        update(moving);
    } else if (moved > 0) {
        m_rightColumn = right;
        // The columns before the strip are painted again, as the step that ended there may go on
        // or turn.
        scroll(static_cast<int>(-moved), 0, moving);
        // Qt paints the strip that scroll() uncovers. With the right edge at 700 and a move of 4,
        // that strip is 697 onward. This update adds 694 to 696 plus the right margin, where the
        // old last step may now go on or turn.
        update(
            QRect(plot.right() - static_cast<int>(moved) - 2, 0, 3 + RightMargin, moving.height()));
        InvalidateEdgeLabels(moved);
    } else if (newFrame) {
        // No column passed but a frame came: the last three columns are repainted to show its
        // value.
        update(QRect(plot.right() - 2, 0, 3, moving.height()));
    }
}

// Labels are drawn only where they show whole: those at an edge of the plot, which the scroll of
// `moved` columns may have brought in at the right or out at the left, are painted again.
void LinkTraceView::InvalidateEdgeLabels(qint64 moved)
{
    const QRect plot = m_layout.PlotRect();
    const auto atAnEdge = [&](const QRect& label) {
        // With the plot's left at 60 and a move of 4, a label counts if it spans any of columns 60
        // to 65. The same holds for the last move + 1 pixels before the widget's right edge.
        return (label.left() <= plot.left() + moved + 1 && label.right() >= plot.left()) ||
               (label.right() >= width() - moved - 1 && label.left() < width());
    };
    // The lanes' names stay: only the plot's side is painted again.
    const auto update = [this, &plot](const QRect& label) {
        // Clipped to the plot's side, from its left edge to the widget's right.
        QWidget::update(label.intersected(QRect(plot.left(), 0, width() - plot.left(), height())));
    };
    const TraceMapping map = Mapping();
    for (const PlacedLabel& label : m_painter.EventLabels(Shown(), map)) {
        const QRect place = m_painter.LabelRect(map, label);
        if (atAnEdge(place))
            update(place);
    }
    // The clock's labels under the axis, near either edge.
    const qint64 stepMs = m_painter.GridStepMs(map.PixelsPerSecond);
    const int axisTop = plot.bottom() + 4;
    const int slack = m_layout.LabelSlack();
    // Each edge looks LabelSlack pixels either way. With stepMs 1000, wall times 12 300 to 13 800
    // give only the label at 13 000, measured and centred on its mark.
    for (const int edge : {plot.left(), width()}) {
        const qint64 from = map.WallMs(map.TimeOfColumn(map.ColumnAtX(edge - slack)));
        const qint64 to = map.WallMs(map.TimeOfColumn(map.ColumnAtX(edge + slack)));
        for (qint64 ms = (from / stepMs + 1) * stepMs; ms <= to; ms += stepMs) {
            const int width = static_cast<int>(
                std::ceil(m_painter.ClockLabel(ms, map.PixelsPerSecond).size().width()));
            const QRect place(map.XOf(map.TimeOfWall(ms)) - width / 2, axisTop, width + 1,
                              m_layout.Line());
            if (atAnEdge(place))
                update(place);
        }
    }
}

void LinkTraceView::InvalidateTimes(TimePoint from, TimePoint to, int slack)
{
    const QRect plot = m_layout.PlotRect();
    const TraceMapping map = Mapping();
    // Both ends are widened by slack and clamped to the plot: from and to at x 100 with slack 2
    // give a rect from 98 to 102, 5 wide. If the clamp leaves nothing, nothing is repainted.
    const int left = std::max(plot.left(), map.XOf(from) - slack);
    const int right = std::min(plot.right(), map.XOf(to) + slack);
    if (right >= left)
        update(QRect(left, 0, right - left + 1, plot.bottom() + m_layout.AxisHeight()));
}

void LinkTraceView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_painter.Paint(painter, event->region(), Scene());
    // A scroll moves what is drawn, this frame with it: its four sides are painted afresh.
    if (hasFocus() && !m_picturing) {
        // Clipped to the invalid region, so a partial paint redraws only its share of the frame.
        // The frame is inset by 1, so the 2-pixel pen falls inside the bands UpdateFocusFrame
        // invalidates.
        painter.setClipRegion(event->region());
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

const std::optional<LinkTraceView::TimePoint>& LinkTraceView::Cursor() const
{
    // A static empty value, so that a reference can be returned while live.
    static const std::optional<TimePoint> none;
    return m_frozen ? m_frozen->Cursor() : none;
}

const LinkTrace::Frame* LinkTraceView::CursorFrame() const
{
    // m_frozen is dereferenced only behind a cursor, and a cursor exists only while frozen.
    return Cursor() ? TracePainter::FrameHeldAt(Shown(), *Cursor(), m_frozen->At()) : nullptr;
}

QString LinkTraceView::CursorText() const
{
    if (!Cursor())
        return {};
    const QString text = TracePainter::CursorTime(Shown(), *Cursor());
    const LinkTrace::Frame* frame = CursorFrame();
    if (!frame)
        return text + QStringLiteral(": no frame");
    QStringList values;
    // Channels are numbered from 1. A lane at or past the frame's PresentCount reads "absent" in
    // place of a value.
    for (int k = 0; k < TraceLayout::LaneCount; ++k)
        values << QStringLiteral("channel %1 %2")
                      .arg(k + 1)
                      .arg(k < frame->PresentCount
                               ? QString::number(frame->Values[static_cast<std::size_t>(k)])
                               : QStringLiteral("absent"));
    return text + QStringLiteral(": ") + values.join(QStringLiteral(", "));
}

LinkTraceView::TimePoint LinkTraceView::TimeAtX(int x) const
{
    const QRect plot = m_layout.PlotRect();
    const TraceMapping map = Mapping();
    // Clamped to the plot, so a click on the lanes' names gives the time at the plot's left edge.
    return map.TimeOfColumn(map.ColumnAtX(std::clamp(x, plot.left(), plot.right())));
}

void LinkTraceView::FrozenChanged()
{
    update();
    emit ViewChanged();
}

void LinkTraceView::SetCursor(TimePoint at)
{
    if (!Frozen())
        return;
    m_frozen->SetCursor(at);
    FrozenChanged();
}

void LinkTraceView::Zoom(int steps)
{
    // A zero step would change nothing, so no ViewChanged is sent for it.
    if (!Frozen() || steps == 0)
        return;
    m_frozen->Zoom(steps);
    FrozenChanged();
}

void LinkTraceView::Pan(double share)
{
    if (!Frozen())
        return;
    m_frozen->Pan(share);
    FrozenChanged();
}

void LinkTraceView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        // Space only asks: the owner decides, and calls SetFrozen.
        emit FreezeWanted(!Frozen());
        return;
    }
    // Shift is passed as a flag. Keys FrozenTrace does not take go on to QWidget, so the parent
    // sees them.
    if (Frozen() && m_frozen->Key(event->key(), event->modifiers() & Qt::ShiftModifier)) {
        FrozenChanged();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LinkTraceView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The time is read from the view as it stands at the click. If the owner freezes in answer to
    // FreezeWanted before it returns, the cursor lands there; if not, SetCursor ignores it while
    // live.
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
    // 120 units make one notch, so smaller touchpad deltas count as none. Upward (+120) zooms by
    // -1 with Ctrl held, or else pans by -0.2 of the view.
    const int notches = event->angleDelta().y() / 120;
    if (event->modifiers() & Qt::ControlModifier)
        Zoom(-notches);
    else
        Pan(-0.2 * notches);
}
