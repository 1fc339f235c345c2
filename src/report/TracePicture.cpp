/*
 * Draws the link test's trace as an image: eight channel lanes side by side over the test's time,
 * in fixed report colours or colours derived from a palette. DrawIn paints in layers, each over
 * the last: the ground, the lanes and their labels, the rest span and dropout shading, then the
 * values one pixel column at a time, and finally the time axis. Each pixel column joins the
 * trace's columns that fall within its time. Pixels without frames repeat the previous frames'
 * state until a dropout. Png encodes the report colours' image for the HTML page.
 */
#include "report/TracePicture.h"

#include "link/LinkCheck.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace TracePicture {

namespace {

using Lane = LinkCheckTrace::Lane;

constexpr int LabelWidth = 78;
constexpr int RightMargin = 14;
constexpr int Top = 10;
constexpr int LaneHeight = 32;
constexpr int LaneGap = 5;
constexpr int AxisHeight = 26;
// Eight lanes with their gaps plus the margins: 10 + 8 × 37 + 26 = 332 pixels.
constexpr int Height = Top + 8 * (LaneHeight + LaneGap) + AxisHeight;

// What the picture is drawn in: on white for a report, or in a window's palette.
struct Colors
{
    QColor Ground = Qt::white;
    QColor LaneFill{244, 246, 248};
    QColor LaneEdge{200, 204, 208};
    QColor Text = Qt::black;
    QColor Value{31, 78, 156};
    QColor Glitch{208, 28, 28};
    QColor Missing{240, 140, 0};
    QColor Absent{192, 192, 192};
    // The shades are translucent, so the lanes under them still show.
    QColor DropoutShade{220, 40, 40, 60};
    QColor RestTint{60, 150, 60, 30};
};

QColor Mix(const QColor& from, const QColor& to, double share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

// The palette's ground and text, the marks in colours that stand out on it, light or dark.
Colors FromPalette(const QPalette& palette)
{
    const QColor ground = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // A ground of lightness 128 or more counts as light and keeps the default mark colours; a dark
    // ground gets lighter marks and stronger lane contrast.
    if (ground.lightness() >= 128)
        return {.Ground = ground,
                .LaneFill = Mix(ground, text, 0.04),
                .LaneEdge = Mix(ground, text, 0.2),
                .Text = text};
    return {.Ground = ground,
            .LaneFill = Mix(ground, text, 0.06),
            .LaneEdge = Mix(ground, text, 0.25),
            .Text = text,
            .Value = QColor(120, 175, 255),
            .Glitch = QColor(255, 90, 90),
            .Missing = QColor(255, 170, 40),
            .Absent = Mix(ground, text, 0.35),
            .DropoutShade = QColor(230, 60, 60, 90),
            .RestTint = QColor(80, 190, 80, 40)};
}

// Where the test's time and the lanes lie in the picture.
struct Geometry
{
    // Must not be zero, since X and SecondsAt divide by it; DrawIn keeps it at least 0.001.
    double Seconds;
    int PlotLeft = LabelWidth;
    int PlotWidth = Width - LabelWidth - RightMargin;

    QRect LaneRect(int k) const
    {
        return QRect(PlotLeft, Top + k * (LaneHeight + LaneGap), PlotWidth, LaneHeight);
    }
    // X and SecondsAt are inverses: over 10 seconds and 500 plot pixels, 5 seconds lies 250 pixels
    // right of PlotLeft.
    double X(double seconds) const { return PlotLeft + seconds / Seconds * PlotWidth; }
    double SecondsAt(int x) const { return (x - PlotLeft) * Seconds / PlotWidth; }
};

double SecondsSince(LinkStats::TimePoint start, LinkStats::TimePoint t)
{
    return std::chrono::duration<double>(t - start).count();
}

// The trace's columns from `from` to `to` seconds, joined.
LinkCheckTrace::Column Joined(const LinkCheckTrace& trace, double from, double to)
{
    LinkCheckTrace::Column joined{};
    const auto& columns = trace.Columns();
    const double span = std::chrono::duration<double>(trace.ColumnSpan()).count();
    // With columns of 0.05 s and a pixel from 0.12 to 0.14 s, first is 2 and end is 3, so only
    // column 2 is joined. The loop takes at least one column, and none past the last, which leaves
    // the default column.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(from / span)));
    const auto end = std::min(columns.size(), static_cast<std::size_t>(std::ceil(to / span)));
    for (std::size_t i = first; i < std::max(end, first + 1) && i < columns.size(); ++i) {
        for (std::size_t k = 0; k < 8; ++k) {
            const Lane& lane = columns[i][k];
            // Lowest low, highest high and every mark, so one pixel shows the whole range its
            // frames covered.
            joined[k].Low = std::min(joined[k].Low, lane.Low);
            joined[k].High = std::max(joined[k].High, lane.High);
            joined[k].Marks |= lane.Marks;
        }
    }
    return joined;
}

void DrawLanes(QPainter& painter, const Geometry& at, const Colors& colors)
{
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    for (int k = 0; k < 8; ++k) {
        const QRect lane = at.LaneRect(k);
        painter.fillRect(lane, colors.LaneFill);
        painter.setPen(colors.LaneEdge);
        // Shrunk by one pixel so the outline lies inside the lane.
        painter.drawRect(lane.adjusted(0, 0, -1, -1));
        painter.setPen(colors.Text);
        painter.drawText(QRect(4, lane.top(), LabelWidth - 8, lane.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Channel %1").arg(k + 1));
    }
}

// The span the sticks were let go, and the dropouts across every lane.
void DrawSpans(QPainter& painter, const Geometry& at, const LinkCheckResult& result,
               const Colors& colors)
{
    const int top = at.LaneRect(0).top();
    const int bottom = at.LaneRect(7).bottom();
    // The last RestSpan seconds of the test, starting from 0 for a shorter test.
    const double restFrom = std::max(0.0, at.Seconds - LinkCheck::RestSpan.count());
    painter.fillRect(QRectF(QPointF(at.X(restFrom), top), QPointF(at.X(at.Seconds), bottom)),
                     colors.RestTint);
    const LinkCheckTrace& trace = result.Trace;
    for (const LinkCheckTrace::Dropout& dropout : trace.Dropouts()) {
        const double from = at.X(SecondsSince(trace.Start(), dropout.From));
        // At least 2 pixels wide, so a short dropout still shows.
        const double to = std::max(from + 2, at.X(SecondsSince(trace.Start(), dropout.To)));
        painter.fillRect(QRectF(QPointF(from, top), QPointF(to, bottom)), colors.DropoutShade);
    }
}

// What the columns of pixels drawn so far left for the next in one lane.
struct LaneState
{
    std::optional<int> LastY; // where the value line ended, to join the next to it
    Lane Last{};              // the last column with frames, for those between frames
};

void DrawLane(QPainter& painter, const QRect& rect, int x, const Lane& lane, int range,
              LaneState& state, const Colors& colors)
{
    const auto y = [&](int value) {
        // Value 0 maps to bottom - 1 and `range` to top + 1: for a 32-pixel lane, 30 and 1 pixels
        // below its top. Using max(1, range) avoids a division by zero.
        return rect.bottom() - 1 - value * (rect.height() - 3) / std::max(1, range);
    };
    // No frame carried the channel: the value line breaks there, and a lane marked Absent gets a
    // grey line across its full height.
    if ((lane.Marks & LinkCheckTrace::Present) == 0) {
        state.LastY.reset();
        if (lane.Marks & LinkCheckTrace::Absent) {
            painter.setPen(colors.Absent);
            painter.drawLine(x, rect.top() + 1, x, rect.bottom() - 1);
        }
        return;
    }
    const int low = y(lane.Low);
    const int high = y(lane.High);
    if (lane.Marks & LinkCheckTrace::Glitch) {
        // From where the line was to the value farthest from it: the spike.
        const int from = state.LastY.value_or((low + high) / 2);
        // The glitch mark leaves LastY alone, so the next column joins the line as it stood before
        // the spike.
        const int to = std::abs(low - from) > std::abs(high - from) ? low : high;
        painter.setPen(QPen(colors.Glitch, 2));
        painter.drawLine(x, from, x, to);
        painter.fillRect(x - 2, rect.top() + 1, 5, 4, colors.Glitch);
        return;
    }
    painter.setPen(colors.Value);
    const int from = state.LastY.value_or(high);
    // Spans both the column's values and the end of the previous segment, so neighbouring columns
    // join into one line.
    painter.drawLine(x, std::min(high, from), x, std::max(low, from));
    state.LastY = (low + high) / 2;
    // A frame without the channel beside frames with it: marked under the values.
    if (lane.Marks & LinkCheckTrace::Absent)
        painter.fillRect(x - 2, rect.bottom() - 4, 5, 4, colors.Missing);
}

// Pixels between frames (a frame every 22.5 ms, a pixel may be less) show the last frames' state,
// but not across a dropout.
bool HasFrames(const LinkCheckTrace::Column& column)
{
    return std::any_of(column.begin(), column.end(),
                       [](const Lane& lane) { return lane.Marks != 0; });
}

bool InDropout(const LinkCheckTrace& trace, double seconds)
{
    return std::any_of(trace.Dropouts().begin(), trace.Dropouts().end(),
                       [&](const LinkCheckTrace::Dropout& dropout) {
                           return seconds >= SecondsSince(trace.Start(), dropout.From) &&
                                  seconds <= SecondsSince(trace.Start(), dropout.To);
                       });
}

void DrawColumns(QPainter& painter, const Geometry& at, const LinkCheckResult& result,
                 const Colors& colors)
{
    const double dropout = std::chrono::duration<double>(LinkStats::DropoutGap).count();
    std::array<LaneState, 8> states{};
    std::optional<double> lastFrames;
    for (int x = at.PlotLeft; x < at.PlotLeft + at.PlotWidth; ++x) {
        // Joins the trace columns that fall between this pixel's left and right edges.
        LinkCheckTrace::Column column = Joined(result.Trace, at.SecondsAt(x), at.SecondsAt(x + 1));
        const bool frames = HasFrames(column);
        if (frames) {
            // Records the end of this pixel's time, from which the DropoutGap is measured.
            lastFrames = at.SecondsAt(x + 1);
        } else if (lastFrames && at.SecondsAt(x) - *lastFrames < dropout &&
                   !InDropout(result.Trace, at.SecondsAt(x))) {
            // Between two frames: the lanes as the last frames left them.
            for (std::size_t k = 0; k < 8; ++k) {
                const Lane& last = states[k].Last;
                column[k] = last;
                // A repeated lane keeps only Present, so glitch and missing marks are not drawn
                // again; a lane that had no Present keeps its marks, such as Absent's grey line.
                column[k].Marks = (last.Marks & LinkCheckTrace::Present)
                                      ? std::uint8_t{LinkCheckTrace::Present}
                                      : last.Marks;
            }
        }
        for (std::size_t k = 0; k < 8; ++k) {
            // Only real, unglitched frames become the state repeated in later empty pixels.
            if (frames && !(column[k].Marks & LinkCheckTrace::Glitch))
                states[k].Last = column[k];
            DrawLane(painter, at.LaneRect(static_cast<int>(k)), x, column[k], result.Range,
                     states[k], colors);
        }
    }
}

// Ticks at a round step, about eight or fewer across.
void DrawAxis(QPainter& painter, const Geometry& at, const Colors& colors)
{
    static constexpr double Steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600, 7200};
    double step = Steps[std::size(Steps) - 1];
    for (const double candidate : Steps) {
        // The first step giving at most eight intervals: for 45 s, 45, 22.5 and 9 are too many, so
        // the step is 10 s with ticks 0 to 40. Anything over 57600 s keeps 7200.
        if (at.Seconds / candidate <= 8) {
            step = candidate;
            break;
        }
    }
    const int y = at.LaneRect(7).bottom() + LaneGap;
    painter.setPen(colors.Text);
    // The small tolerance lets a tick exactly at the end be drawn, for example at 40 s of 40.
    for (double t = 0; t <= at.Seconds + 1e-9; t += step) {
        const int x = static_cast<int>(std::lround(at.X(t)));
        painter.drawLine(x, y - 3, x, y + 2);
        painter.drawText(QRect(x - 40, y + 3, 80, AxisHeight - 6), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("%1 s").arg(t));
    }
}

QImage DrawIn(const LinkCheckResult& result, const Colors& colors)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(colors.Ground);
    // At least a millisecond, so X and SecondsAt never divide by zero.
    const Geometry at{.Seconds = std::max(result.Seconds, 0.001)};
    QPainter painter(&image);
    DrawLanes(painter, at, colors);
    DrawSpans(painter, at, result, colors);
    DrawColumns(painter, at, result, colors);
    DrawAxis(painter, at, colors);
    return image;
}

} // namespace

QImage Draw(const LinkCheckResult& result)
{
    // The report colours: the defaults, on white.
    return DrawIn(result, Colors{});
}

QImage Draw(const LinkCheckResult& result, const QPalette& palette)
{
    return DrawIn(result, FromPalette(palette));
}

QByteArray Png(const LinkCheckResult& result)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Encodes into memory; empty bytes when encoding fails.
    if (!writer.write(Draw(result)))
        return {};
    return bytes;
}

} // namespace TracePicture
