#include "link/LinkTrace.h"

#include "capture/CaptureReader.h"
#include "link/FrameDecoder.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = LinkTrace::EventKind;
using TimePoint = LinkTrace::TimePoint;

const TimePoint T0 = TestTime::At(1000);

ChannelFrame Frame(std::uint8_t value, int present = 8)
{
    ChannelFrame frame;
    frame.Values.fill(value);
    frame.PresentCount = present;
    return frame;
}

// A capture's reads, made the way verbanel-log --raw writes them: a frame every 22.5 ms with two
// silences and a burst of garbage at known reads.
struct KnownCapture
{
    static constexpr std::int64_t Period = 22500;
    static constexpr int Reads = 200;
    static constexpr int FirstGapAfter = 40;   // 500 ms from read 40 to read 41
    static constexpr int SecondGapAfter = 120; // 1300 ms
    static constexpr int GarbageAt = 80;       // three bytes before this read's frame

    std::vector<std::int64_t> Micros;
    std::string Text = "verbanel-capture 1\n";

    KnownCapture()
    {
        std::int64_t micros = 40000;
        for (int read = 0; read < Reads; ++read) {
            if (read == FirstGapAfter + 1)
                micros += 500000 - Period;
            if (read == SecondGapAfter + 1)
                micros += 1300000 - Period;
            Micros.push_back(micros);
            char line[64];
            std::snprintf(line, sizeof line, "%lld ", static_cast<long long>(micros));
            Text += line;
            if (read == GarbageAt)
                Text += "112233";
            Text += "ff";
            for (int channel = 0; channel < 8; ++channel) {
                std::snprintf(line, sizeof line, "%02x", (read * 7 + channel * 20) % 230);
                Text += line;
            }
            Text += '\n';
            micros += Period;
        }
    }

    TimePoint At(int read) const { return T0 + std::chrono::microseconds(Micros[read]); }
};

// Plays a capture's reads at their times through the decoder into the trace, as the receive
// path does: stray bytes are dated at the next frame. False when the capture is damaged.
bool Replay(const std::string& text, LinkTrace& trace)
{
    std::size_t taken = 0;
    CaptureReader capture([&](char* buffer, std::size_t size) -> long {
        const std::size_t count = std::min(size, text.size() - taken);
        std::copy_n(text.data() + taken, count, buffer);
        taken += count;
        return static_cast<long>(count);
    });
    FrameDecoder decoder;
    std::uint64_t strayNoted = 0;
    while (const std::optional<CaptureReader::Read> read = capture.Next()) {
        const TimePoint at = T0 + std::chrono::microseconds(read->Micros);
        for (std::size_t i = 0; i < read->Count; ++i) {
            for (const FrameDecoder::Decoded& decoded : decoder.PushByte(read->Bytes[i], false)) {
                trace.AddStray(at, decoder.StrayBytes() - strayNoted);
                strayNoted = decoder.StrayBytes();
                trace.AddFrame(at, decoded.Frame);
            }
        }
    }
    return !capture.Damaged() && capture.Error().empty();
}

TEST(LinkTrace, AReplayedCaptureGivesItsDropoutsAndStrayBytesAtTheirTimes)
{
    const KnownCapture known;
    LinkTrace trace;
    trace.StartGathering();
    ASSERT_TRUE(Replay(known.Text, trace));

    // Each frame is decoded when the next frame's first byte comes; the last one waits. The
    // garbage costs the frame before it, whose channel 8 is followed by no sync byte; the one
    // after it is read with the next.
    EXPECT_EQ(trace.FrameCount(), KnownCapture::Reads - 1u - 1u);
    EXPECT_EQ(trace.FrameAt(0).At, known.At(1));

    std::vector<LinkTrace::Event> events(trace.Events().begin(), trace.Events().end());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Kind, Kind::Dropout);
    EXPECT_EQ(events[0].At, known.At(KnownCapture::FirstGapAfter));
    EXPECT_EQ(events[0].End, known.At(KnownCapture::FirstGapAfter + 1));
    EXPECT_EQ(LinkEventText(events[0]), "dropout 500 ms");
    // The garbage and the frame it cost are stray bytes, noted at the next frame read.
    EXPECT_EQ(events[1].Kind, Kind::StrayBytes);
    EXPECT_EQ(events[1].At, known.At(KnownCapture::GarbageAt + 2));
    EXPECT_EQ(LinkEventText(events[1]), "12 stray bytes");
    EXPECT_EQ(events[2].Kind, Kind::Dropout);
    EXPECT_EQ(events[2].At, known.At(KnownCapture::SecondGapAfter));
    EXPECT_EQ(LinkEventText(events[2]), "dropout 1300 ms");

    // The frames hold their channels as sent.
    const LinkTrace::Frame& frame = trace.FrameAt(9); // sent in read 9
    EXPECT_EQ(frame.PresentCount, 8);
    EXPECT_EQ(frame.Values[2], (9 * 7 + 2 * 20) % 230);
}

TEST(LinkTrace, AFloodKeepsTheNewestFramesAndBoundedEvents)
{
    LinkTrace trace;
    trace.StartGathering();
    // A million frames a second, each with stray bytes, for two seconds.
    const int frames = 2'000'000;
    for (int i = 0; i < frames; ++i) {
        const TimePoint at = T0 + std::chrono::microseconds(i);
        trace.AddStray(at, 2);
        trace.AddFrame(at, Frame(static_cast<std::uint8_t>(i % 200)));
    }
    EXPECT_EQ(trace.FrameCount(), LinkTrace::FrameCapacity);
    EXPECT_EQ(trace.FrameAt(trace.FrameCount() - 1).At, T0 + std::chrono::microseconds(frames - 1));
    EXPECT_EQ(trace.FrameAt(0).At,
              T0 + std::chrono::microseconds(frames - static_cast<int>(LinkTrace::FrameCapacity)));
    // One stray event a second, each with its count.
    ASSERT_EQ(trace.Events().size(), 2u);
    EXPECT_EQ(trace.Events()[0].Count, 2'000'000u);
    EXPECT_EQ(trace.Events()[1].Count, 2'000'000u);

    // Events come and go by count too.
    for (int i = 0; i < 5000; ++i)
        trace.AddRecalibration(T0 + 3s + std::chrono::milliseconds(i));
    EXPECT_EQ(trace.Events().size(), LinkTrace::EventCapacity);
    EXPECT_EQ(trace.Events().back().At, T0 + 3s + 4999ms);
}

TEST(LinkTrace, FramesOlderThanAMinuteLeave)
{
    LinkTrace trace;
    trace.StartGathering();
    // 70 s at the interface's rate.
    TimePoint at = T0;
    for (int i = 0; i < 70 * 40; ++i, at += 25ms)
        trace.AddFrame(at, Frame(100));
    const TimePoint last = at - 25ms;
    EXPECT_EQ(trace.FrameAt(trace.FrameCount() - 1).At, last);
    EXPECT_GE(trace.FrameAt(0).At, last - LinkTrace::Span);
    EXPECT_LT(trace.FrameAt(0).At - 25ms, last - LinkTrace::Span);
    EXPECT_EQ(trace.FrameCount(), 60u * 40 + 1);

    // With nothing coming, time alone moves them out.
    trace.Prune(last + 30s);
    EXPECT_GE(trace.FrameAt(0).At, last - 30s);
    trace.Prune(last + 61s);
    EXPECT_EQ(trace.FrameCount(), 0u);
}

TEST(LinkTrace, FindsFramesByTime)
{
    LinkTrace trace;
    trace.StartGathering();
    EXPECT_EQ(trace.FirstFrameAfter(T0), 0u);
    for (int i = 0; i < 10; ++i)
        trace.AddFrame(T0 + std::chrono::milliseconds(10 * i), Frame(1));
    EXPECT_EQ(trace.FirstFrameAfter(T0 - 1ms), 0u);
    EXPECT_EQ(trace.FirstFrameAfter(T0), 1u);
    EXPECT_EQ(trace.FirstFrameAfter(T0 + 45ms), 5u);
    EXPECT_EQ(trace.FirstFrameAfter(T0 + 90ms), 10u);
    // A time going back counts as the last frame's.
    trace.AddFrame(T0 + 50ms, Frame(2));
    EXPECT_EQ(trace.FrameAt(10).At, T0 + 90ms);
}

// Frames are kept only while the monitor is open; the dropouts and stray bytes read from them
// always, as the link's figures count them, so that the monitor shows every one they count.
TEST(LinkTrace, KeepsFramesWhileOpenAndDropoutsAndStrayBytesAlways)
{
    LinkTrace trace;
    std::vector<TimePoint> told;
    trace.SetFrameListener([&](TimePoint at) { told.push_back(at); });
    trace.AddFrame(T0, Frame(1));
    trace.AddStray(T0, 5);
    trace.AddFrame(T0 + 400ms, Frame(1));
    EXPECT_EQ(trace.FrameCount(), 0u);
    EXPECT_TRUE(told.empty());
    std::vector<std::string> texts;
    for (const LinkTrace::Event& event : trace.Events())
        texts.push_back(LinkEventText(event));
    EXPECT_EQ(texts, (std::vector<std::string>{"5 stray bytes", "dropout 400 ms"}));

    trace.StartGathering();
    trace.AddFrame(T0 + 420ms, Frame(1));
    EXPECT_EQ(trace.FrameCount(), 1u);
    EXPECT_EQ(told, std::vector<TimePoint>{T0 + 420ms});
    EXPECT_FALSE(trace.OpenDropoutSince(T0 + 670ms));
    EXPECT_EQ(trace.OpenDropoutSince(T0 + 671ms), T0 + 420ms);
    trace.StopGathering();
    EXPECT_EQ(trace.FrameCount(), 0u);
    EXPECT_FALSE(trace.OpenDropoutSince(T0 + 2s));

    // Closed for five seconds without frames: the dropout is there when it opens again.
    trace.StartGathering();
    trace.AddFrame(T0 + 5s, Frame(1));
    EXPECT_EQ(trace.FrameCount(), 1u);
    ASSERT_EQ(trace.Events().size(), 3u);
    EXPECT_EQ(LinkEventText(trace.Events().back()), "dropout 4580 ms");

    // The wait for the first frame after the port opened is none.
    trace.AddPortOpened(T0 + 6s, "/dev/ttyUSB0");
    trace.AddFrame(T0 + 7s, Frame(1));
    EXPECT_EQ(trace.Events().size(), 4u);
}

TEST(LinkTrace, KeepsTheDevicesComingsAndGoingsAndRecalibrationAlways)
{
    LinkTrace trace;
    trace.AddPortOpened(T0, "/dev/ttyUSB0");
    trace.AddRecalibration(T0 + 1s);
    trace.AddDeviceLost(T0 + 2s, "/dev/ttyUSB0");
    trace.AddPortOpened(T0 + 3s, "/dev/ttyUSB1");
    trace.AddPortOpened(T0 + 4s, "/dev/ttyUSB1");
    std::vector<std::string> texts;
    for (const LinkTrace::Event& event : trace.Events())
        texts.push_back(LinkEventText(event));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "port opened: /dev/ttyUSB0", "recalibrated", "device lost: /dev/ttyUSB0",
                         "device back: /dev/ttyUSB1", "port opened: /dev/ttyUSB1"}));
}

TEST(LinkTrace, ClockTimesFollowTheWallClockItIsGiven)
{
    LinkTrace trace;
    trace.SetWallClock(T0, 1'700'000'000'000);
    trace.AddRecalibration(T0 + 2500ms);
    trace.AddDeviceLost(T0 - 1s, "/dev/ttyUSB0");
    ASSERT_EQ(trace.Events().size(), 2u);
    EXPECT_EQ(trace.Events()[0].WallMs, 1'699'999'999'000);
    EXPECT_EQ(trace.Events()[1].WallMs, 1'700'000'002'500);
}

// Glitches and absences are events at their own frames' times, in time order among the others;
// like the frames they are read from, only while the monitor gathers.
TEST(LinkTrace, GlitchesAndAbsencesAreEventsWhileItGathers)
{
    LinkTrace trace;
    const ChannelIncident glitch{.What = ChannelIncident::Kind::Glitch,
                                 .Channel = 3,
                                 .At = T0 + 100ms,
                                 .End = T0 + 100ms,
                                 .Value = 200};
    const ChannelIncident absent{.What = ChannelIncident::Kind::Absent,
                                 .Channel = 6,
                                 .At = T0 + 50ms,
                                 .End = T0 + 95ms,
                                 .Frames = 2};
    trace.AddIncident(glitch);
    EXPECT_TRUE(trace.Events().empty());
    trace.StartGathering();
    trace.AddRecalibration(T0 + 200ms);
    trace.AddIncident(glitch);
    trace.AddIncident(absent);
    ASSERT_EQ(trace.Events().size(), 3u);
    EXPECT_EQ(trace.Events()[0].Kind, Kind::AbsentFrames);
    EXPECT_EQ(trace.Events()[0].End, T0 + 95ms);
    EXPECT_EQ(LinkEventText(trace.Events()[0]), "channel 6 absent for 2 frames");
    EXPECT_EQ(trace.Events()[1].Kind, Kind::Glitch);
    EXPECT_EQ(trace.Events()[1].Channel, 3);
    EXPECT_EQ(trace.Events()[1].At, T0 + 100ms);
    EXPECT_EQ(trace.Events()[2].Kind, Kind::Recalibrated);
}

TEST(LinkTrace, EventTexts)
{
    struct Case
    {
        LinkTrace::Event Event;
        std::string Text;
    };
    const Case cases[] = {
        {{.Kind = Kind::Dropout, .At = T0, .End = T0 + 412ms}, "dropout 412 ms"},
        {{.Kind = Kind::Dropout, .At = T0, .End = T0 + 251400us}, "dropout 251 ms"},
        {{.Kind = Kind::StrayBytes, .Count = 1}, "1 stray byte"},
        {{.Kind = Kind::StrayBytes, .Count = 7}, "7 stray bytes"},
        {{.Kind = Kind::DeviceLost, .Device = "/dev/ttyUSB0"}, "device lost: /dev/ttyUSB0"},
        {{.Kind = Kind::Recalibrated}, "recalibrated"},
        {{.Kind = Kind::Glitch, .Channel = 2, .Value = 187},
         "glitch on channel 2: 187 for one frame"},
        {{.Kind = Kind::AbsentFrames, .Count = 1, .Channel = 5}, "channel 5 absent for 1 frame"},
        {{.Kind = Kind::AbsentFrames, .Count = 3, .Channel = 8}, "channel 8 absent for 3 frames"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkEventText(c.Event), c.Text);
}

// The receive path feeds the trace while it gathers, with the Mode 2 exchange made.

} // namespace
