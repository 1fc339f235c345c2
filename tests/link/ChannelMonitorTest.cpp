#include "link/ChannelMonitor.h"
#include "support/RecordingView.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Column = ChannelView::Column;

// Frames arrive at the test's own start.
LinkStats::TimePoint TestClock()
{
    return TestTime::At(0);
}

ChannelFrame Frame(std::array<std::uint8_t, 8> values, int present)
{
    return ChannelFrame{FrameFormat::Sync255, values, present};
}

using Row = std::vector<std::string>;

TEST(ChannelMonitor, FirstByteInNoSignalResetsCalibrationBeforeTheShift)
{
    RecordingView view;
    ChannelMonitor monitor{TestClock};
    view.NoSignal = false;
    for (int b : {255, 1, 2, 3, 4, 5, 6, 7, 8})
        monitor.OnByte(b, view);
    monitor.Stats().ChMin.fill(7);

    // The 9 would complete the frame; in the no-signal state the window is cleared before it
    // comes in, so the 255 is gone and nothing decodes, then or for the next eight bytes.
    view.NoSignal = true;
    monitor.OnByte(9, view);
    EXPECT_FALSE(view.NoSignal);
    EXPECT_EQ(monitor.Stats().ChMin[0], 1000);
    for (int b : {1, 2, 3, 4, 5, 6, 7, 8})
        monitor.OnByte(b, view);
    EXPECT_TRUE(view.Captions.empty());
    EXPECT_TRUE(view.TimerWrites.empty());
}

TEST(ChannelMonitor, FramesFlowToTheTableAndRestartTheWatchdog)
{
    RecordingView view;
    ChannelMonitor monitor{TestClock};
    for (int b :
         {255, 100, 150, 200, 50, 60, 70, 80, 90, 255, 120, 160, 200, 60, 60, 70, 80, 90, 255})
        monitor.OnByte(b, view);

    // First frame: every extreme equals its value; the second widens them.
    EXPECT_EQ(view.Row(1), (Row{"120", "100", "120", "100"}));
    EXPECT_EQ(view.Row(2), (Row{"160", "150", "160", "100"}));
    EXPECT_EQ(view.Row(3), (Row{"200", "200", "200", "0"}));
    EXPECT_EQ(view.Row(4), (Row{"60", "50", "60", "100"}));
    EXPECT_EQ(view.Row(8), (Row{"90", "90", "90", "0"}));
    EXPECT_EQ(view.TimerWrites, (std::vector<bool>{false, true, false, true}));
}

TEST(ChannelMonitor, AbsentRowsShowDashes)
{
    RecordingView view;
    view.NoSignal = false;
    ChannelMonitor monitor{TestClock};
    const ChannelFrame frame = Frame({10, 20, 30, 255, 50, 60, 70, 80}, 3);
    monitor.Stats().UpdateExtremes(frame);
    monitor.ShowFrame(frame, view);
    EXPECT_EQ(view.Row(3), (Row{"30", "30", "30", "0"}));
    for (int channel = 4; channel <= 8; ++channel)
        EXPECT_EQ(view.Row(channel), (Row{"-", "-", "-", "-"})) << channel;
}

TEST(ChannelMonitor, DotsFollowPercentagesAndReverseBoxes)
{
    ChannelMonitor monitor{TestClock};
    ChannelStats& stats = monitor.Stats();
    stats.ChMin.fill(0);
    stats.ChMax.fill(200);
    // Channel 1 at 25 %, channel 2 at 100 %, channel 3 at 0 %, channel 4 at 50 %.
    const ChannelFrame frame = Frame({50, 200, 0, 100, 0, 0, 0, 0}, 8);

    RecordingView clear;
    monitor.ShowFrame(frame, clear);
    EXPECT_EQ(clear.Left[0], 3275.0f);       // 100 % reversed: s = 0
    EXPECT_EQ(clear.Top[0], 3700.0f + 600);  // 25 % reversed: s = 75
    EXPECT_EQ(clear.Left[1], 1715.0f + 400); // 50 %
    EXPECT_EQ(clear.Top[1], 3700.0f + 800);  // 0 % reversed: s = 100

    RecordingView set;
    set.Reverse = {1, 2, 1, 1}; // grey counts as set
    monitor.ShowFrame(frame, set);
    EXPECT_EQ(set.Left[0], 3275.0f + 800);
    EXPECT_EQ(set.Top[0], 3700.0f + 200);
    EXPECT_EQ(set.Left[1], 1715.0f + 400);
    EXPECT_EQ(set.Top[1], 3700.0f);
}

TEST(ChannelMonitor, NoChannelPresentSendsClearDotsHomeAndLeavesSetOnes)
{
    ChannelMonitor monitor{TestClock};
    RecordingView view;
    view.Reverse = {0, 1, 0, 1};
    monitor.ShowFrame(Frame({255, 0, 0, 0, 0, 0, 0, 0}, 0), view);
    EXPECT_EQ(view.Top[0], 3700.0f);  // channel 1 clear: to its base
    EXPECT_EQ(view.Left[0], 3720.0f); // channel 2 set: stays
    EXPECT_EQ(view.Top[1], 3700.0f);  // channel 3 clear
    EXPECT_EQ(view.Left[1], 2160.0f); // channel 4 set
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_EQ(view.Row(channel), (Row{"-", "-", "-", "-"}));
    EXPECT_EQ(view.TimerWrites, (std::vector<bool>{false, true}));
}

// A stick whose two channels are absent has no dot; one present channel is enough to show it.
TEST(ChannelMonitor, AStickWithoutChannelsHasNoDot)
{
    ChannelMonitor monitor{TestClock};
    RecordingView view;
    const struct
    {
        int Present;
        bool Right; // ball 1: channels 1 and 2
        bool Left;  // ball 2: channels 3 and 4
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, false},
                 {3, true, true},   {4, true, true},  {8, true, true}};
    for (const auto& c : cases) {
        monitor.ShowFrame(Frame({10, 20, 30, 40, 50, 60, 70, 80}, c.Present), view);
        EXPECT_EQ(view.BallVisible[0], c.Right) << c.Present;
        EXPECT_EQ(view.BallVisible[1], c.Left) << c.Present;
    }
}

TEST(ChannelMonitor, TickShowsNoSignalStopsTheTimerAndBlanksTheTable)
{
    ChannelMonitor monitor{TestClock};
    RecordingView view;
    view.NoSignal = false;
    for (int b : {255, 1, 2, 3, 4, 5, 6, 7, 8})
        monitor.OnByte(b, view);
    monitor.Stats().ChMin.fill(5);
    view.Captions[{Column::P, 4}] = "57";

    monitor.SignalLost(view);
    EXPECT_TRUE(view.NoSignal);
    EXPECT_EQ(view.TimerWrites, (std::vector<bool>{false}));
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_EQ(view.Row(channel), (Row{"-", "-", "-", "-"}));
    EXPECT_EQ(view.Left[0], 3720.0f);
    EXPECT_EQ(monitor.Stats().ChMin[0], 5);
    // The window is left as it was: with the label hidden again, the next frame's sync byte
    // completes the frame that the tick fell into.
    view.NoSignal = false;
    monitor.OnByte(255, view);
    EXPECT_EQ(view.Row(1), (Row{"1", "1", "1", "0"}));
}

TEST(ChannelMonitor, Mode2TradesTheVerticalMovements)
{
    ChannelMonitor monitor{TestClock};
    RecordingView view;
    view.NoSignal = false;
    view.Mode2 = true;
    view.Reverse = {1, 1, 1, 1};
    for (int round = 0; round < 2; ++round) {
        // Channel 1 sweeps 0 to 200, channel 3 stays at 100.
        for (int b : {255, round * 200, 0, 100, 0, 0, 0, 0, 0})
            monitor.OnByte(b, view);
    }
    monitor.OnByte(255, view);
    // In Mode 2 the byte sent as channel 1 drives channel 3: the left dot's top.
    EXPECT_EQ(view.Row(3), (Row{"200", "0", "200", "100"}));
    EXPECT_EQ(view.Top[1], 3700.0f + 800);
}

} // namespace

namespace {

// A channel that drops out for one frame is what a user checking a flaky link looks for: the
// table blanks its row for that frame, and its range is still the one the sticks made.
TEST(ChannelMonitor, AFrameWithFewerChannelsBlanksTheirRowsAndKeepsTheirRanges)
{
    // The table as each frame left it: the watchdog's restart ends every frame shown.
    struct TableView : RecordingView
    {
        std::vector<std::vector<std::vector<std::string>>> Tables;
        void SetWatchdogEnabled(bool enabled) override
        {
            if (!enabled)
                return;
            Tables.emplace_back();
            for (int k = 1; k <= 8; ++k)
                Tables.back().push_back(Row(k));
        }
    };
    TableView view;
    ChannelMonitor monitor{TestClock};
    view.NoSignal = false;
    const auto send = [&](std::array<std::uint8_t, 8> values) {
        monitor.OnByte(255, view);
        for (const std::uint8_t v : values)
            monitor.OnByte(v, view);
    };
    for (int f = 0; f < 150; ++f)
        send({static_cast<std::uint8_t>(100 + f % 50), 20, 30, 40, 50, 60, 70, 80});
    send({110, 21, 31, 255, 255, 255, 255, 255});
    send({120, 20, 30, 40, 50, 60, 70, 80});
    monitor.OnByte(255, view);

    ASSERT_EQ(view.Tables.size(), 152u);
    const std::vector<Row>& fewer = view.Tables[150];
    EXPECT_EQ(fewer[0], (Row{"110", "100", "149", "20"}));
    EXPECT_EQ(fewer[2], (Row{"31", "30", "31", "100"}));
    for (int k = 3; k < 8; ++k)
        EXPECT_EQ(fewer[static_cast<std::size_t>(k)], (Row{"-", "-", "-", "-"}))
            << "channel " << k + 1;
    EXPECT_EQ(view.Tables[151][7], (Row{"80", "80", "80", "0"}));
    EXPECT_EQ(monitor.Stats().ChMax[7], 80);
}

// While the Link monitor gathers, the receive path hands it every frame, at the time the clock
// gives, Mode 2 applied.
TEST(ChannelMonitor, FeedsTheLinkTraceWhileItGathers)
{
    RecordingView view;
    view.Mode2 = true;
    ChannelMonitor monitor{TestClock};
    // The sync byte after each frame starts the next.
    const auto send = [&] {
        for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 255})
            monitor.OnByte(b, view);
    };
    monitor.OnByte(255, view);
    send();
    EXPECT_EQ(monitor.Trace().FrameCount(), 0u);
    // The first byte after the no-signal state started a fresh calibration.
    ASSERT_EQ(monitor.Trace().Events().size(), 1u);
    EXPECT_EQ(monitor.Trace().Events()[0].Kind, LinkTrace::EventKind::Recalibrated);

    monitor.StartGathering(TestClock());
    send();
    ASSERT_EQ(monitor.Trace().FrameCount(), 1u);
    const LinkTrace::Frame& frame = monitor.Trace().FrameAt(0);
    EXPECT_EQ(frame.Values, (std::array<std::uint8_t, 8>{3, 2, 1, 4, 5, 6, 7, 8}));
    EXPECT_EQ(frame.PresentCount, 8);
    EXPECT_EQ(frame.At, TestClock());
}

// The receive path tells the trace of a glitch and of a channel absent for a frame, and hands
// the running link test every frame and the stray bytes, as decoded: one decoder for all.
TEST(ChannelMonitor, FeedsGlitchesToTheTraceAndFramesToTheTest)
{
    RecordingView view;
    ChannelMonitor monitor{TestClock};
    const auto send = [&](std::array<std::uint8_t, 8> values) {
        monitor.OnByte(255, view);
        for (const std::uint8_t v : values)
            monitor.OnByte(v, view);
    };
    monitor.Trace().StartGathering();
    monitor.Check().Start(TestClock(), std::chrono::seconds(60));
    for (int f = 0; f < 20; ++f)
        send({100, 100, 100, 100, 100, 100, 100, 100});
    send({100, 100, 220, 100, 100, 100, 100, 100});
    send({100, 100, 100, 100, 100, 100, 100, 255});
    send({100, 100, 100, 100, 100, 100, 100, 100});
    send({100, 100, 100, 100, 100, 100, 100, 100});
    monitor.OnByte(7, view);
    monitor.OnByte(7, view);
    // The glitch is told once the two frames after it are known whole.
    for (int f = 0; f < 3; ++f)
        send({100, 100, 100, 100, 100, 100, 100, 100});
    monitor.OnByte(255, view);

    std::vector<std::string> texts;
    for (const LinkTrace::Event& event : monitor.Trace().Events()) {
        if (event.Kind == LinkTrace::EventKind::Glitch ||
            event.Kind == LinkTrace::EventKind::AbsentFrames)
            texts.push_back(LinkEventText(event));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"glitch on channel 3: 220 for one frame",
                                               "channel 8 absent for 1 frame"}));
    const LinkCheckResult result = monitor.FinishCheck(TestClock());
    EXPECT_EQ(result.Link.Glitches, (std::array<std::uint64_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(result.Link.AbsentFrames, (std::array<std::uint64_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_GT(result.Link.StrayBytes, 0u);
    EXPECT_EQ(result.Link.Frames, monitor.Trace().FrameCount());
    EXPECT_EQ(result.Channels[2].Highest, 100);
    // The tooltip's figures count them too.
    EXPECT_EQ(monitor.Link(TestClock()).Glitches[2], 1u);
}

// Every frame has one time, its arrival as the decoder saw it: the trace, the Bytes view's lines
// and the events all give it, and no read's time stands in for it. Stray bytes are dated by the
// frame that told them, even where the figures were looked at between, and a damaged frame's
// bytes by that frame: one stray event, from the damaged frame's line on.
TEST(ChannelMonitor, EveryFrameHasOneTimeInTheTraceTheBytesAndTheEvents)
{
    RecordingView view;
    view.NoSignal = false;
    LinkStats::TimePoint now = TestTime::At(0);
    ChannelMonitor monitor{[&now] { return now; }};
    monitor.StartGathering(now);
    const auto read = [&](std::vector<std::uint8_t> bytes) {
        monitor.Bytes().AddRead(now, monitor.BytesDecoded(), bytes);
        for (const std::uint8_t byte : bytes)
            monitor.OnByte(byte, view);
    };
    for (int f = 0; f < 40; ++f) {
        now += 22500us;
        const std::uint8_t channel5 = f == 20 ? 230 : 100;
        read({240, 9, 100, 100, 100, 100, channel5, 100, 100, 100});
        if (f == 30) {
            read({0x11, 0x22, 0x33});
            (void)monitor.Link(now + 5ms);
        }
    }

    const LinkTrace& trace = monitor.Trace();
    std::map<std::uint64_t, LinkTrace::TimePoint> frameTimes;
    for (std::size_t i = 0; i < trace.FrameCount(); ++i)
        frameTimes[trace.FrameAt(i).Offset] = trace.FrameAt(i).At;
    const std::vector<LinkBytes::Line> lines = monitor.Bytes().Lines(0, 1000, false);
    // The noise after a Sync240 frame shows that frame damaged: its bytes are stray too.
    std::vector<LinkBytes::Line::Kind> strayKinds;
    std::optional<LinkTrace::TimePoint> firstStray;
    int frames = 0;
    for (const LinkBytes::Line& line : lines) {
        if (line.What != LinkBytes::Line::Kind::Frame) {
            strayKinds.push_back(line.What);
            firstStray = firstStray.value_or(line.At);
        }
        if (line.What == LinkBytes::Line::Kind::Stray)
            continue;
        ASSERT_TRUE(frameTimes.contains(line.Offset)) << line.Offset;
        EXPECT_EQ(line.At, frameTimes[line.Offset]) << line.Offset;
        ++frames;
    }
    EXPECT_GE(frames, 35);

    const LinkTrace::Event* glitch = nullptr;
    const LinkTrace::Event* stray = nullptr;
    for (const LinkTrace::Event& event : trace.Events()) {
        if (event.Kind == LinkTrace::EventKind::Glitch)
            glitch = &event;
        if (event.Kind == LinkTrace::EventKind::StrayBytes)
            stray = &event;
    }
    ASSERT_NE(glitch, nullptr);
    EXPECT_EQ(LinkEventText(*glitch), "glitch on channel 5: 230 for one frame");
    ASSERT_TRUE(frameTimes.contains(glitch->Offset));
    EXPECT_EQ(glitch->At, frameTimes[glitch->Offset]);
    const LinkTrace::Frame& glitched = trace.FrameAt(trace.FirstFrameAfter(glitch->At) - 1);
    EXPECT_EQ(glitched.Offset, glitch->Offset);
    EXPECT_EQ(glitched.Values[4], 230);
    EXPECT_EQ(glitch->WallMs, trace.WallMsAt(glitched.At));
    EXPECT_EQ(strayKinds, (std::vector<LinkBytes::Line::Kind>{LinkBytes::Line::Kind::Damaged,
                                                              LinkBytes::Line::Kind::Stray}));
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->Count, 13u);
    ASSERT_TRUE(firstStray.has_value());
    EXPECT_EQ(stray->At, *firstStray);
}

// The link's figures over the status line's 10 s, and over the Link monitor's longer spans from
// its opening: each says the span it covers. A link that ran 70 s with a dropout at 30 s counts
// it over 60 s only, and only where the monitor was open by then; the first frame after the port
// opened is the run's at every span.
TEST(ChannelMonitor, GivesTheLinksFiguresOverEachSpan)
{
    struct SpanRow
    {
        std::chrono::seconds Span;
        std::optional<double> OpenedMs; // the monitor, none when it never was
        double Seconds;
        std::uint64_t Dropouts;
    };
    for (const SpanRow& row : {SpanRow{10s, std::nullopt, 10, 0}, SpanRow{60s, std::nullopt, 10, 0},
                               SpanRow{10s, 0, 10, 0}, SpanRow{30s, 0, 30, 0},
                               SpanRow{60s, 0, 60, 1}, SpanRow{60s, 50'000, 20, 0}}) {
        SCOPED_TRACE(testing::Message()
                     << row.Span.count() << " s, opened at " << row.OpenedMs.value_or(-1) << " ms");
        RecordingView view;
        double nowMs = 0;
        ChannelMonitor monitor{[&nowMs] { return TestTime::At(nowMs); }};
        monitor.StartLink(TestTime::At(0));
        nowMs = 40;
        monitor.OnByte(255, view);
        for (int frame = 0; nowMs < 70'000; ++frame) {
            nowMs = 40 + frame * 22.5 + (nowMs >= 30'000 ? 500 : 0);
            if (row.OpenedMs && nowMs >= *row.OpenedMs && !monitor.Trace().Gathering())
                monitor.StartGathering(TestTime::At(nowMs));
            for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 255})
                monitor.OnByte(b, view);
        }
        const LinkFigures figures = monitor.Link(TestTime::At(nowMs), row.Span);
        EXPECT_NEAR(figures.Seconds, row.Seconds, 0.03);
        EXPECT_EQ(figures.Dropouts, row.Dropouts);
        EXPECT_EQ(figures.FirstFrameAfterMs, 40);
        // The dropout has its event, open or not.
        ASSERT_FALSE(monitor.Trace().Events().empty());
        EXPECT_EQ(monitor.Trace().Events().back().Kind, LinkTrace::EventKind::Dropout);
    }
}

} // namespace
