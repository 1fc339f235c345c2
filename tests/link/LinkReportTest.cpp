/*
 * Checks the three texts made from a LinkFigures: LinkSummaryText's one-key-per-line summary,
 * LinkToolTipText's wording, and the verdict from LinkVerdict that heads the tooltip. Each test
 * builds its figures by hand, so no statistics class runs. Table rows stream their name or inputs
 * into the failure message so a failing row can be found.
 */
#include "link/LinkReport.h"

#include <gtest/gtest.h>

namespace {

// Every key in its order, "n/a" for a figure the input's timing cannot give, and a note when the
// input had no timing.
TEST(LinkReport, SummaryGivesEveryKeyAndSaysWhenTheInputHadNoTiming)
{
    // Glitches and AbsentFrames are indexed from zero but reported from one: indexes 1 and 4 give
    // channels 2 and 5, which sum to 4, and index 7 gives channel 8. The expected text rounds
    // 23.04 to 23 and 779.04 to 779, while 44.4 and 22.5 keep their decimal.
    const LinkFigures steady{.Frames = 444,
                             .Seconds = 10,
                             .FramesPerSecond = 44.4,
                             .IntervalMedianMs = 22.5,
                             .IntervalP99Ms = 23.04,
                             .Dropouts = 1,
                             .LongestGapMs = 400,
                             .StrayBytes = 12,
                             .FirstFrameAfterMs = 779.04,
                             .Glitches = {0, 3, 0, 0, 1, 0, 0, 0},
                             .AbsentFrames = {0, 0, 0, 0, 0, 0, 0, 2},
                             .DamagedFrames = 1};
    const struct
    {
        const char* Name;
        LinkFigures Figures;
        // Untimed is passed beside the figures, not read from them. FasterThanALine carries real
        // Seconds and rates, yet with the flag set every timing key prints n/a and the note is
        // added.
        bool Untimed;
        const char* Text;
    } cases[] = {
        {"Steady", steady, false,
         "frames: 444\nseconds: 10\nframes_per_s: 44.4\ninterval_median_ms: 22.5\n"
         "interval_p99_ms: 23\ndropouts: 1\nlongest_gap_ms: 400\nstray_bytes: 12\n"
         "first_frame_after_ms: 779\nglitches: 4 (channel 2: 3, channel 5: 1)\n"
         "absent_frames: 2 (channel 8: 2)\ndamaged_frames: 1\n"},
        {"AllAtOnce",
         {.Frames = 5, .StrayBytes = 3},
         true,
         "frames: 5\nseconds: n/a\nframes_per_s: n/a\ninterval_median_ms: n/a\n"
         "interval_p99_ms: n/a\ndropouts: n/a\nlongest_gap_ms: n/a\nstray_bytes: 3\n"
         "first_frame_after_ms: n/a\nglitches: 0\nabsent_frames: 0\ndamaged_frames: 0\n"
         "note: the input came all at once, faster than a serial line carries it, so it carries "
         "no timing\n"},
        // A fast pipe's arrivals spread over a moment: still no timing, whatever they add up to.
        {"FasterThanALine",
         {.Frames = 2700,
          .Seconds = 0.002,
          .FramesPerSecond = 1350000,
          .IntervalMedianMs = 0,
          .IntervalP99Ms = 0.1,
          .LongestGapMs = 0.1,
          .FirstFrameAfterMs = 0},
         true,
         "frames: 2700\nseconds: n/a\nframes_per_s: n/a\ninterval_median_ms: n/a\n"
         "interval_p99_ms: n/a\ndropouts: n/a\nlongest_gap_ms: n/a\nstray_bytes: 0\n"
         "first_frame_after_ms: n/a\nglitches: 0\nabsent_frames: 0\ndamaged_frames: 0\n"
         "note: the input came all at once, faster than a serial line carries it, so it carries "
         "no timing\n"},
        // Nothing came: nothing to have timing.
        {"Nothing",
         {},
         false,
         "frames: 0\nseconds: 0\nframes_per_s: n/a\ninterval_median_ms: n/a\n"
         "interval_p99_ms: n/a\ndropouts: 0\nlongest_gap_ms: n/a\nstray_bytes: 0\n"
         "first_frame_after_ms: n/a\nglitches: 0\nabsent_frames: 0\ndamaged_frames: 0\n"},
    };
    // In the Nothing row the default fields print differently: Seconds and Dropouts print 0, the
    // unset rate, interval and gap figures print n/a, and with Untimed false no note follows.
    for (const auto& c : cases)
        EXPECT_EQ(LinkSummaryText(c.Figures, c.Untimed), c.Text) << c.Name;
}

// FramesPerSecond 43.75 shows as 43.8 and Seconds 3.04 as 3. The verdict comes first, then the
// device, and counts left at zero still print as 0.
TEST(LinkReport, ToolTipInWords)
{
    LinkFigures figures;
    figures.Frames = 133;
    figures.Seconds = 3.04;
    figures.FramesPerSecond = 43.75;
    figures.IntervalMedianMs = 22.5;
    figures.IntervalP99Ms = 31.2;
    figures.LongestGapMs = 31.2;
    figures.FirstFrameAfterMs = 812;
    figures.AbsentFrames[4] = 1;
    EXPECT_EQ(LinkToolTipText(figures, "/dev/ttyUSB0"),
              "Channels absent for a frame: check the transmitter's trainer output\n"
              "/dev/ttyUSB0\n"
              "Over the last 3 s:\n"
              "43.8 frames a second\n"
              "frame interval: median 22.5 ms, 99th percentile 31.2 ms\n"
              "dropouts (over 250 ms without a frame): 0\n"
              "longest gap: 31.2 ms\n"
              "stray bytes (no part of a frame): 0\n"
              "glitches (a value off its path for a frame or two): 0\n"
              "absent frames (a channel missing, then back): 1 (channel 5: 1)\n"
              "first frame 812 ms after the port opened");
    // A default LinkFigures with no device given: with no interval median, the interval line says
    // two frames have not yet come.
    const LinkFigures none;
    EXPECT_NE(LinkToolTipText(none).find("frame interval: no two frames yet"), std::string::npos);
}

// The verdict follows the rules the README gives: stray bytes point at the cable or the line
// settings, dropouts with clean frames at the transmitter or the trainer lead, glitches in frames
// that came at the lead and the interface, a channel missing for a frame at the transmitter.
TEST(LinkReport, VerdictNamesTheLikeliestFault)
{
    // The rows give the precedence. Stray bytes beat dropouts, even with no frames. No frames and
    // no strays gives its own verdict. Dropouts beat glitches, and glitches beat absent frames.
    const struct
    {
        std::uint64_t Frames;
        std::uint64_t Dropouts;
        std::uint64_t Stray;
        std::uint64_t Glitches;
        std::uint64_t Absent;
        const char* Verdict;
    } cases[] = {
        {440, 0, 0, 0, 0, "Link healthy"},
        {400, 2, 0, 0, 0, "Dropouts: check the transmitter and the trainer lead"},
        {430, 0, 7, 0, 0, "Stray bytes: check the cable and the line settings"},
        {300, 3, 9, 0, 0, "Stray bytes: check the cable and the line settings"},
        {0, 1, 0, 0, 0, "No frames: check the transmitter, the trainer lead and the port"},
        {0, 1, 500, 0, 0, "Stray bytes: check the cable and the line settings"},
        {440, 0, 0, 2, 1, "Glitches: check the trainer lead and its plugs, then the interface"},
        {400, 1, 0, 2, 0, "Dropouts: check the transmitter and the trainer lead"},
        {440, 0, 0, 0, 1, "Channels absent for a frame: check the transmitter's trainer output"},
    };
    for (const auto& c : cases) {
        LinkFigures figures;
        figures.Frames = c.Frames;
        figures.Dropouts = c.Dropouts;
        figures.StrayBytes = c.Stray;
        figures.Glitches[3] = c.Glitches;
        figures.AbsentFrames[6] = c.Absent;
        EXPECT_EQ(LinkVerdict(figures), c.Verdict)
            << c.Frames << ' ' << c.Dropouts << ' ' << c.Stray;
        // The tooltip's first line must be the verdict exactly; the check takes the verdict's
        // length plus the newline that ends it.
        EXPECT_EQ(LinkToolTipText(figures).substr(0, std::string(c.Verdict).size() + 1),
                  std::string(c.Verdict) + '\n');
    }
    // Frames that carry no channel leave nothing to call healthy.
    const LinkFigures channelless{.Frames = 440, .Channelless = true};
    // Channelless with 440 frames and every count zero still gets a fault verdict rather than Link
    // healthy.
    EXPECT_EQ(LinkVerdict(channelless),
              "No channels: frames come without any: check the transmitter and the trainer lead");
}

} // namespace
