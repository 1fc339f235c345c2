#include "link/GlitchWatch.h"
#include "link/LinkRunStats.h"
#include "link/LinkWindowStats.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Kind = ChannelIncident::Kind;
using TestTime::At;

// Channel 1's value in each frame; none for a frame without it. The last frame is never judged:
// only the next can tell whether it was whole.
using Values = std::vector<std::optional<int>>;

struct Expected
{
    Kind What;
    int FirstFrame; // the glitch's first frame, or the first without the channel
    int LastFrame;  // the glitch's last frame, or the frame that had it again
    std::uint64_t Frames;
    int Value;
    int Around = 0; // where the path ran
};

struct WatchCase
{
    const char* Name;
    FrameFormat Format;
    Values Sent;
    std::vector<Expected> Incidents;
};

// Frame n comes at n * 22.5 ms, right after frame n - 1 in the stream.
LinkStats::TimePoint FrameTime(int n)
{
    return At(22.5 * n);
}

std::uint64_t FrameOffset(FrameFormat format, int n)
{
    return Facts(format).Length * static_cast<std::uint64_t>(n);
}

std::vector<ChannelIncident> Watch(FrameFormat format, const Values& sent)
{
    GlitchWatch watch;
    std::vector<ChannelIncident> told;
    for (std::size_t n = 0; n < sent.size(); ++n) {
        ChannelFrame frame{format, {}, sent[n] ? 1 : 0};
        frame.Values[0] = static_cast<std::uint8_t>(sent[n].value_or(255));
        const int i = static_cast<int>(n);
        for (const ChannelIncident& incident :
             watch.Frame(FrameTime(i), frame, FrameOffset(format, i)))
            told.push_back(incident);
    }
    return told;
}

// A glitch leaves the path its two neighbours on each side draw by more than 6 % of the format's
// range (15.24 of 254, 14.34 of 239) and comes back within two frames; motion stays within the
// path's reach, however fast. A glitch of two frames is told five frames after its first.
TEST(GlitchWatch, FindsValuesThatLeaveTheirPathAndAbsencesBetweenPresences)
{
    constexpr auto S255 = FrameFormat::Sync255;
    constexpr auto S240 = FrameFormat::Sync240;
    constexpr std::nullopt_t None = std::nullopt;
    const WatchCase cases[] = {
        {"AwayAndBack",
         S255,
         {100, 100, 100, 140, 100, 100, 100},
         {{Kind::Glitch, 3, 3, 1, 140, 100}}},
        {"BelowToo", S255, {100, 100, 101, 20, 103, 99, 100}, {{Kind::Glitch, 3, 3, 1, 20, 102}}},
        {"JustUnderAway", S255, {100, 100, 100, 115, 100, 100, 100}, {}},
        {"JustOverAway",
         S255,
         {100, 100, 100, 116, 100, 100, 100},
         {{Kind::Glitch, 3, 3, 1, 116, 100}}},
        {"Sync240sRange",
         S240,
         {100, 100, 100, 115, 100, 100, 100},
         {{Kind::Glitch, 3, 3, 1, 115, 100}}},
        {"WhileMovingFast",
         S255,
         {0, 20, 40, 60, 140, 100, 120, 140},
         {{Kind::Glitch, 4, 4, 1, 140, 80}}},
        {"TwoFramesAway",
         S255,
         {100, 100, 100, 200, 190, 100, 100, 100, 100},
         {{Kind::Glitch, 3, 4, 2, 200, 100}}},
        {"ThreeFramesAwayIsMotion", S255, {100, 100, 100, 200, 200, 200, 100, 100, 100}, {}},
        {"AStepThatStays", S255, {0, 0, 0, 254, 254, 254, 254}, {}},
        {"ASwitchCaughtInItsMiddle", S255, {0, 0, 0, 127, 254, 254, 254}, {}},
        {"AFlickToTheEndStopAndBack",
         S255,
         {127, 160, 200, 240, 254, 254, 230, 180, 140, 127, 127},
         {}},
        {"ATurnAtFullSpeed", S255, {0, 40, 80, 120, 160, 200, 160, 120, 80, 40}, {}},
        {"TheLastFramesAreNotJudgedYet", S255, {100, 100, 100, 200, 100}, {}},
        {"AbsentForAFrame", S255, {100, None, 100, 100}, {{Kind::Absent, 1, 2, 1, 0}}},
        {"AbsentForThree", S255, {100, None, None, None, 100, 100}, {{Kind::Absent, 1, 4, 3, 0}}},
        {"AnAbsenceBreaksTheNeighbours",
         S255,
         {100, 100, None, 140, 100, 100, 100, 100},
         {{Kind::Absent, 2, 3, 1, 0}}},
        {"NeverPresentIsNoAbsence", S255, {None, None, 100, 100}, {}},
        {"NotBackIsNoAbsenceYet", S255, {100, None, None}, {}},
    };
    for (const WatchCase& c : cases) {
        std::vector<ChannelIncident> expected;
        for (const Expected& e : c.Incidents) {
            const bool glitch = e.What == Kind::Glitch;
            expected.push_back({.What = e.What,
                                .Channel = 1,
                                .At = FrameTime(e.FirstFrame),
                                .End = FrameTime(e.LastFrame),
                                .Frames = e.Frames,
                                .Value = e.Value,
                                .Around = e.Around,
                                .Offset = glitch ? FrameOffset(c.Format, e.FirstFrame) : 0});
        }
        EXPECT_EQ(Watch(c.Format, c.Sent), expected) << c.Name;
    }
}

// Every channel is watched on its own; glitches on several channels of one frame are noise on
// the line, not what feeds the channels: one damaged frame.
TEST(GlitchWatch, WatchesEachChannelAndCallsAFrameGlitchedOnSeveralDamaged)
{
    const auto run = [](int secondGlitched) {
        GlitchWatch watch;
        std::vector<ChannelIncident> told;
        for (int n = 0; n < 10; ++n) {
            std::array<std::uint8_t, 8> values{10, 20, 30, 40, 50, 60, 70, 80};
            if (n == 4) {
                values[1] = 220;
                if (secondGlitched > 0)
                    values[static_cast<std::size_t>(secondGlitched - 1)] = 200;
            }
            const ChannelFrame frame{FrameFormat::Sync255, values, n == 5 ? 6 : 8};
            for (const ChannelIncident& incident :
                 watch.Frame(FrameTime(n), frame, FrameOffset(FrameFormat::Sync255, n)))
                told.push_back(incident);
        }
        return told;
    };
    const std::vector<ChannelIncident> alone = run(0);
    ASSERT_EQ(alone.size(), 3u);
    EXPECT_EQ(alone[0].What, Kind::Glitch);
    EXPECT_EQ(alone[0].Channel, 2);
    EXPECT_EQ(alone[0].Value, 220);
    EXPECT_EQ(alone[1].What, Kind::Absent);
    EXPECT_EQ(alone[1].Channel, 7);
    EXPECT_EQ(alone[2].Channel, 8);

    const std::vector<ChannelIncident> both = run(6);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0], (ChannelIncident{.What = Kind::Damaged,
                                        .Channel = 0,
                                        .At = FrameTime(4),
                                        .End = FrameTime(4),
                                        .Bytes = 9,
                                        .Offset = 36}));
}

// A Sync240 frame whose next frame does not start right after it had a byte too many or too few
// inside it (or after it): it is damaged, neither its values nor its absences count, and it is no
// frame's neighbour. So is a frame across a dropout.
TEST(GlitchWatch, OnlyWholeFramesInARowAreJudged)
{
    struct Sent
    {
        int Value;
        int Present = 1;
        std::uint64_t Gap = 0; // bytes between it and the frame before
        double LateMs = 0;     // beyond its 22.5 ms after the frame before
    };
    const auto run = [](const std::vector<Sent>& sent) {
        GlitchWatch watch;
        std::vector<ChannelIncident> told;
        std::uint64_t offset = 0;
        double ms = 0;
        for (const Sent& s : sent) {
            offset += s.Gap;
            ms += s.LateMs;
            ChannelFrame frame{FrameFormat::Sync240, {}, s.Present};
            frame.Values.fill(255);
            frame.Values[0] = static_cast<std::uint8_t>(s.Value);
            for (const ChannelIncident& incident : watch.Frame(At(ms), frame, offset))
                told.push_back(incident);
            offset += 10;
            ms += 22.5;
        }
        return told;
    };
    // A byte too many after frame 3 (read shifted, 200): damaged, not a glitch.
    std::vector<ChannelIncident> told =
        run({{100}, {100}, {100}, {200}, {100, 1, 1}, {100}, {100}, {100}, {100}});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].What, Kind::Damaged);
    EXPECT_EQ(told[0].At, At(67.5));
    EXPECT_EQ(told[0].Bytes, 10u);
    EXPECT_EQ(told[0].Offset, 30u);
    // A damaged frame without the channel is no absence.
    told = run({{100}, {100}, {100, 0}, {100, 1, 1}, {100}, {100}});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].What, Kind::Damaged);
    // Frames across a dropout are no neighbours: the spike right after it is not judged...
    EXPECT_TRUE(run({{100}, {100}, {100}, {140, 1, 0, 300}, {100}, {100}, {100}}).empty());
    // ... and one two frames on is.
    told = run({{100}, {100}, {100, 1, 0, 300}, {100}, {140}, {100}, {100}, {100}});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].What, Kind::Glitch);
    EXPECT_EQ(told[0].Value, 140);
}

// Glitches, absent frames and damaged frames join the figures: a run's for good, the window's
// while they are within it.
TEST(GlitchWatch, IncidentsJoinTheLinksFigures)
{
    LinkRunStats run;
    LinkWindowStats window(std::chrono::seconds(10));
    run.Start(At(0));
    window.Start(At(0));
    const ChannelIncident glitch{.What = Kind::Glitch, .Channel = 2};
    const ChannelIncident absent{.What = Kind::Absent, .Channel = 5, .Frames = 3};
    const ChannelIncident damaged{.What = Kind::Damaged, .Channel = 0, .Bytes = 9};
    const auto addAll = [&](auto& stats) {
        stats.AddIncident(At(1000), glitch);
        stats.AddIncident(At(1000), damaged);
        stats.AddIncident(At(12000), glitch);
        stats.AddIncident(At(12000), absent);
    };
    addAll(run);
    addAll(window);
    const std::array<std::uint64_t, 8> twoGlitches{0, 2, 0, 0, 0, 0, 0, 0};
    const std::array<std::uint64_t, 8> oneGlitch{0, 1, 0, 0, 0, 0, 0, 0};
    const std::array<std::uint64_t, 8> threeAbsent{0, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(run.Figures(At(15000)).Glitches, twoGlitches);
    EXPECT_EQ(run.Figures(At(15000)).AbsentFrames, threeAbsent);
    EXPECT_EQ(run.Figures(At(15000)).DamagedFrames, 1u);
    EXPECT_EQ(window.Figures(At(15000)).Glitches, oneGlitch);
    EXPECT_EQ(window.Figures(At(15000)).AbsentFrames, threeAbsent);
    EXPECT_EQ(window.Figures(At(15000)).DamagedFrames, 0u);
    EXPECT_EQ(window.Figures(At(25000)).AbsentFrames, (std::array<std::uint64_t, 8>{}));
}

} // namespace
