// The glitch judge against pilots' motion: one- and two-frame glitches found by size and motion,
// false glitches an hour of calm, sport and aggressive flying, and stray bytes inside frames (the
// test JudgeGroundTruth holds a shorter run to the goals). An argument scales every run.
#include "support/JudgeTruth.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1;
    std::fputs(JudgeTruth::TableText(JudgeTruth::Measure(scale > 0 ? scale : 1)).c_str(), stdout);
    return 0;
}
