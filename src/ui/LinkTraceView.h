#pragma once

#include "link/LinkTrace.h"

#include <QHash>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include <memory>

// The Link monitor's trace: one lane per channel, each frame drawn as a step of its value from
// its arrival to the next frame's, over the last 10, 30 or 60 s, with the link's events marked
// across all lanes. It scrolls by moving what is drawn and painting only the newly uncovered
// strip, at most once per screen refresh, so an open monitor costs little beside the window.
class LinkTraceView : public QWidget
{
    Q_OBJECT

public:
    LinkTraceView(const LinkTrace& trace, QWidget* parent);
    ~LinkTraceView() override;

    int SpanSeconds() const { return m_spanSeconds; }
    void SetSpanSeconds(int seconds);

    // Frozen, it keeps showing the moment it froze, from a copy of the trace, while the trace
    // goes on gathering; thawed, it shows now.
    bool Frozen() const { return m_frozen != nullptr; }
    void SetFrozen(bool frozen);

    // What it shows: the live trace, or the copy taken when it froze.
    const LinkTrace& Shown() const { return m_frozen ? *m_frozen : m_trace; }

    // A frame was gathered: it moves the trace on now, at most once per screen refresh.
    void FrameArrived(LinkTrace::TimePoint at);

    // The trace as a picture at its current size, drawn afresh.
    QImage Picture();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using TimePoint = LinkTrace::TimePoint;

    void Tick();
    void RestartTicks();
    QRect PlotRect() const;
    double PixelsPerSecond() const;
    // A time's pixel column, counted from when the view was made; it never moves, so that what
    // was drawn at a column can be moved by a scroll and still be right.
    qint64 Column(TimePoint t) const;
    TimePoint TimeOfColumn(qint64 column) const;
    int X(qint64 column) const;
    void InvalidateTimes(TimePoint from, TimePoint to, int slack);
    void PaintTrace(QPainter& painter, const QRect& clip);
    void PaintLabels(QPainter& painter);
    const QStaticText& Label(const QString& text);
    const QStaticText& ClockLabel(qint64 wallMs);

    const LinkTrace& m_trace;
    std::unique_ptr<LinkTrace> m_frozen;
    int m_spanSeconds = 10;

    const TimePoint m_epoch;
    const qint64 m_epochWallMs;
    // The moment shown at the right edge (now's at the last tick, or the frozen one's), and its
    // column.
    TimePoint m_viewTime;
    qint64 m_rightColumn = 0;
    // What the last tick saw, to repaint where it changed.
    TimePoint m_shownUntil;
    bool m_openDropoutShown = false;
    // Moves the trace on where no frame does (a dropout), a little slower than frames come.
    QTimer m_ticks;
    TimePoint m_lastTick;
    LinkTrace::Clock::duration m_tickPeriod{};
    QHash<QString, QStaticText> m_labels;
    QHash<qint64, QStaticText> m_clockLabels;
};
