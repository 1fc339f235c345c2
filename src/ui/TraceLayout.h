#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

#include <vector>

// Where the parts of the Link monitor's trace go and how they look: its colours, from a palette
// (readable on a light desktop and a dark one), and its sizes, from a font: a line of text, the
// lanes' names at the left, the band of labels above the lanes, the time axis and the legend below
// them, which flows into as many rows as the width takes.
class TraceLayout
{
public:
    static constexpr int LaneCount = 8;
    static constexpr int RightMargin = 4;

    struct Colors
    {
        QColor Background, Text, Lane, Grid, Value, AbsentFill, AbsentText, DropoutFill,
            DropoutText, Stray, Lost, Back, Opened, Recalibrated, Glitch, AbsentMark;
    };
    struct LegendItem
    {
        QColor Color; // none for plain text
        bool Band;
        QString Text;
    };

    TraceLayout(const QFont& font, const QPalette& palette);

    const QFont& Font() const { return m_font; }
    const Colors& Color() const { return m_colors; }
    int Line() const { return m_line; }
    int NamesWidth() const { return m_namesWidth; }
    int TopBand() const { return m_topBand; }
    int AxisHeight() const { return m_axisHeight; }
    int LegendHeight() const { return m_legendHeight; }
    // How far a label reaches either side of its time: a clock time and an event's words.
    int LabelSlack() const { return m_labelSlack; }
    int ClockWidth() const { return m_clockWidth; }

    // The size it is laid out for: the legend's rows follow its width.
    void SetSize(QSize size);
    QSize Size() const { return m_size; }
    int Width() const { return m_size.width(); }
    QRect PlotRect() const;
    QSize SizeHint() const;
    QSize MinimumSizeHint() const;

    // What the marks mean, in the colours they are drawn in, and the seconds shown across.
    std::vector<LegendItem> Legend(double shownSeconds, bool frozen) const;
    int LegendItemWidth(const LegendItem& item) const;

private:
    int LegendRows(int width) const;

    QFont m_font;
    Colors m_colors;
    int m_line = 13;
    int m_namesWidth = 76;
    int m_topBand = 39;
    int m_axisHeight = 18;
    int m_legendHeight = 18;
    int m_labelSlack = 90;
    int m_clockWidth = 60;
    QSize m_size;
};
