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
    EXPECT_EQ(LinkSummaryText(atOnce), "frames: 5\n"
                                       "seconds: 0\n"
                                       "frames_per_s: n/a\n"
                                       "interval_median_ms: n/a\n"
                                       "interval_p99_ms: n/a\n"
                                       "dropouts: 0\n"
                                       "longest_gap_ms: n/a\n"
                                       "stray_bytes: 3\n"
                                       "note: the input came all at once, so it carries no "
                                       "timing\n");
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
    EXPECT_EQ(LinkToolTipText(figures), "Over the last 3 s:\n"
                                        "43.8 frames a second\n"
                                        "frame interval: median 22.5 ms, 99th percentile 31.2 ms\n"
                                        "dropouts (over 250 ms without a frame): 0\n"
                                        "longest gap: 31.2 ms\n"
                                        "stray bytes (no part of a frame): 0");
    const LinkFigures none;
    EXPECT_NE(LinkToolTipText(none).find("frame interval: no two frames yet"), std::string::npos);
}

} // namespace
