// A screen reader is told of a live value's change at most once a period per control, and of its
// last value once it settles: told of every frame's change while the sticks move, it would drown.
#include "ui/AnnouncePacer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const int A = 0;
const int B = 0;

TEST(AnnouncePacer, TellsAtOnceThenOnceAPeriodWithTheLastValue)
{
    struct Step
    {
        const char* What;
        const void* Control; // a change, or none for a look at what is due
        std::int64_t Ms;
        bool ToldNow;
        std::vector<const void*> Due;
    };
    const Step steps[] = {
        {"the first change: at once", &A, 0, true, {}},
        {"another control: at once", &B, 10, true, {}},
        {"within the period: waits", &A, 100, false, {}},
        {"and again: still one waiting", &A, 200, false, {}},
        {"not due yet", nullptr, 499, false, {}},
        {"due at the period's end", nullptr, 500, false, {&A}},
        {"told at 500: the next change waits", &A, 600, false, {}},
        {"a long quiet: at once, and none waits", &B, 2000, true, {}},
        {"what waited is due", nullptr, 2000, false, {&A}},
    };
    AnnouncePacer pacer(500);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        if (step.Control) {
            EXPECT_EQ(pacer.Changed(step.Control, step.Ms), step.ToldNow);
        } else {
            EXPECT_EQ(pacer.Due(step.Ms), step.Due);
        }
    }
    EXPECT_FALSE(pacer.NextDue().has_value());
}

// Thirty-two value boxes changing with every frame for three seconds, the waiting ones told when
// due: each is told at most twice a second, and its last change is told.
TEST(AnnouncePacer, ThirtyTwoBoxesChangingEveryFrame)
{
    int boxes[32] = {};
    std::map<const void*, int> told;
    std::map<const void*, std::int64_t> lastTold;
    AnnouncePacer pacer(500);
    std::int64_t ms = 0;
    const auto tell = [&](const void* box) {
        ++told[box];
        lastTold[box] = ms;
    };
    for (; ms <= 3000; ms += 1) {
        if (ms % 22 == 0) {
            for (const int& box : boxes) {
                if (pacer.Changed(&box, ms))
                    tell(&box);
            }
        }
        if (pacer.NextDue() && *pacer.NextDue() <= ms)
            for (const void* box : pacer.Due(ms))
                tell(box);
    }
    for (; pacer.NextDue(); ms = *pacer.NextDue())
        for (const void* box : pacer.Due(ms))
            tell(box);
    for (const int& box : boxes) {
        EXPECT_LE(told[&box], 7);
        EXPECT_GE(lastTold[&box], 2992);
    }
}

} // namespace
