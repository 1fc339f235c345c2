#include "support/JudgeTruth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using PilotMotion::Doing;

// The glitch judge against pilots' motion, a quarter of the table's run (build/bench/judge_table
// prints it whole): glitches found while the sticks move, and none where none was.
class JudgeGroundTruth : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_table = JudgeTruth::Measure(0.25); }

    static const JudgeTruth::Recall& OneFrame(double share, Doing doing)
    {
        return s_table.OneFrame[SizeIndex(share)][static_cast<std::size_t>(doing)];
    }
    static std::size_t SizeIndex(double share)
    {
        const auto& sizes = s_table.Sizes;
        return static_cast<std::size_t>(std::find(sizes.begin(), sizes.end(), share) -
                                        sizes.begin());
    }

    static JudgeTruth::Table s_table;
};

JudgeTruth::Table JudgeGroundTruth::s_table;

// Glitches of 15 % of the range or more on a still or slowly moving stick, of each size; of 30 %
// or more while the stick moves fast (10 counts a frame or more), and two frames long, all sizes
// together.
TEST_F(JudgeGroundTruth, FindsGlitchesOnAStillOrSlowStickAndWhileItMovesFast)
{
    JudgeTruth::Recall fast;
    JudgeTruth::Recall twoFrames;
    for (const double share : s_table.Sizes) {
        SCOPED_TRACE(std::to_string(share));
        if (share >= 0.15) {
            EXPECT_GE(OneFrame(share, Doing::Still).Share(), 0.99);
            EXPECT_GE(OneFrame(share, Doing::Slow).Share(), 0.95);
        }
        if (share >= 0.30) {
            fast.Put += OneFrame(share, Doing::Fast).Put;
            fast.Found += OneFrame(share, Doing::Fast).Found;
            twoFrames.Put += s_table.TwoFrames[SizeIndex(share)].Put;
            twoFrames.Found += s_table.TwoFrames[SizeIndex(share)].Found;
        }
    }
    EXPECT_GT(fast.Put, 100u);
    EXPECT_GE(fast.Share(), 0.90);
    EXPECT_GE(twoFrames.Share(), 0.90);
}

// Flicks to the end stop and back, sticks let go, switches stepping: motion, not glitches; and
// no frame of a clean stream is damaged.
TEST_F(JudgeGroundTruth, CallsNoMotionAGlitch)
{
    const std::array<double, 3> mostAnHour{0.5, 0.5, 4};
    for (std::size_t s = 0; s < mostAnHour.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_LE(static_cast<double>(s_table.FalseGlitches[s]),
                  std::max(1.0, std::floor(mostAnHour[s] * s_table.Hours[s])));
        EXPECT_EQ(s_table.DamagedFrames[s], 0u);
    }
}

// Glitches put in are told once, at their frame or, next to a switch's step or in a fast turn, a
// frame or two off in their stead; hardly ever twice, or where none was.
TEST_F(JudgeGroundTruth, TellsNoGlitchTwice)
{
    std::uint64_t put = 0;
    for (std::size_t s = 0; s < s_table.Sizes.size(); ++s) {
        put += s_table.TwoFrames[s].Put;
        for (const JudgeTruth::Recall& recall : s_table.OneFrame[s])
            put += recall.Put;
    }
    EXPECT_LE(s_table.Twice + s_table.Stray, put / 100);
}

// A stray byte inside a Sync240 frame shifts its channels by one: a damaged frame, not glitches
// on the channels it shifted.
TEST_F(JudgeGroundTruth, AStrayByteInsideAFrameIsNoGlitch)
{
    EXPECT_LE(s_table.StrayGlitches, s_table.CleanGlitches + 20);
    EXPECT_GE(s_table.StrayDamagedFrames, static_cast<std::uint64_t>(s_table.Strays) * 9 / 10);
}

} // namespace
