// The Link monitor's trace drawn into a picture with no window: where each channel's value, a
// dropout and an absent channel show, as a user reads them.
#include "ui/TracePainter.h"

#include "support/TestTime.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

ChannelFrame Frame(int present)
{
    ChannelFrame frame;
    frame.Values = {255, 0, 128, 128, 128, 128, 128, 128};
    frame.PresentCount = present;
    return frame;
}

// Six seconds of frames, channel 1 at 255, channel 2 at 0 and channel 8 absent, with a dropout
// from 4 s to 5 s, drawn at 10 s across with 6 s at the right edge.
TEST(TracePainter, DrawsEachChannelsValueInItsLaneADropoutAcrossAllAndAnAbsentChannelGrey)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    TraceLayout layout(QApplication::font(), light);
    layout.SetSize(QSize(900, 520));
    const QRect plot = layout.PlotRect();

    LinkTrace trace;
    trace.StartGathering();
    for (double ms = 0; ms <= 6000; ms += 22.5) {
        if (ms <= 4000 || ms >= 5000)
            trace.AddFrame(TestTime::At(ms), Frame(7));
    }
    TraceMapping map{.Epoch = TestTime::At(0),
                     .PixelsPerSecond = plot.width() / 10.0,
                     .PlotRight = plot.right()};
    map.RightColumn = map.Column(TestTime::At(6000));
    const TracePainter::Scene scene{.Trace = trace,
                                    .Map = map,
                                    .ViewTime = TestTime::At(6000),
                                    .ShownSeconds = 10,
                                    .Frozen = false,
                                    .Cursor = std::nullopt};

    QImage picture(layout.Size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    TracePainter(layout).Paint(painter, QRegion(picture.rect()), scene);
    painter.end();

    const TraceLayout::Colors& colors = layout.Color();
    const double laneHeight = plot.height() / 8.0;
    const auto laneY = [&](int lane, double share) {
        return plot.top() + static_cast<int>(laneHeight * (lane + share));
    };
    // The rows of a column where the value line is drawn.
    const auto valueRows = [&](int x) {
        std::vector<int> rows;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            if (picture.pixelColor(x, y) == colors.Value)
                rows.push_back(y);
        }
        return rows;
    };

    const int steady = map.XOf(TestTime::At(2000));
    const std::vector<int> rows = valueRows(steady);
    ASSERT_EQ(rows.size(), 7u) << "one row for each channel present";
    EXPECT_GE(rows[0], laneY(0, 0));
    EXPECT_LE(rows[0], laneY(0, 0.2)) << "255 at the top of lane 1";
    EXPECT_GE(rows[1], laneY(1, 0.8)) << "0 at the bottom of lane 2";
    EXPECT_LT(rows[1], laneY(2, 0));
    EXPECT_EQ(picture.pixelColor(steady, laneY(7, 0.15)), colors.AbsentFill) << "lane 8 absent";

    const int gap = map.XOf(TestTime::At(4500));
    EXPECT_TRUE(valueRows(gap).empty()) << "no value across a dropout";
    for (const int lane : {0, 3, 7})
        EXPECT_EQ(picture.pixelColor(gap, laneY(lane, 0.5)), colors.DropoutFill) << lane;
    // The lanes are named at the left.
    bool named = false;
    for (int x = 0; x < plot.left() && !named; ++x)
        named = picture.pixelColor(x, laneY(0, 0.5)) == colors.Text;
    EXPECT_TRUE(named) << "lane 1's name";
}

} // namespace
