/*
 * Tests for three pieces: per-channel range tracking across decoded frames, a reading's position
 * within a range as a whole percentage, and the parsing of stick text with optional reversal.
 * ChannelStats keeps a minimum and maximum per channel; Reset must come before the first
 * UpdateExtremes for a frame to set both extremes. The ranges it keeps are what ChannelPercent
 * takes as its min and max.
 */
#include "link/ChannelStats.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Builds a Sync255 frame whose first `present` values count as channels; the default 8 marks every
// channel present.
ChannelFrame Sync255(std::array<std::uint8_t, 8> values, int present = 8)
{
    return ChannelFrame{FrameFormat::Sync255, values, present};
}

TEST(ChannelStats, ResetMakesTheFirstValueBothExtremes)
{
    ChannelStats stats;
    stats.ChMin.fill(3);
    stats.ChMax.fill(200);
    stats.Reset();
    // Reset puts each minimum at 1000 and each maximum at 0, so any first byte value 0..255
    // replaces both.
    EXPECT_EQ(stats.ChMin, (std::array<double, 8>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(stats.ChMax, (std::array<double, 8>{}));

    stats.UpdateExtremes(Sync255({0, 1, 128, 254, 7, 8, 9, 10}));
    EXPECT_EQ(stats.ChMin, (std::array<double, 8>{0, 1, 128, 254, 7, 8, 9, 10}));
    // A first 0 leaves the maximum at its reset value 0, which already equals it.
    EXPECT_EQ(stats.ChMax, (std::array<double, 8>{0, 1, 128, 254, 7, 8, 9, 10}));
}

TEST(ChannelStats, ExtremesOnlyWiden)
{
    ChannelStats stats;
    stats.UpdateExtremes(Sync255({100, 100, 100, 100, 100, 100, 100, 100}));
    stats.UpdateExtremes(Sync255({50, 150, 100, 100, 100, 100, 100, 100}));
    // Channel 1's 60 lies between 50 and 100, and channel 3's 50 and 150 only widen its range, so
    // each extreme stays with whichever frame set it.
    stats.UpdateExtremes(Sync255({60, 140, 50, 150, 100, 100, 100, 100}));
    EXPECT_EQ(stats.ChMin, (std::array<double, 8>{50, 100, 50, 100, 100, 100, 100, 100}));
    EXPECT_EQ(stats.ChMax, (std::array<double, 8>{100, 150, 100, 150, 100, 100, 100, 100}));
}

// A channel that drops out for a frame keeps its range: its marker is no position.
TEST(ChannelStats, AbsentChannelsKeepTheirExtremes)
{
    ChannelStats stats;
    // Only six channels are present: indices 6 and 7 are skipped though their bytes hold 255.
    stats.UpdateExtremes(Sync255({10, 20, 30, 40, 50, 60, 255, 255}, 6));
    EXPECT_EQ(stats.ChMin[6], ChannelStats::ResetMin);
    EXPECT_EQ(stats.ChMax[7], ChannelStats::ResetMax);

    stats.UpdateExtremes(Sync255({10, 20, 30, 40, 50, 60, 70, 80}));
    stats.UpdateExtremes(Sync255({12, 22, 32, 42, 52, 62, 72, 82}));
    stats.UpdateExtremes(Sync255({11, 21, 31, 255, 255, 255, 255, 255}, 3));
    EXPECT_EQ(stats.ChMin, (std::array<double, 8>{10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(stats.ChMax, (std::array<double, 8>{12, 22, 32, 42, 52, 62, 72, 82}));
    // Channel 8 ranges over 80..82, so 81 gives (81-80)/(82-80)*100 = 50.
    EXPECT_EQ(ChannelPercent(81, stats.ChMin[7], stats.ChMax[7]), 50);
}

TEST(ChannelPercent, Computes)
{
    // Results are truncated, not rounded: 11 in 10..13 is 33.3 and gives 33, 12 is 66.7 and gives
    // 66; an empty range 100..100 gives 0.
    const std::tuple<double, double, double, int> cases[] = {
        {150, 100, 200, 50}, {128, 0, 255, 50},    {11, 10, 13, 33},
        {12, 10, 13, 66},    {200, 100, 200, 100}, {101, 100, 101, 100},
        {100, 100, 100, 0},  {99, 0, 199, 49}, // not rounding: 49.749... lifted by 0.25 stays 49
        {255, 0, 255, 100},  {-4, 0, 100, -4}, // floors towards minus infinity below the range
    };
    for (const auto& [value, min, max, expected] : cases)
        EXPECT_EQ(ChannelPercent(value, min, max), expected) << value << ' ' << min << ' ' << max;
}

TEST(ChannelPercent, StaysWithin0To100ForEveryByteRange)
{
    // Steps of 5 and 7 sample min/max pairs, including max equal to min, without trying every
    // range.
    for (int min = 0; min < 256; min += 5) {
        for (int max = min; max < 256; max += 7) {
            for (int value = min; value <= max; ++value) {
                const int p = ChannelPercent(value, min, max);
                ASSERT_GE(p, 0);
                ASSERT_LE(p, 100);
                if (value == max && max > min) {
                    ASSERT_EQ(p, 100);
                }
            }
        }
    }
}

TEST(StickValue, ReversesOnlyWhenTheBoxIsClear)
{
    // With the box clear a reading becomes 100 minus it (57 gives 43, 0 gives 100); with it set
    // the value passes through, even -3. "-" and "" give nothing when set, while "-" gives 0 when
    // clear.
    const std::tuple<const char*, bool, std::optional<double>> cases[] = {
        {"57", false, 43.0},       {"57", true, 57.0},       {"-", false, 0.0},
        {"-", true, std::nullopt}, {"0", false, 100.0},      {"100", false, 0.0},
        {"100", true, 100.0},      {"", true, std::nullopt}, {"-3", true, -3.0},
    };
    for (const auto& [text, reverseSet, expected] : cases)
        EXPECT_EQ(StickValue(text, reverseSet), expected) << '"' << text << "\" " << reverseSet;
}

} // namespace
