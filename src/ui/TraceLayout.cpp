/*
 * Builds the trace's sizes from font metrics and its colours from a palette, both once at
 * construction, then recomputes only the legend's height when the size changes. PlotRect and the
 * size hints derive from these stored figures. LegendRows lays the legend's items out as
 * PaintLegend does, starting a new row when an item would pass the right margin.
 */
#include "ui/TraceLayout.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

QColor Mix(const QColor& from, const QColor& to, double share)
{
    // Each channel moves share of the way from one colour to the other and is rounded: 0 and 200
    // at 0.1 give 20.
    const auto channel = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

TraceLayout::TraceLayout(const QFont& font, const QPalette& palette) : m_font(font)
{
    const QFontMetrics metrics(font);
    m_line = metrics.height();
    // Widths come from sample strings measured in the font: a clock time, and a lane's name with a
    // value plus 10 pixels.
    m_clockWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.0"));
    m_namesWidth = metrics.horizontalAdvance(QStringLiteral("Channel 8")) +
                   metrics.horizontalAdvance(QStringLiteral(" 255")) + 10;
    // Room for three rows of labels, with two pixels to spare.
    m_topBand = 3 * m_line + 2;
    m_axisHeight = m_line + 6;
    // Half the width of a clock time and an event's words, plus 20: how far a label may reach from
    // its time either way.
    m_labelSlack = metrics.horizontalAdvance(QStringLiteral("00:00:00.0 device back")) / 2 + 20;

    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // A base lightness under 128 counts as dark, which picks the lighter fixed colours.
    const bool dark = base.lightness() < 128;
    m_colors = {.Background = base,
                .Text = text,
                .Lane = Mix(base, text, 0.22),
                .Grid = Mix(base, text, 0.1),
                .Value = dark ? QColor(120, 175, 255) : QColor(0, 60, 160),
                .AbsentFill = Mix(base, text, dark ? 0.2 : 0.12),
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
    // An empty size until SetSize is called again; with width 0 every legend item after the first
    // starts a row, so the ten items give ten rows.
    SetSize({});
}

void TraceLayout::SetSize(QSize size)
{
    m_size = size;
    // Each legend row is a line and four pixels, with two pixels more below.
    m_legendHeight = LegendRows(size.width()) * (m_line + 4) + 2;
}

QRect TraceLayout::PlotRect() const
{
    // Both sides are clamped, at least one pixel wide and LaneCount high, so each lane keeps a
    // pixel when the widget is too small.
    return QRect(m_namesWidth, m_topBand, std::max(1, m_size.width() - m_namesWidth - RightMargin),
                 std::max(LaneCount, m_size.height() - m_topBand - m_axisHeight - m_legendHeight));
}

QSize TraceLayout::SizeHint() const
{
    // About two pixels a frame at 10 s.
    return {m_namesWidth + 900 + RightMargin,
            m_topBand + LaneCount * 44 + m_axisHeight + m_legendHeight};
}

QSize TraceLayout::MinimumSizeHint() const
{
    // At least 12 pixels a lane, or a line of text where that is taller.
    return {m_namesWidth + 200 + RightMargin,
            m_topBand + LaneCount * std::max(12, m_line) + m_axisHeight + m_legendHeight};
}

std::vector<TraceLayout::LegendItem> TraceLayout::Legend(double shownSeconds, bool frozen) const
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
                 .arg(shownSeconds)
                 .arg(frozen ? QStringLiteral(", frozen") : QString())}};
}

int TraceLayout::LegendItemWidth(const LegendItem& item) const
{
    // A coloured item gets 16 pixels for its swatch, and every item 14 after its text.
    return (item.Color.isValid() ? 16 : 0) + QFontMetrics(m_font).horizontalAdvance(item.Text) + 14;
}

// The seconds across at their widest, so that freezing or zooming moves no lane.
int TraceLayout::LegendRows(int width) const
{
    int rows = 1;
    int x = 4;
    for (const LegendItem& item : Legend(60, true)) {
        const int itemWidth = LegendItemWidth(item);
        // The x > 4 test keeps an item wider than the row on the row it starts, so no row is ever
        // empty.
        if (x > 4 && x + itemWidth > width - RightMargin) {
            ++rows;
            x = 4;
        }
        x += itemWidth;
    }
    return rows;
}
