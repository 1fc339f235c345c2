#pragma once

#include "link/LinkTrace.h"
#include "ui/TraceLabelLayout.h"
#include "ui/TraceMapping.h"

#include <QColor>
#include <QHash>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

// The Link monitor's trace: one lane per channel, each frame drawn as a step of its value from
// its arrival to the next frame's, over the last 10, 30 or 60 s, with the link's events marked
// across all lanes, a value scale, a time axis and a legend. Live, it scrolls by moving what is
// drawn and painting only the newly uncovered strip, at most once per screen refresh, so an open
// monitor costs little beside the window. Frozen, it holds the moment it froze and lets the user
// look into it: a cursor with every channel's value, zoom and pan across the last minute.
class LinkTraceView : public QWidget
{
    Q_OBJECT

public:
    using TimePoint = LinkTrace::TimePoint;

    LinkTraceView(const LinkTrace& trace, QWidget* parent);
    ~LinkTraceView() override;

    int SpanSeconds() const { return m_spanSeconds; }
    // Live, how much it shows; frozen, it zooms to that span too.
    void SetSpanSeconds(int seconds);

    // Frozen, it keeps showing the moment it froze, from a copy of the trace, while the trace
    // goes on gathering; thawed, it shows now.
    bool Frozen() const { return m_frozen != nullptr; }
    void SetFrozen(bool frozen);

    // What it shows: the live trace, or the copy taken when it froze.
    const LinkTrace& Shown() const { return m_frozen ? *m_frozen : m_trace; }
    // The seconds shown across, and the moment at the right edge.
    double ShownSeconds() const { return Frozen() ? m_zoomSeconds : m_spanSeconds; }
    TimePoint ShownUntil() const { return Frozen() ? m_frozenRight : m_viewTime; }

    // Frozen only: a moment to look at, drawn as a line with every channel's value.
    const std::optional<TimePoint>& Cursor() const { return m_cursor; }
    void SetCursor(TimePoint at);
    // The cursor's time and the channels' values there, as words: "12:03:04.512: channel 1 120,
    // ..."; empty without a cursor.
    QString CursorText() const;
    // Frozen: halves or doubles the seconds shown (steps of 1, 2, 5, 10, 30, 60 s), about the
    // cursor; moves what is shown by a share of its width, later for a positive share.
    void Zoom(int steps);
    void Pan(double share);

    // The colours of stray bytes and of a dropout's band, for what is said of them beside it.
    QColor StrayColor() const { return m_colors.Stray; }
    QColor DropoutColor() const { return m_colors.DropoutFill; }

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
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The trace's colours, from the widget's palette: readable on a light desktop and a dark one.
    struct Colors
    {
        QColor Background, Text, Lane, Grid, Value, AbsentFill, AbsentText, DropoutFill,
            DropoutText, Stray, Lost, Back, Opened, Recalibrated, Glitch, AbsentMark;
    };
    // What a paint of the plot needs, worked out once per paint.
    struct PaintContext
    {
        const LinkTrace& Trace;
        TraceMapping Map;
        QRect Plot;
        QRect Clip;
        TimePoint From;
        TimePoint To;
        TimePoint ViewTime;
        double LaneHeight;
    };

    void Tick();
    void ScrollTo(TimePoint now);
    void InvalidateEdgeLabels(qint64 moved);
    void RestartTicks();
    void UpdateMetrics();
    QRect PlotRect() const;
    double PixelsPerSecond() const;
    TraceMapping Mapping() const;
    void InvalidateTimes(TimePoint from, TimePoint to, int slack);
    qint64 GridStepMs() const;
    // The time a frame's value holds until: the next frame, or its own arrival across a dropout.
    static TimePoint HoldEnd(const LinkTrace& trace, std::size_t index, TimePoint viewTime);
    int LaneTop(const PaintContext& c, int lane) const;

    struct LegendItem
    {
        QColor Color; // none for plain text
        bool Band;
        QString Text;
    };
    std::vector<LegendItem> Legend() const;
    int LegendItemWidth(const LegendItem& item) const;
    int LegendRows(int width) const;

    void PaintLanesNames(QPainter& painter);
    void PaintLegend(QPainter& painter);
    void PaintTrace(QPainter& painter, const QRect& clip);
    void PaintDropouts(QPainter& painter, const PaintContext& c);
    void PaintGrid(QPainter& painter, const PaintContext& c);
    void PaintLanes(QPainter& painter, const PaintContext& c);
    void PaintLane(QPainter& painter, const PaintContext& c, int lane, std::size_t first,
                   std::size_t last);
    void PaintAbsentLabels(QPainter& painter, const PaintContext& c);
    void PaintEventMarks(QPainter& painter, const PaintContext& c);
    void PaintLaneMarks(QPainter& painter, const PaintContext& c, LinkTrace::EventKind kind);
    void PaintEventLabels(QPainter& painter, const PaintContext& c);
    void PaintCursor(QPainter& painter, const PaintContext& c);
    QString CursorTime(const TraceMapping& map) const;
    QRect CursorTimeRect(const PaintContext& c) const;

    // The labels over the lanes for the events shown, placed afresh when the events changed.
    const std::vector<PlacedLabel>& EventLabels();
    std::vector<PlacedLabel> PlaceEventLabels(const LinkTrace& trace,
                                              const TraceMapping& map) const;
    QString EventLabelText(const LinkTrace& trace, const PlacedLabel& label) const;
    QRect LabelRect(const TraceMapping& map, const PlacedLabel& label) const;
    bool WhollyShown(const QRect& rect) const;

    const QStaticText& Label(const QString& text);
    const QStaticText& ClockLabel(qint64 wallMs);
    void ClampFrozenView();
    // The time at a place in the widget, where it is within the plot.
    TimePoint TimeAtX(int x) const;

    const LinkTrace& m_trace;
    std::unique_ptr<LinkTrace> m_frozen;
    int m_spanSeconds = 10;

    const TimePoint m_epoch;
    // The trace's own wall clock there: the axis reads the times its events and bytes are told in.
    const qint64 m_epochWallMs;
    // The moment shown at the right edge (now's at the last tick) and its column, live.
    TimePoint m_viewTime;
    qint64 m_rightColumn = 0;
    // Frozen: when it froze, what is shown and where the user looks.
    TimePoint m_frozenAt{};
    TimePoint m_frozenRight{};
    double m_zoomSeconds = 10;
    std::optional<TimePoint> m_cursor;
    // What the last tick saw, to repaint where it changed.
    TimePoint m_shownUntil;
    bool m_openDropoutShown = false;
    // Moves the trace on where no frame does (a dropout), a little slower than frames come.
    QTimer m_ticks;
    TimePoint m_lastTick;
    LinkTrace::Clock::duration m_tickPeriod{};

    // Sizes from the font: a line of text, the lanes' names, the band of labels above the lanes,
    // the time axis and the legend below them.
    int m_line = 13;
    int m_namesWidth = 76;
    int m_topBand = 39;
    int m_axisHeight = 18;
    int m_legendHeight = 18;
    int m_labelSlack = 90;
    Colors m_colors;

    std::vector<PlacedLabel> m_eventLabels;
    // What the event labels were placed for.
    struct LabelKey
    {
        const LinkTrace* Trace = nullptr;
        std::size_t Count = 0;
        TimePoint FirstAt{}, LastAt{}, LastEnd{};
        std::uint64_t LastCount = 0;
        double PixelsPerSecond = 0;
        friend bool operator==(const LabelKey&, const LabelKey&) = default;
    };
    LabelKey m_labelKey;
    QHash<QString, QStaticText> m_labels;
    QHash<qint64, QStaticText> m_clockLabels;
    int m_clockWidth = 60;
};
