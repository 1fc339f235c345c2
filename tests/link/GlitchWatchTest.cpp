#include "link/GlitchWatch.h"
#include "link/LinkRunStats.h"
#include "link/LinkWindowStats.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Kind = ChannelIncident::Kind;
using TestTime::At;

// Channel 1's value in each frame; none for a frame without it.
using Values = std::vector<std::optional<int>>;

struct Expected
{
    Kind What;
    int FirstFrame; // the glitch's frame, or the first without the channel
    int LastFrame;  // the glitch's frame again, or the frame that had it again
    std::uint64_t Frames;
    int Value;
};

struct WatchCase
{
    const char* Name;
    FrameFormat Format;
    Values Sent;
    std::vector<Expected> Incidents;
};

// Frame n comes at n * 22.5 ms.
LinkStats::TimePoint FrameTime(int n)
{
    return At(22.5 * n);
}

std::vector<ChannelIncident> Watch(FrameFormat format, const Values& sent)
{
    GlitchWatch watch;
    std::vector<ChannelIncident> told;
    for (std::size_t n = 0; n < sent.size(); ++n) {
        ChannelFrame frame{format, {}, sent[n] ? 1 : 0};
        frame.Values[0] = static_cast<std::uint8_t>(sent[n].value_or(255));
        for (const ChannelIncident& incident : watch.Frame(FrameTime(static_cast<int>(n)), frame))
            told.push_back(incident);
    }
    return told;
}

// Away is over a tenth of the format's range (25.4 of 254, 23.9 of 239) from both neighbours,
// which agree within 3 % (7.62, 7.17).
TEST(GlitchWatch, FindsValuesAwayForOneFrameAndAbsencesBetweenPresences)
{
    constexpr auto S255 = FrameFormat::Sync255;
    constexpr auto S240 = FrameFormat::Sync240;
    constexpr std::nullopt_t None = std::nullopt;
    const WatchCase cases[] = {
        {"AwayAndBack", S255, {100, 100, 140, 100, 100}, {{Kind::Glitch, 2, 2, 1, 140}}},
        {"BelowToo", S255, {100, 100, 20, 101}, {{Kind::Glitch, 2, 2, 1, 20}}},
        {"JustUnderAway", S255, {100, 100, 125, 100}, {}},
        {"JustOverAway", S255, {100, 100, 126, 100}, {{Kind::Glitch, 2, 2, 1, 126}}},
        {"NeighboursAgreeWithin3Percent", S255, {100, 140, 107}, {{Kind::Glitch, 1, 1, 1, 140}}},
        {"NeighboursDisagree", S255, {100, 140, 108}, {}},
        {"AStepThatStays", S255, {0, 0, 254, 254}, {}},
        {"TwoFramesAway", S255, {100, 200, 200, 100}, {}},
        {"TheLastFrameIsNotJudged", S255, {100, 100, 200}, {}},
        {"Sync240sRange", S240, {100, 124, 100, 123, 100}, {{Kind::Glitch, 1, 1, 1, 124}}},
        {"AbsentForAFrame", S255, {100, None, 100}, {{Kind::Absent, 1, 2, 1, 0}}},
        {"AbsentForThree", S255, {100, None, None, None, 100}, {{Kind::Absent, 1, 4, 3, 0}}},
        {"AnAbsenceBreaksTheNeighbours", S255, {100, None, 140, 100}, {{Kind::Absent, 1, 2, 1, 0}}},
        {"NeverPresentIsNoAbsence", S255, {None, None, 100, 100}, {}},
        {"NotBackIsNoAbsenceYet", S255, {100, None, None}, {}},
    };
    for (const WatchCase& c : cases) {
        std::vector<ChannelIncident> expected;
        for (const Expected& e : c.Incidents)
            expected.push_back({.What = e.What,
                                .Channel = 1,
                                .At = FrameTime(e.FirstFrame),
                                .End = FrameTime(e.LastFrame),
                                .Frames = e.Frames,
                                .Value = e.Value,
                                .Around = e.What == Kind::Glitch ? *c.Sent[0] : 0});
        EXPECT_EQ(Watch(c.Format, c.Sent), expected) << c.Name;
    }
}

// Every channel is watched on its own; a frame may settle several at once.
TEST(GlitchWatch, WatchesEachChannel)
{
    GlitchWatch watch;
    const auto frame = [](std::array<std::uint8_t, 8> values, int present) {
        return ChannelFrame{FrameFormat::Sync255, values, present};
    };
    EXPECT_TRUE(watch.Frame(At(0), frame({10, 20, 30, 40, 50, 60, 70, 80}, 8)).empty());
    EXPECT_TRUE(watch.Frame(At(22), frame({10, 220, 30, 40, 50, 60, 70, 180}, 6)).empty());
    const auto told = watch.Frame(At(45), frame({10, 20, 30, 40, 50, 60, 70, 80}, 8));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].What, Kind::Glitch);
    EXPECT_EQ(told[0].Channel, 2);
    EXPECT_EQ(told[0].Value, 220);
    EXPECT_EQ(told[1].What, Kind::Absent);
    EXPECT_EQ(told[1].Channel, 7);
    EXPECT_EQ(told[2].Channel, 8);
}

// Glitches and absent frames join the figures by channel: a run's for good, the window's while
// they are within it.
TEST(GlitchWatch, IncidentsJoinTheLinksFigures)
{
    LinkRunStats run;
    LinkWindowStats window(std::chrono::seconds(10));
    run.Start(At(0));
    window.Start(At(0));
    const ChannelIncident glitch{.What = Kind::Glitch, .Channel = 2};
    const ChannelIncident absent{.What = Kind::Absent, .Channel = 5, .Frames = 3};
    run.AddIncident(At(1000), glitch);
    run.AddIncident(At(12000), glitch);
    run.AddIncident(At(12000), absent);
    window.AddIncident(At(1000), glitch);
    window.AddIncident(At(12000), glitch);
    window.AddIncident(At(12000), absent);
    const std::array<std::uint64_t, 8> twoGlitches{0, 2, 0, 0, 0, 0, 0, 0};
    const std::array<std::uint64_t, 8> oneGlitch{0, 1, 0, 0, 0, 0, 0, 0};
    const std::array<std::uint64_t, 8> threeAbsent{0, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(run.Figures(At(15000)).Glitches, twoGlitches);
    EXPECT_EQ(run.Figures(At(15000)).AbsentFrames, threeAbsent);
    EXPECT_EQ(window.Figures(At(15000)).Glitches, oneGlitch);
    EXPECT_EQ(window.Figures(At(15000)).AbsentFrames, threeAbsent);
    EXPECT_EQ(window.Figures(At(25000)).AbsentFrames, (std::array<std::uint64_t, 8>{}));
}

} // namespace
