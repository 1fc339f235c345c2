#include "link/LinkCheck.h"
#include "link/LinkCheckDecoder.h"
#include "link/LinkCheckReport.h"

#include "support/CheckScenarios.h"
#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Movement = ChannelCheck::Movement;
using TestTime::At;

ChannelFrame Frame(std::array<std::uint8_t, 8> values, int present = 8)
{
    return ChannelFrame{FrameFormat::Sync255, values, present};
}

std::vector<std::string> Heads(const std::vector<std::string>& problems)
{
    std::vector<std::string> heads;
    for (const std::string& problem : problems)
        heads.push_back(ProblemHead(problem));
    return heads;
}

// Each generated stream's test names exactly the faults it was made with: glitches and absent
// frames by channel, dropouts, stray bytes, every channel's movement and the problems in order;
// the clean streams, fast sweeps included, come out healthy with no glitch at all.
TEST(LinkCheck, NamesExactlyTheFaultsEachStreamWasMadeWith)
{
    for (const CheckScenario& scenario : CheckScenarios()) {
        SCOPED_TRACE(scenario.Name);
        const LinkCheckResult result = RunCheckScenario(scenario, TestTime::Start);
        EXPECT_EQ(result.Link.Frames == 0, scenario.NoFrames);
        EXPECT_EQ(result.Link.Glitches, scenario.Glitches);
        EXPECT_EQ(result.Link.AbsentFrames, scenario.AbsentFrames);
        EXPECT_EQ(result.Link.Dropouts, scenario.Dropouts);
        EXPECT_EQ(result.Link.StrayBytes > 0, scenario.Stray);
        for (std::size_t k = 0; k < 8; ++k)
            EXPECT_EQ(result.Channels[k].Moved, scenario.Movement[k]) << "channel " << k + 1;
        EXPECT_EQ(Heads(result.Problems), scenario.Problems);
        EXPECT_EQ(LinkCheckVerdict(result) == "Link healthy", scenario.Problems.empty());
    }
}

// The figures of one stream as sent: rest and jitter over the last 10 s with the glitch there
// left out, extremes without the glitches, the dropouts' longest gap.
TEST(LinkCheck, FiguresLeaveGlitchesOutOfTheChannels)
{
    const auto& scenarios = CheckScenarios();
    const auto glitches = std::find_if(scenarios.begin(), scenarios.end(),
                                       [](const CheckScenario& s) { return s.Name == "glitches"; });
    ASSERT_NE(glitches, scenarios.end());
    const LinkCheckResult result = RunCheckScenario(*glitches, TestTime::Start);
    const ChannelCheck& two = result.Channels[1];
    // Swung 127 +- 100, then at rest at 127 +- 1; the spike at rest went to 27 or 227.
    EXPECT_EQ(two.Lowest, 27);
    EXPECT_EQ(two.Highest, 227);
    EXPECT_EQ(two.Rest, 127);
    EXPECT_EQ(two.RestJitter, 2);
    EXPECT_EQ(two.Glitches, 3u);
    EXPECT_EQ(result.MedianTravel, 200);

    const auto dropouts = std::find_if(scenarios.begin(), scenarios.end(),
                                       [](const CheckScenario& s) { return s.Name == "dropouts"; });
    const LinkCheckResult gaps = RunCheckScenario(*dropouts, TestTime::Start);
    EXPECT_EQ(gaps.Link.LongestGapMs, 1022.5);
    ASSERT_EQ(gaps.Trace.Dropouts().size(), 2u);
    EXPECT_EQ(gaps.Trace.Dropouts()[1].To - gaps.Trace.Dropouts()[1].From, 1022500us);
}

// While it runs: time left, the rest span's start, and per channel moved, travel so far and at
// rest, from the frames so far.
TEST(LinkCheck, ProgressFillsTheChecklist)
{
    LinkCheck check;
    check.Start(At(0), 30s);
    for (int n = 0; n < 100; ++n) {
        const auto swing = static_cast<std::uint8_t>(50 + n);
        check.AddFrame(At(22.5 * n), Frame({swing, 127, 127, 127, 127, 127, 255, 255}, 6), 9 * n);
    }
    LinkCheckProgress progress = check.Progress(At(5000));
    EXPECT_DOUBLE_EQ(progress.ElapsedSeconds, 5);
    EXPECT_DOUBLE_EQ(*progress.LeftSeconds, 25);
    EXPECT_FALSE(progress.Resting);
    // The last frames wait for those after them, which tell whether they were glitches.
    EXPECT_EQ(progress.Channels[0].Lowest, 50);
    EXPECT_EQ(progress.Channels[0].Highest, 149 - GlitchWatch::FramesToSettle);
    EXPECT_TRUE(progress.Channels[0].Moved);
    EXPECT_TRUE(progress.Channels[1].Sent);
    EXPECT_FALSE(progress.Channels[1].Moved);
    EXPECT_FALSE(progress.Channels[6].Sent);
    EXPECT_FALSE(progress.Channels[1].RestJitter);

    for (int n = 0; n < 200; ++n)
        check.AddFrame(At(21000 + 22.5 * n),
                       Frame({static_cast<std::uint8_t>(120 + n % 3), 127, 127, 127, 127,
                              static_cast<std::uint8_t>(n * 2 % 200), 255, 255},
                             6),
                       9 * (100 + n));
    progress = check.Progress(At(25500));
    EXPECT_TRUE(progress.Resting);
    EXPECT_DOUBLE_EQ(*progress.LeftSeconds, 4.5);
    EXPECT_EQ(progress.Channels[0].RestJitter, 2);
    EXPECT_TRUE(progress.Channels[0].AtRest);
    EXPECT_FALSE(progress.Channels[5].AtRest);
    // Past the end, the time stops there.
    EXPECT_DOUBLE_EQ(*check.Progress(At(40000)).LeftSeconds, 0);
}

// A timed test ends at its length: frames after it are not its own. Cancel keeps nothing.
TEST(LinkCheck, ATimedTestEndsAtItsLengthAndCancelKeepsNothing)
{
    LinkCheck check;
    check.Start(At(0), 1s);
    for (int n = 0; n < 100; ++n)
        check.AddFrame(At(22.5 * n), Frame({127, 127, 127, 127, 127, 127, 127, 127}), 9 * n);
    const LinkCheckResult result = check.Finish(At(5000));
    EXPECT_DOUBLE_EQ(result.Seconds, 1);
    EXPECT_EQ(result.Link.Frames, 45u);
    EXPECT_FALSE(check.Running());

    check.Start(At(0), 1s);
    check.AddFrame(At(10), Frame({1, 2, 3, 4, 5, 6, 7, 8}), 0);
    check.Cancel();
    EXPECT_FALSE(check.Running());
    check.AddFrame(At(20), Frame({1, 2, 3, 4, 5, 6, 7, 8}), 9);
    EXPECT_EQ(check.Progress(At(30)).Frames, 0u);
    EXPECT_FALSE(check.Progress(At(30)).Channels[0].Sent);
}

// An input without timing is counted at the interface's period: its rest is its last 10 s of
// frames, and it has no time figures to judge, so no dropouts however it came.
TEST(LinkCheck, AnInputWithoutTimingIsCountedAtTheInterfacesPeriod)
{
    LinkCheckDecoder decoder;
    decoder.Start(At(0), std::nullopt, LinkCheck::Timing::Counted);
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 1000; ++n) {
        // Swung for 556 frames, then 444 at rest: the last 10 s at 22.5 ms a frame.
        const int value = n < 556 ? 20 + n % 200 : 127 + n % 2;
        bytes.insert(bytes.end(),
                     {255, static_cast<std::uint8_t>(value), 50, 60, 70, 80, 90, 100, 110});
    }
    bytes.push_back(255);
    decoder.Take(At(0), bytes.data(), bytes.size(), false);
    const LinkCheckResult result = decoder.Finish(At(0));
    EXPECT_FALSE(result.Timed);
    EXPECT_DOUBLE_EQ(result.Seconds, 22.5);
    EXPECT_EQ(result.Link.Frames, 1000u);
    EXPECT_EQ(result.Channels[0].RestJitter, 1);
    EXPECT_EQ(result.Channels[0].Lowest, 20);
    EXPECT_EQ(result.Channels[0].Highest, 219);
    EXPECT_EQ(result.Channels[1].Moved, Movement::NeverMoved);
}

// Frames that carry no channel (an interface without a transmitter) leave nothing to judge: the
// verdict says so, never "Link healthy".
TEST(LinkCheck, FramesWithoutAChannelAreNeverAHealthyLink)
{
    LinkCheckDecoder decoder;
    decoder.Start(At(0), std::nullopt, LinkCheck::Timing::Counted);
    const std::vector<std::uint8_t> bytes(9 * 2700 + 1, 255);
    decoder.Take(At(0), bytes.data(), bytes.size(), false);
    const LinkCheckResult result = decoder.Finish(At(0));
    EXPECT_EQ(result.Link.Frames, 2700u);
    EXPECT_EQ(result.Link.StrayBytes, 0u);
    EXPECT_EQ(Heads(result.Problems), std::vector<std::string>{"No channels"});
    EXPECT_EQ(LinkCheckVerdict(result), "1 problem found");
}

// The device unplugged for 10.9 s and plugged back in the middle of a test: no dropout, the time
// it was away named and left out of the link's figures.
TEST(LinkCheck, TheDeviceGoingAwayIsNamedAndLeftOut)
{
    LinkCheck check;
    check.Start(At(0), 60s);
    std::uint64_t offset = 0;
    const auto send = [&](double fromMs, double toMs) {
        for (double ms = fromMs; ms < toMs; ms += 22.5, offset += 9)
            check.AddFrame(At(ms),
                           Frame({static_cast<std::uint8_t>(30 + std::fmod(ms / 50, 200)), 40, 50,
                                  60, 70, 80, 90, 100}),
                           offset);
    };
    send(0, 20000);
    check.AddDeviceLost(At(20300));
    check.AddDeviceBack(At(31200));
    send(31500, 60000);
    const LinkCheckResult result = check.Finish(At(60000));
    EXPECT_EQ(result.Link.Dropouts, 0u);
    ASSERT_EQ(result.DeviceAway.size(), 1u);
    EXPECT_DOUBLE_EQ(result.DeviceAway[0].AtSeconds, 20.3);
    EXPECT_NEAR(*result.DeviceAway[0].ForSeconds, 10.9, 1e-9);
    // From the last frame before it to the port's opening again.
    EXPECT_NEAR(result.Link.Seconds, 60 - (31.2 - 19.98), 0.01);
    EXPECT_NEAR(*result.Link.FramesPerSecond, 44.4, 0.3);
    ASSERT_FALSE(result.Problems.empty());
    EXPECT_EQ(result.Problems[0],
              "Device lost: the device went away at 0:20.3 for 10.9 s. Check the interface's plug "
              "and cable and the computer's port; the link is judged on the 48.8 s it was there.");
    std::vector<std::string> device;
    for (const LinkCheckEvent& event : result.Events) {
        if (event.What.find("device") != std::string::npos)
            device.push_back(TestTimeText(event.Seconds) + " " + event.What);
    }
    EXPECT_EQ(device, (std::vector<std::string>{"0:20.3 the device went away",
                                                "0:31.2 the device came back after 10.9 s"}));
}

// A stream that changes its format keeps each channel's figures within the range of the frames
// that had it: never over 100 % of it.
TEST(LinkCheck, AFormatChangeKeepsEachChannelWithinItsRange)
{
    LinkCheck check;
    check.Start(At(0), 20s);
    std::uint64_t offset = 0;
    for (int n = 0; n < 800; ++n) {
        const FrameFormat format = n < 400 ? FrameFormat::Sync255 : FrameFormat::Sync240;
        const int top = Facts(format).Range;
        const auto value = static_cast<std::uint8_t>(n % 200 < 100 ? top : 0);
        check.AddFrame(At(22.5 * n),
                       ChannelFrame{format, {value, 20, 255, 255, 255, 255, 255, 255}, 2}, offset);
        offset += Facts(format).Length;
    }
    const LinkCheckResult result = check.Finish(At(20000));
    EXPECT_EQ(FormatsText(result), "Sync255 and Sync240");
    EXPECT_EQ(result.Range, 254);
    EXPECT_EQ(result.Channels[0].Highest, 254);
    EXPECT_EQ(result.Channels[0].Range, 254);
    EXPECT_EQ(result.Channels[0].Travel(), 254);
    const std::string text = LinkCheckText(result, {});
    EXPECT_NE(text.find("        1       0      254"), std::string::npos) << text;
    EXPECT_NE(text.find("254         100"), std::string::npos) << text;
}

// A six-channel Sync240 interface marking absent channels 245 with a spare byte of 17 reads as
// well as seven channels, the spare as channel 1. Seconds of frames in which channel 1 stands
// stock-still while the others move decide for six, and the frames before are left out; where
// nothing moved, the test names the doubt instead of a dead channel 1.
TEST(LinkCheck, ASpareByteReadAsChannel1IsToldOrDoubted)
{
    const auto run = [](bool moving) {
        std::vector<std::uint8_t> bytes;
        for (int n = 0; n < 1800; ++n) {
            bytes.insert(bytes.end(), {241, 17});
            for (int k = 0; k < 6; ++k)
                bytes.push_back(static_cast<std::uint8_t>(moving ? 20 + (n * (k + 2)) % 200
                                                                 : 120 + (n + k) % 2));
            bytes.insert(bytes.end(), {245, 245});
        }
        bytes.push_back(241);
        LinkCheckDecoder decoder;
        decoder.Start(At(0), std::nullopt, LinkCheck::Timing::Counted);
        decoder.Take(At(0), bytes.data(), bytes.size(), false);
        return decoder.Finish(At(0));
    };
    const LinkCheckResult moved = run(true);
    EXPECT_EQ(moved.ChannelsSent, 6);
    EXPECT_EQ(LinkCheckVerdict(moved), "Link healthy");
    EXPECT_EQ(moved.Channels[0].Lowest, 20);
    ASSERT_FALSE(moved.Events.empty());
    EXPECT_TRUE(moved.Events[0].What.starts_with("read one byte off until here"));

    const LinkCheckResult still = run(false);
    EXPECT_EQ(Heads(still.Problems),
              (std::vector<std::string>{"Stray bytes",
                                        "Channel 1 may be the interface's spare byte, not a "
                                        "channel",
                                        "No channel moved"}));
}

LinkCheckResult SmallResult()
{
    LinkCheck check;
    check.Start(At(0), 20s);
    for (int n = 0; n < 888; ++n) {
        const bool resting = n >= 440;
        const auto one = static_cast<std::uint8_t>(resting ? 127 : 27 + n % 200);
        auto three = static_cast<std::uint8_t>(resting ? 126 : 100 + n % 50);
        if (n == 700)
            three = 250;
        check.AddFrame(At(22.5 * n),
                       Frame({one, 127, three, 255, 255, 255, 255, 255}, n == 300 ? 2 : 3), 9 * n);
    }
    return check.Finish(At(20000));
}

// The text report: the verdict first, the problems with what to check, then every figure in
// columns that line up.
TEST(LinkCheckReport, TextSaysTheVerdictThenTheFiguresAligned)
{
    const LinkCheckSource source{.Version = "1.0.4",
                                 .Date = "2026-12-13 14:03:05 +0100",
                                 .Port = "1",
                                 .Device = "/dev/ttyUSB0",
                                 .Settings = "19200,N,8,1"};
    EXPECT_EQ(
        LinkCheckText(SmallResult(), source),
        "Verbanel link test: 3 problems found\n"
        "  Verbanel       1.0.4\n"
        "  Date           2026-12-13 14:03:05 +0100\n"
        "  Port           1\n"
        "  Device         /dev/ttyUSB0\n"
        "  Line settings  19200,N,8,1\n"
        "  Test           20 s, 888 frames, Sync255, 3 channels sent\n"
        "\n"
        "Problems, worst first:\n"
        "  1. Glitches: 1 (channel 3: 1), values off their path for a frame or two, on channel "
        "3 alone. "
        "Check its stick or switch and any mix on it in the transmitter, then the trainer "
        "lead.\n"
        "  2. Channels absent for a frame: 1 (channel 3: 1). Check the transmitter's "
        "trainer output and the interface.\n"
        "  3. Never moved: channel 2. Check its switch or mix in the transmitter, or move it "
        "through its travel during the test.\n"
        "\n"
        "The link\n"
        "  frames a second  44.4\n"
        "  frame interval   median 22.5 ms, 99th percentile 22.5 ms\n"
        "  dropouts         0, the longest gap 42.5 ms\n"
        "  stray bytes      0\n"
        "  glitches         1 (channel 3: 1)\n"
        "  absent frames    1 (channel 3: 1)\n"
        "  damaged frames   0\n"
        "\n"
        "The channels (values 0 to 254; rest and jitter over the last 10 s; glitches left "
        "out)\n"
        "  Channel  Lowest  Highest  Rest  Travel  % of range  Glitches  Absent frames  "
        "Jitter at rest\n"
        "        1      27      226   127     199          78         0              0      "
        "         0\n"
        "        2     127      127   127       0           0         0              0      "
        "         0\n"
        "        3     100      149   126      49          19         1              1      "
        "         0\n"
        "        4       -        -     -       -           -         -              -      "
        "         -\n"
        "        5       -        -     -       -           -         -              -      "
        "         -\n"
        "        6       -        -     -       -           -         -              -      "
        "         -\n"
        "        7       -        -     -       -           -         -              -      "
        "         -\n"
        "        8       -        -     -       -           -         -              -      "
        "         -\n"
        "  Never moved                   channel 2\n"
        "  Short travel                  none\n"
        "  Not sent                      channels 4, 5, 6, 7 and 8\n"
        "  Not at rest in the last 10 s  none\n"
        "\n"
        "When, from the test's start\n"
        "  0:06.8  channel 3 absent for 1 frame\n"
        "  0:15.8  glitch on channel 3: 250 for one frame\n");
}

// The HTML page holds everything itself: the verdict, the figures, the head's words escaped and
// the picture as base64, nothing fetched from elsewhere.
TEST(LinkCheckReport, HtmlIsOnePageWithThePictureInIt)
{
    const LinkCheckSource source{.Version = "1.0.4",
                                 .Date = "2026-12-13",
                                 .Port = "none: a capture file",
                                 .Device = "a<b>&c.txt"};
    const std::string html = LinkCheckHtml(SmallResult(), source, "\x89PNG\r\n");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<title>Verbanel link test: 3 problems found</title>"), std::string::npos);
    EXPECT_NE(html.find("<li>Never moved: channel 2."), std::string::npos);
    EXPECT_NE(html.find("a&lt;b&gt;&amp;c.txt"), std::string::npos);
    EXPECT_EQ(html.find("a<b>"), std::string::npos);
    EXPECT_NE(html.find("src=\"data:image/png;base64,iVBORw0K\""), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<img"), html.rfind("<img"));
    EXPECT_EQ(LinkCheckHtml(SmallResult(), source, "").find("<img"), std::string::npos);
}

// A test without frames says so, with what to check, instead of a report.
TEST(LinkCheckReport, NoFramesSaysWhatToCheck)
{
    LinkCheck check;
    check.Start(At(0), 60s);
    LinkCheckResult result = check.Finish(At(60000));
    EXPECT_EQ(NoFramesText(result), "no frames in 60 s: is the transmitter on and the trainer lead "
                                    "in?");
    check.Start(At(0), 60s);
    check.AddStray(At(100), 1234);
    result = check.Finish(At(60000));
    EXPECT_EQ(NoFramesText(result), "no frames in 60 s: is the transmitter on and the trainer lead "
                                    "in? 1234 bytes came, none of them a frame's: check the line "
                                    "settings and the cable.");
    EXPECT_EQ(ChannelListText({4}), "channel 4");
    EXPECT_EQ(ChannelListText({4, 7}), "channels 4 and 7");
}

} // namespace
