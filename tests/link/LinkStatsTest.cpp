/*
 * Replays scripted arrivals into LinkRunStats, which counts from its Start, and LinkWindowStats,
 * which keeps only a trailing window, then compares the LinkFigures each gives at a chosen moment.
 * Helpers build lists of Events. Replay turns each event, in list order, into a Start, AddFrames
 * or AddStray call at TestTime::At of its milliseconds. ExpectFigures compares the timing figures
 * within a small tolerance. A case that names a window length runs on the window class and any
 * other on the run class; several scripts run on both to show they agree. Two further tests check
 * a run of a million frames and a window taking three million calls.
 */
#include "link/LinkRunStats.h"
#include "link/LinkWindowStats.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using namespace std::chrono_literals;

using TestTime::At;

// One scripted call. Count is the number of frames or stray bytes it adds; Start ignores it.
struct Event
{
    enum class Kind
    {
        Start,
        Frames,
        Stray,
    };
    Kind What;
    double Ms;
    std::uint64_t Count;
};
using Events = std::vector<Event>;

Event Start(double ms)
{
    return {Event::Kind::Start, ms, 0};
}

// A count above one puts several frames at the same instant, as FramesArrivingTogether does.
Event Frame(double ms, std::uint64_t count = 1)
{
    return {Event::Kind::Frames, ms, count};
}

Event Stray(double ms, std::uint64_t count)
{
    return {Event::Kind::Stray, ms, count};
}

// `n` frames, one every `stepMs` from `firstMs`.
Events Steady(double firstMs, double stepMs, int n)
{
    Events events;
    // For example, Steady(22.5, 22.5, 40) gives frames at 22.5, 45, … 900 ms.
    for (int k = 0; k < n; ++k)
        events.push_back(Frame(firstMs + stepMs * k));
    return events;
}

// A frame at `firstMs`, then one after each interval.
Events Paced(double firstMs, std::initializer_list<double> intervalsMs)
{
    // Each time is the previous frame's plus the interval, so the intervals add up. Paced(22.5,
    // {22.5, 22}) gives 22.5, 45 and 67 ms.
    Events events{Frame(firstMs)};
    for (const double interval : intervalsMs)
        events.push_back(Frame(events.back().Ms + interval));
    return events;
}

Events Concat(std::initializer_list<Events> parts)
{
    Events events;
    for (const Events& part : parts)
        events.insert(events.end(), part.begin(), part.end());
    return events;
}

// Events are applied strictly in list order, so a script can put times out of order, as the
// backwards case does.
template <typename Stats> void Replay(Stats& stats, const Events& events)
{
    for (const Event& event : events) {
        switch (event.What) {
        case Event::Kind::Start:
            stats.Start(At(event.Ms));
            break;
        case Event::Kind::Frames:
            stats.AddFrames(At(event.Ms), event.Count);
            break;
        case Event::Kind::Stray:
            stats.AddStray(At(event.Ms), event.Count);
            break;
        }
    }
}

// Both values must be set or both unset. A value is compared only when both exist, so an unset
// figure where a value was expected fails on presence alone.
void ExpectNear(std::optional<double> actual, std::optional<double> expected, const char* what)
{
    EXPECT_EQ(actual.has_value(), expected.has_value()) << what;
    if (actual && expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

// Only these fields are compared; glitches, absent and damaged frames, and Channelless are not
// checked here.
void ExpectFigures(const LinkFigures& actual, const LinkFigures& expected)
{
    EXPECT_EQ(actual.Frames, expected.Frames);
    EXPECT_NEAR(actual.Seconds, expected.Seconds, 1e-12);
    ExpectNear(actual.FramesPerSecond, expected.FramesPerSecond, "FramesPerSecond");
    ExpectNear(actual.IntervalMedianMs, expected.IntervalMedianMs, "IntervalMedianMs");
    ExpectNear(actual.IntervalP99Ms, expected.IntervalP99Ms, "IntervalP99Ms");
    EXPECT_EQ(actual.Dropouts, expected.Dropouts);
    ExpectNear(actual.LongestGapMs, expected.LongestGapMs, "LongestGapMs");
    EXPECT_EQ(actual.StrayBytes, expected.StrayBytes);
    ExpectNear(actual.FirstFrameAfterMs, expected.FirstFrameAfterMs, "FirstFrameAfterMs");
}

// An empty WindowMs means the case runs on LinkRunStats.
struct FiguresCase
{
    const char* Name;
    std::optional<double> WindowMs;
    Events Arrivals;
    double NowMs;
    LinkFigures Expected;
};

TEST(LinkStats, Figures)
{
    // Frames every 22.5 ms from 22.5 to 900 ms.
    const Events steady = Concat({{Start(0)}, Steady(22.5, 22.5, 40)});
    // The 22.5 ms wait before the first frame is FirstFrameAfterMs, not an interval, so the 39
    // intervals are all 22.5 ms and 40 frames in 0.9 s give 44.4 a second.
    const LinkFigures steadyFigures{.Frames = 40,
                                    .Seconds = 0.9,
                                    .FramesPerSecond = 40 / 0.9,
                                    .IntervalMedianMs = 22.5,
                                    .IntervalP99Ms = 22.5,
                                    .LongestGapMs = 22.5,
                                    .FirstFrameAfterMs = 22.5};
    // 22, 22.5 and 23 ms six times each, 22.5 once more, and one slow 60 ms interval.
    const Events jitter =
        Concat({{Start(0)}, Paced(22.5, {22.5, 22, 23, 22.5, 22, 23, 22.5, 22, 23, 60,
                                         22.5, 22, 23, 22.5, 22, 23, 22.5, 22, 23, 22.5})});
    // Frames every 22.5 ms to 225 ms, then 400 ms without one, then three more to 670 ms.
    const Events dropout = Concat({{Start(0)}, Steady(22.5, 22.5, 10), Steady(625, 22.5, 3)});
    // The 400 ms from 225 to 625 ms is over 250 ms and counts as one dropout. With twelve
    // intervals, eleven of 22.5 ms and one of 400 ms, the expected 99th percentile is the 400.
    const LinkFigures dropoutFigures{.Frames = 13,
                                     .Seconds = 0.67,
                                     .FramesPerSecond = 13 / 0.67,
                                     .IntervalMedianMs = 22.5,
                                     .IntervalP99Ms = 400,
                                     .Dropouts = 1,
                                     .LongestGapMs = 400,
                                     .FirstFrameAfterMs = 22.5};
    // Four frames at 100 ms and three 22.5 ms apart give six intervals, three of 0 and three of
    // 22.5; the expected median is 0.
    const Events together = {Start(0),     Frame(100, 3), Frame(100),
                             Frame(122.5), Frame(145),    Frame(167.5)};
    const LinkFigures togetherFigures{.Frames = 7,
                                      .Seconds = 0.1675,
                                      .FramesPerSecond = 7 / 0.1675,
                                      .IntervalMedianMs = 0,
                                      .IntervalP99Ms = 22.5,
                                      .LongestGapMs = 22.5,
                                      .FirstFrameAfterMs = 100};
    const Events allAtOnce = {Start(0), Frame(0, 5), Stray(0, 3)};
    // The frame at 1050 ms comes after one at 1100 and gives a 0 ms interval. The stray bytes at
    // 900 ms, before Start, still count. Seconds 0.1 and a longest gap of 0 show that now, 1080
    // ms, is taken as the last frame's 1100.
    const Events backwards = {Start(1000), Frame(1100), Frame(1050), Stray(900, 4)};
    const LinkFigures backwardsFigures{.Frames = 2,
                                       .Seconds = 0.1,
                                       .FramesPerSecond = 20,
                                       .IntervalMedianMs = 0,
                                       .IntervalP99Ms = 0,
                                       .LongestGapMs = 0,
                                       .StrayBytes = 4,
                                       .FirstFrameAfterMs = 100};

    // OpenGapAtNowCounted's last frame is at 225 ms and it is read at 525, so the 300 ms open gap
    // is the longest and a dropout. Read at 475, the gap is exactly 250 ms and no dropout, so a
    // dropout needs more than 250. AddingBeforeStart takes the first arrival, 100 ms, as its
    // start. StartClearsEverything keeps only the frame at 1022.5 ms, and one frame gives no
    // interval.
    const FiguresCase cases[] = {
        {"SteadyStream", {}, steady, 900, steadyFigures},
        {"SteadyStreamInAWindowNotYetFull", 10000, steady, 900, steadyFigures},
        {"OneSlowIntervalMovesP99NotTheMedian",
         {},
         jitter,
         510,
         {.Frames = 21,
          .Seconds = 0.51,
          .FramesPerSecond = 21 / 0.51,
          .IntervalMedianMs = 22.5,
          .IntervalP99Ms = 60,
          .LongestGapMs = 60,
          .FirstFrameAfterMs = 22.5}},
        {"DropoutCountedOnceWithItsLength", {}, dropout, 670, dropoutFigures},
        {"DropoutCountedOnceInAWindow", 10000, dropout, 670, dropoutFigures},
        // Span (170, 670]: six frames; the first interval starts at 157.5 ms, before it.
        {"DropoutInsideAShortWindow",
         500,
         dropout,
         670,
         {.Frames = 6,
          .Seconds = 0.5,
          .FramesPerSecond = 12,
          .IntervalMedianMs = 22.5,
          .IntervalP99Ms = 400,
          .Dropouts = 1,
          .LongestGapMs = 400,
          .FirstFrameAfterMs = 22.5}},
        // Span (700, 1200]: the 400 ms gap ended before it; the open one is 530 ms.
        {"DropoutBeforeTheWindowIsForgotten",
         500,
         dropout,
         1200,
         {.Seconds = 0.5,
          .FramesPerSecond = 0,
          .Dropouts = 1,
          .LongestGapMs = 530,
          .FirstFrameAfterMs = 22.5}},
        {"OpenGapAtNowCounted",
         {},
         Concat({{Start(0)}, Steady(22.5, 22.5, 10)}),
         525,
         {.Frames = 10,
          .Seconds = 0.525,
          .FramesPerSecond = 10 / 0.525,
          .IntervalMedianMs = 22.5,
          .IntervalP99Ms = 22.5,
          .Dropouts = 1,
          .LongestGapMs = 300,
          .FirstFrameAfterMs = 22.5}},
        {"OpenGapOfExactly250MsIsNoDropout",
         {},
         Concat({{Start(0)}, Steady(22.5, 22.5, 10)}),
         475,
         {.Frames = 10,
          .Seconds = 0.475,
          .FramesPerSecond = 10 / 0.475,
          .IntervalMedianMs = 22.5,
          .IntervalP99Ms = 22.5,
          .LongestGapMs = 250,
          .FirstFrameAfterMs = 22.5}},
        // The wait for the first frame is no dropout, whether it ended or not.
        {"NoFrameSinceStartIsNoDropout",
         {},
         {Start(0)},
         300,
         {.Seconds = 0.3, .FramesPerSecond = 0}},
        {"NoFrameSinceStartIsNoDropoutInAWindow",
         1000,
         {Start(0)},
         3000,
         {.Seconds = 1, .FramesPerSecond = 0}},
        {"TheWaitBeforeTheFirstFrameIsSaidApart",
         {},
         Concat({{Start(0)}, Steady(800, 22.5, 5)}),
         900,
         {.Frames = 5,
          .Seconds = 0.9,
          .FramesPerSecond = 5 / 0.9,
          .IntervalMedianMs = 22.5,
          .IntervalP99Ms = 22.5,
          .LongestGapMs = 22.5,
          .FirstFrameAfterMs = 800}},
        // Span (1000, 2000]: the interval from the frame at 950 ms counts, the earlier frames and
        // strays do not, nor the strays exactly at the span's start.
        {"WindowDropsOldFramesAndStrays",
         1000,
         {Start(0), Stray(50, 7), Frame(100), Frame(200), Frame(950), Stray(1000, 2), Frame(1100),
          Frame(1200), Stray(1500, 3), Frame(1900)},
         2000,
         {.Frames = 3,
          .Seconds = 1,
          .FramesPerSecond = 3,
          .IntervalMedianMs = 150,
          .IntervalP99Ms = 700,
          .Dropouts = 1,
          .LongestGapMs = 700,
          .StrayBytes = 3,
          .FirstFrameAfterMs = 100}},
        {"FrameAtStartCountsWhileTheWindowReachesStart",
         1000,
         {Start(0), Frame(0), Stray(0, 2), Frame(500)},
         1000,
         {.Frames = 2,
          .Seconds = 1,
          .FramesPerSecond = 2,
          .IntervalMedianMs = 500,
          .IntervalP99Ms = 500,
          .Dropouts = 2,
          .LongestGapMs = 500,
          .StrayBytes = 2,
          .FirstFrameAfterMs = 0}},
        {"SilenceLongerThanTheWindowKeepsItsFullLength",
         1000,
         Concat({{Start(0)}, Steady(100, 100, 5)}),
         4000,
         {.Seconds = 1,
          .FramesPerSecond = 0,
          .Dropouts = 1,
          .LongestGapMs = 3500,
          .FirstFrameAfterMs = 100}},
        {"TheWaitBeforeTheFirstFrameIsNoGapInAWindow",
         1000,
         {Start(0), Frame(1500)},
         1600,
         {.Frames = 1,
          .Seconds = 1,
          .FramesPerSecond = 1,
          .LongestGapMs = 100,
          .FirstFrameAfterMs = 1500}},
        {"FramesArrivingTogetherGiveZeroIntervals", {}, together, 167.5, togetherFigures},
        {"FramesArrivingTogetherInAWindow", 10000, together, 167.5, togetherFigures},
        {"ZeroDurationGivesNoTimingFigures", {}, allAtOnce, 0, {.Frames = 5, .StrayBytes = 3}},
        {"ZeroDurationInAWindow", 10000, allAtOnce, 0, {.Frames = 5, .StrayBytes = 3}},
        {"TimesGoingBackwardsClamp", {}, backwards, 1080, backwardsFigures},
        {"TimesGoingBackwardsClampInAWindow", 10000, backwards, 1080, backwardsFigures},
        {"NowBeforeStart", {}, {Start(1000), Frame(500)}, 400, {.Frames = 1}},
        {"NothingBeforeStart", {}, {}, 100, {}},
        {"AddingBeforeStartStartsAtTheFirstArrival",
         {},
         {Frame(100), Frame(122.5)},
         150,
         {.Frames = 2,
          .Seconds = 0.05,
          .FramesPerSecond = 40,
          .IntervalMedianMs = 22.5,
          .IntervalP99Ms = 22.5,
          .LongestGapMs = 27.5,
          .FirstFrameAfterMs = 0}},
        {"StartClearsEverything",
         {},
         Concat({{Start(0), Stray(50, 9)}, Steady(22.5, 22.5, 4), {Start(1000), Frame(1022.5)}}),
         1045,
         {.Frames = 1,
          .Seconds = 0.045,
          .FramesPerSecond = 1 / 0.045,
          .LongestGapMs = 22.5,
          .FirstFrameAfterMs = 22.5}},
    };
    for (const FiguresCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The window length is rounded to the nearest tick of LinkStats::Clock before the window
        // class is built.
        if (c.WindowMs) {
            LinkWindowStats stats(std::chrono::round<LinkStats::Clock::duration>(
                std::chrono::duration<double, std::milli>(*c.WindowMs)));
            Replay(stats, c.Arrivals);
            ExpectFigures(stats.Figures(At(c.NowMs)), c.Expected);
        } else {
            LinkRunStats stats;
            Replay(stats, c.Arrivals);
            ExpectFigures(stats.Figures(At(c.NowMs)), c.Expected);
        }
    }
}

// There are about 333,333 of each of 22.4, 22.5 and 22.6 ms, so the median is 22.5 and the 99th
// percentile 22.6, below the single 400 ms dropout. The run lasts about 22,500 s, which gives
// close to 44.44 frames a second.
TEST(LinkStats, WholeRunOfAMillionFrames)
{
    // 22.4, 22.5 and 22.6 ms in turn (over six hours), with one 400 ms dropout halfway.
    LinkRunStats stats;
    const auto start = At(0);
    stats.Start(start);
    auto t = start;
    for (int k = 0; k < 1'000'000; ++k) {
        // Only the interval before frame 500,000 becomes 400 ms; every other one cycles by k % 3.
        t += k == 500'000 ? std::chrono::microseconds(400'000)
                          : std::chrono::microseconds(22'400 + 100 * (k % 3));
        stats.AddFrames(t);
    }
    const LinkFigures figures = stats.Figures(t);
    EXPECT_EQ(figures.Frames, 1'000'000u);
    EXPECT_NEAR(figures.Seconds, std::chrono::duration<double>(t - start).count(), 1e-9);
    EXPECT_NEAR(*figures.FramesPerSecond, 44.44, 0.01);
    EXPECT_DOUBLE_EQ(*figures.IntervalMedianMs, 22.5);
    EXPECT_DOUBLE_EQ(*figures.IntervalP99Ms, 22.6);
    EXPECT_EQ(figures.Dropouts, 1u);
    EXPECT_DOUBLE_EQ(*figures.LongestGapMs, 400);
}

// 300,000 ticks of 0.1 ms make 30 s. The window (20 s, 30 s] holds ticks 200,001 to 300,000:
// 100,000 ticks of ten frames, a million frames at 100,000 a second. Within a tick the frames are
// 0 ms apart, and between ticks 0.1 ms.
TEST(LinkStats, WindowUnderAFlood)
{
    // Ten frames in each 0.1 ms for 30 s, a frame per call: three million calls.
    LinkWindowStats stats(10s);
    const auto start = At(0);
    stats.Start(start);
    for (int tick = 1; tick <= 300'000; ++tick)
        for (int k = 0; k < 10; ++k)
            stats.AddFrames(start + std::chrono::microseconds(100) * tick);

    // The last 10 s: a million frames, nine in ten of them 0 ms after the previous one.
    const LinkFigures figures = stats.Figures(start + 30s);
    EXPECT_EQ(figures.Frames, 1'000'000u);
    EXPECT_DOUBLE_EQ(*figures.FramesPerSecond, 100'000);
    EXPECT_DOUBLE_EQ(*figures.IntervalMedianMs, 0);
    EXPECT_DOUBLE_EQ(*figures.IntervalP99Ms, 0.1);
    EXPECT_EQ(figures.Dropouts, 0u);
    EXPECT_DOUBLE_EQ(*figures.LongestGapMs, 0.1);

    // Long after the flood stopped the window holds no frame, only the open gap.
    const LinkFigures later = stats.Figures(start + 45s);
    EXPECT_EQ(later.Frames, 0u);
    EXPECT_FALSE(later.IntervalMedianMs);
    EXPECT_EQ(later.Dropouts, 1u);
    // The last frame came at 30 s and now is 45 s, so the open gap is its full 15,000 ms, though
    // it began before the window's start at 35 s.
    EXPECT_DOUBLE_EQ(*later.LongestGapMs, 15'000);
}

} // namespace
