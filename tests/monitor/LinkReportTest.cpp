/*
 * Checks the three texts made from a LinkFigures record. The summary gives one "key: value" line
 * per figure in a fixed order. The tooltip starts with the verdict and the port name and spells
 * the figures out in words. The verdict names the likeliest fault. Figures that need timing print
 * as n/a when there is none.
 */
#include "monitor/LinkReport.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkReport, SummaryGivesEveryKeyAndSaysWhenTheInputHadNoTiming)
{
    LinkFigures steady;
    steady.Frames = 444;
    steady.Seconds = 10;
    steady.FramesPerSecond = 44.4;
    steady.IntervalMedianMs = 22.5;
    steady.IntervalP99Ms = 23.04;
    steady.Dropouts = 1;
    steady.LongestGapMs = 400;
    steady.StrayBytes = 12;
    // Timing figures show at most one decimal, so 23.04 ms prints as 23 while 22.5 and 44.4 keep
    // theirs.
    EXPECT_EQ(LinkSummaryText(steady), "frames: 444\n"
                                       "seconds: 10\n"
                                       "frames_per_s: 44.4\n"
                                       "interval_median_ms: 22.5\n"
                                       "interval_p99_ms: 23\n"
                                       "dropouts: 1\n"
                                       "longest_gap_ms: 400\n"
                                       "stray_bytes: 12\n");

    LinkFigures atOnce;
    atOnce.Frames = 5;
    atOnce.StrayBytes = 3;
    // Five frames over zero seconds give no rate or interval, so those print n/a while the counts
    // still print. Passing true adds the closing note.
    EXPECT_EQ(LinkSummaryText(atOnce, true), "frames: 5\n"
                                             "seconds: 0\n"
                                             "frames_per_s: n/a\n"
                                             "interval_median_ms: n/a\n"
                                             "interval_p99_ms: n/a\n"
                                             "dropouts: 0\n"
                                             "longest_gap_ms: n/a\n"
                                             "stray_bytes: 3\n"
                                             "note: the input came all at once, so it carries no "
                                             "timing\n");
    // Nothing came: nothing to have timing.
    EXPECT_EQ(LinkSummaryText(LinkFigures{}), "frames: 0\n"
                                              "seconds: 0\n"
                                              "frames_per_s: n/a\n"
                                              "interval_median_ms: n/a\n"
                                              "interval_p99_ms: n/a\n"
                                              "dropouts: 0\n"
                                              "longest_gap_ms: n/a\n"
                                              "stray_bytes: 0\n");
}

TEST(LinkReport, ToolTipInWords)
{
    LinkFigures figures;
    figures.Frames = 133;
    figures.Seconds = 3.04;
    figures.FramesPerSecond = 43.75;
    figures.IntervalMedianMs = 22.5;
    figures.IntervalP99Ms = 31.2;
    figures.LongestGapMs = 31.2;
    // 43.75 frames a second rounds to 43.8 and 3.04 s to 3. The line after the verdict is the port
    // name passed in.
    EXPECT_EQ(LinkToolTipText(figures, "/dev/ttyUSB0"),
              "Link healthy\n"
              "/dev/ttyUSB0\n"
              "Over the last 3 s:\n"
              "43.8 frames a second\n"
              "frame interval: median 22.5 ms, 99th percentile 31.2 ms\n"
              "dropouts (over 250 ms without a frame): 0\n"
              "longest gap: 31.2 ms\n"
              "stray bytes (no part of a frame): 0");
    const LinkFigures none;
    // An interval needs two frames, so default figures give words in place of the interval
    // numbers.
    EXPECT_NE(LinkToolTipText(none).find("frame interval: no two frames yet"), std::string::npos);
}

// The verdict follows the rules the README gives: stray bytes point at the cable or the line
// settings, dropouts with clean frames at the transmitter or the trainer lead.
TEST(LinkReport, VerdictNamesTheLikeliestFault)
{
    // Stray bytes outrank everything: with any strays the verdict blames the cable, even when
    // there are dropouts or no frames. Dropouts alone blame the transmitter, and no frames without
    // strays also asks about the port. Healthy needs zero dropouts and zero stray bytes.
    const struct
    {
        std::uint64_t Frames;
        std::uint64_t Dropouts;
        std::uint64_t Stray;
        const char* Verdict;
    } cases[] = {
        {440, 0, 0, "Link healthy"},
        {400, 2, 0, "Dropouts: check the transmitter and the trainer lead"},
        {430, 0, 7, "Stray bytes: check the cable and the line settings"},
        {300, 3, 9, "Stray bytes: check the cable and the line settings"},
        {0, 1, 0, "No frames: check the transmitter, the trainer lead and the port"},
        {0, 1, 500, "Stray bytes: check the cable and the line settings"},
    };
    for (const auto& c : cases) {
        LinkFigures figures;
        figures.Frames = c.Frames;
        figures.Dropouts = c.Dropouts;
        figures.StrayBytes = c.Stray;
        EXPECT_EQ(LinkVerdict(figures), c.Verdict)
            << c.Frames << ' ' << c.Dropouts << ' ' << c.Stray;
        // The tooltip's first line must be exactly the verdict, so the compared prefix includes
        // its newline.
        EXPECT_EQ(LinkToolTipText(figures).substr(0, std::string(c.Verdict).size() + 1),
                  std::string(c.Verdict) + '\n');
    }
}

} // namespace
