#pragma once

#include "link/LinkTrace.h"
#include "ui/TraceLabelLayout.h"
#include "ui/TraceLayout.h"
#include "ui/TraceMapping.h"

#include <QHash>
#include <QRegion>
#include <QStaticText>

#include <optional>
#include <vector>

class QPainter;

// Draws the Link monitor's trace from a record and a mapping, on any painter, without a window:
// one lane per channel, each frame a step of its value from its arrival to the next frame's, an
// absent channel a grey band, the link's events marked across all lanes or on their own lane with
// their labels above, the grid and its clock times, the lanes' names with their value scale, the
// legend and, frozen, the cursor with every channel's value. It paints the rectangles asked for
// only, so that a scroll repaints a strip.
class TracePainter
{
public:
    using TimePoint = LinkTrace::TimePoint;

    // What is drawn: the record, where its moments go, the moment at the right edge (now's, live),
    // the seconds across and, frozen, the cursor.
    struct Scene
    {
        const LinkTrace& Trace;
        TraceMapping Map;
        TimePoint ViewTime;
        double ShownSeconds = 10;
        bool Frozen = false;
        std::optional<TimePoint> Cursor;
    };

    explicit TracePainter(const TraceLayout& layout);

    // Each rectangle of the region on its own: the strip time uncovers at the right and a label
    // at the left edge are far apart, and what lies between them is drawn already.
    void Paint(QPainter& painter, const QRegion& region, const Scene& scene);
    // The layout's font or colours changed: what was laid out with them goes.
    void Forget();

    // The grid's step at that scale: about five lines across.
    qint64 GridStepMs(double pixelsPerSecond) const;
    // A clock time's label under the axis, at that scale.
    const QStaticText& ClockLabel(qint64 wallMs, double pixelsPerSecond);
    // The labels over the lanes for the events of the record, placed afresh when the events or
    // the scale changed, and where each is drawn.
    const std::vector<PlacedLabel>& EventLabels(const LinkTrace& trace, const TraceMapping& map);
    // The labels as last placed, whatever has come since.
    const std::vector<PlacedLabel>& PlacedEventLabels() const { return m_eventLabels; }
    QRect LabelRect(const TraceMapping& map, const PlacedLabel& label) const;

    // The time a frame's value holds until: the next frame, or its own arrival across a dropout.
    static TimePoint HoldEnd(const LinkTrace& trace, std::size_t index, TimePoint viewTime);
    // The frame whose value holds at `at`; none in a dropout or before the first frame.
    static const LinkTrace::Frame* FrameHeldAt(const LinkTrace& trace, TimePoint at,
                                               TimePoint viewTime);
    // A moment's clock time to the millisecond, as the cursor reads it: on the record's wall
    // clock, as its events and bytes are told.
    static QString CursorTime(const LinkTrace& trace, TimePoint at);

private:
    // What a paint of the plot needs, worked out once per rectangle.
    struct Context
    {
        const Scene& S;
        QRect Plot;
        QRect Clip;
        TimePoint From;
        TimePoint To;
        double LaneHeight;
    };

    void PaintLanesNames(QPainter& painter);
    void PaintLegend(QPainter& painter, const Scene& scene);
    void PaintPlot(QPainter& painter, const QRect& clip, const Scene& scene);
    void PaintDropouts(QPainter& painter, const Context& c);
    void PaintGrid(QPainter& painter, const Context& c);
    void PaintLanes(QPainter& painter, const Context& c);
    void PaintLane(QPainter& painter, const Context& c, int lane, std::size_t first,
                   std::size_t last);
    void PaintAbsentLabels(QPainter& painter, const Context& c);
    void PaintEventMarks(QPainter& painter, const Context& c);
    void PaintLaneMarks(QPainter& painter, const Context& c, LinkTrace::EventKind kind);
    void PaintEventLabels(QPainter& painter, const Context& c);
    void PaintCursor(QPainter& painter, const Context& c);
    QRect CursorTimeRect(const Context& c) const;
    int LaneTop(const Context& c, int lane) const;

    std::vector<PlacedLabel> PlaceEventLabels(const LinkTrace& trace,
                                              const TraceMapping& map) const;
    QString EventLabelText(const LinkTrace& trace, const PlacedLabel& label) const;
    bool WhollyShown(const QRect& rect) const;
    const QStaticText& Label(const QString& text);

    const TraceLayout& m_layout;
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
};
