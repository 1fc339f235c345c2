#pragma once

#include "link/LinkTrace.h"
#include "ui/FrozenTrace.h"
#include "ui/TraceLayout.h"
#include "ui/TraceMapping.h"
#include "ui/TracePainter.h"
#include "ui/UiClock.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

// The Link monitor's trace as a widget: live, it scrolls by moving what is drawn and having only
// the newly uncovered strip painted, at most once per screen refresh, so an open monitor costs
// little beside the window; frozen, it holds the moment it froze and lets the user look into it
// with the keys, the mouse and the wheel. What it looks like is TracePainter's; what frozen shows
// is FrozenTrace's.
class LinkTraceView : public QWidget
{
    Q_OBJECT

public:
    using TimePoint = LinkTrace::TimePoint;

    LinkTraceView(const LinkTrace& trace, UiClock clock, QWidget* parent);
    ~LinkTraceView() override;

    int SpanSeconds() const { return m_spanSeconds; }
    // Live, how much it shows; frozen, it zooms to that span too.
    void SetSpanSeconds(int seconds);

    // Frozen, it keeps showing the moment it froze, from a copy of the trace, while the trace
    // goes on gathering; thawed, it shows now.
    bool Frozen() const { return m_frozen != nullptr; }
    void SetFrozen(bool frozen);

    // What it shows: the live trace, or the copy taken when it froze.
    const LinkTrace& Shown() const { return m_frozen ? m_frozen->Trace() : m_trace; }
    // The seconds shown across, and the moment at the right edge.
    double ShownSeconds() const { return Frozen() ? m_frozen->Seconds() : m_spanSeconds; }
    TimePoint ShownUntil() const { return Frozen() ? m_frozen->Right() : m_viewTime; }

    // Frozen only: a moment to look at, drawn as a line with every channel's value.
    const std::optional<TimePoint>& Cursor() const;
    void SetCursor(TimePoint at);
    // The frame the cursor stands on; none without a cursor, or in a dropout.
    const LinkTrace::Frame* CursorFrame() const;
    // The cursor's time and the channels' values there, as words: "12:03:04.512: channel 1 120,
    // ..."; empty without a cursor.
    QString CursorText() const;
    // Frozen: FrozenTrace's zoom and pan.
    void Zoom(int steps);
    void Pan(double share);

    // The colours of stray bytes and of a dropout's band, for what is said of them beside it.
    QColor StrayColor() const { return m_layout.Color().Stray; }
    QColor DropoutColor() const { return m_layout.Color().DropoutFill; }
    QColor GlitchColor() const { return m_layout.Color().Glitch; }

    // A frame was gathered: it moves the trace on now, at most once per screen refresh.
    void FrameArrived(TimePoint at);

    // The trace as a picture at its current size, drawn afresh.
    QImage Picture();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user asked to freeze or thaw it from the trace itself: Space, or a click while live.
    void FreezeWanted(bool frozen);
    // What is shown while frozen changed: the cursor, the zoom or the place.
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Tick();
    void ScrollTo(TimePoint now);
    void InvalidateEdgeLabels(qint64 moved);
    void InvalidateTimes(TimePoint from, TimePoint to, int slack);
    void RestartTicks();
    void UpdateLayout();
    void ShowNow();
    double PixelsPerSecond() const;
    TraceMapping Mapping() const;
    // What the painter draws now.
    TracePainter::Scene Scene() const;
    // The frozen view changed: drawn again and told.
    void FrozenChanged();
    // The time at a place in the widget, where it is within the plot.
    TimePoint TimeAtX(int x) const;
    // The frame drawn round it while it has the focus.
    void UpdateFocusFrame();

    const LinkTrace& m_trace;
    const UiClock m_clock;
    std::unique_ptr<FrozenTrace> m_frozen;
    int m_spanSeconds = 10;
    TraceLayout m_layout;
    TracePainter m_painter{m_layout};

    const TimePoint m_epoch;
    // The trace's own wall clock there: the axis reads the times its events and bytes are told in.
    const qint64 m_epochWallMs;
    // The moment shown at the right edge (now's at the last tick) and its column, live.
    TimePoint m_viewTime;
    qint64 m_rightColumn = 0;
    // What the last tick saw, to repaint where it changed.
    TimePoint m_shownUntil;
    bool m_openDropoutShown = false;
    // Moves the trace on where no frame does (a dropout), a little slower than frames come.
    QTimer m_ticks;
    TimePoint m_lastTick;
    LinkTrace::Clock::duration m_tickPeriod{};
    // A picture of the trace is taken: no focus frame in it.
    bool m_picturing = false;
};
