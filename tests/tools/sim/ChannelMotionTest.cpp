/*
 * Checks ChannelMotion through a parameterised table, where each row samples ValueAt at a time in
 * seconds and must match within 1e-9. The rows expect a sweep that moves linearly from its first
 * to its second bound over half the period and back. They also expect a sine that starts at the
 * first bound and peaks at half the period, repetition every period, and Shifted moving the phase.
 */
#include "ChannelMotion.h"

#include <gtest/gtest.h>

namespace {

struct MotionCase
{
    const char* Name;
    ChannelMotion Motion;
    double Seconds;
    double Expected;
};

// Lets gtest print a failing row by its Name rather than by the struct's bytes.
void PrintTo(const MotionCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ChannelMotionTable : public testing::TestWithParam<MotionCase>
{
};

TEST_P(ChannelMotionTable, FollowsItsShape)
{
    const MotionCase& c = GetParam();
    EXPECT_NEAR(c.Motion.ValueAt(c.Seconds), c.Expected, 1e-9);
}

// The last argument names each generated test after its row, so every Name must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SimMotions, ChannelMotionTable,
    testing::Values(MotionCase{"FixedStays", ChannelMotion::Fixed(77), 123.4, 77},
                    MotionCase{"SweepStartsLow", ChannelMotion::Sweep(10, 210, 2), 0, 10},
                    MotionCase{"SweepQuarter", ChannelMotion::Sweep(10, 210, 2), 0.5, 110},
                    MotionCase{"SweepTopAtHalfCycle", ChannelMotion::Sweep(10, 210, 2), 1, 210},
                    MotionCase{"SweepComesBack", ChannelMotion::Sweep(10, 210, 2), 1.5, 110},
                    MotionCase{"SweepRepeats", ChannelMotion::Sweep(10, 210, 2), 6.5, 110},
                    MotionCase{"SweepDownward", ChannelMotion::Sweep(200, 0, 2), 0.5, 100},
                    MotionCase{"SineStartsLow", ChannelMotion::Sine(10, 210, 4), 0, 10},
                    MotionCase{"SineMiddleAtQuarter", ChannelMotion::Sine(10, 210, 4), 1, 110},
                    MotionCase{"SineTopAtHalfCycle", ChannelMotion::Sine(10, 210, 4), 2, 210},
                    MotionCase{"SineRepeats", ChannelMotion::Sine(10, 210, 4), 8, 10},
                    MotionCase{"ShiftedByHalf", ChannelMotion::Sweep(0, 100, 1).Shifted(0.5), 0,
                               100}),
    [](const testing::TestParamInfo<MotionCase>& row) { return std::string(row.param.Name); });

} // namespace
