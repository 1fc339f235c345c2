// The frame synchronizer against the frames that streams were made from: each scenario of the
// table, clean and read from every byte of a frame, and under each fault on the line, compared by
// position. build/bench/sync_table prints the same figures.
#include "support/SyncScenarios.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct Case
{
    const SyncScenario* Scenario;
    LineFault Fault;
};

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char c : info.param.Scenario->Name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    static const char* const Faults[] = {"Clean",    "Dropout",       "Garbage",
                                         "LostByte", "CorruptedByte", "Burst"};
    return name + "_" + Faults[static_cast<int>(info.param.Fault)];
}

std::vector<Case> DecodableCases()
{
    std::vector<Case> cases;
    for (const SyncScenario& scenario : SyncScenarios()) {
        if (!scenario.Undecodable.empty())
            continue;
        for (const LineFault fault : LineFaults())
            cases.push_back({&scenario, fault});
    }
    return cases;
}

class FrameSyncGroundTruth : public testing::TestWithParam<Case>
{
};

TEST_P(FrameSyncGroundTruth, MeetsTheBar)
{
    const SyncScenario& scenario = *GetParam().Scenario;
    const LineFault fault = GetParam().Fault;
    const SyncRow row = RunSyncScenario(scenario, fault);
    const SyncFigures& f = row.Figures;
    SCOPED_TRACE(testing::Message() << "read " << f.Read << " of " << f.Counted << ", misreads "
                                    << f.Misreads << " (late " << f.LateMisreads << "), worst with "
                                    << row.WorstChannels << " channels");

    // No row that was never sent: none on a clean stream, none later than two frames after a
    // fault. Where one frame in ten has fewer channels, a fault now and then leaves a place one
    // byte off taken for a few frames; see the note on those rows.
    const bool fewer = scenario.FewerOneIn > 0;
    if (fault == LineFault::None) {
        EXPECT_EQ(f.Misreads, 0u);
    } else if (!fewer) {
        EXPECT_EQ(f.LateMisreads, 0u);
    } else {
        EXPECT_LE(f.LateMisreads, f.Counted / 100);
    }
    // A spare byte that changes every frame may hide the sync byte of a frame now and then; a
    // frame with fewer channels right before a fault cannot be told from a slip.
    const double recall = fault == LineFault::None                            ? 0.99
                          : fewer                                             ? 0.95
                          : scenario.SpareByte == SyncScenario::Spare::Random ? 0.95
                                                                              : 0.99;
    EXPECT_GE(row.WorstRecall, recall);
    EXPECT_GT(f.Counted, 100u);
    if (fault == LineFault::None && fewer) {
        EXPECT_EQ(f.UnusualRead, f.UnusualCounted) << "a frame with fewer channels not shown";
    }
    if (fault != LineFault::None && !fewer) {
        EXPECT_GE(f.FaultFrames, 1) << "never back in step";
        EXPECT_LE(f.FaultFrames, 3);
        // A burst between frames costs at most the frame before it, whose sync byte after its
        // channel 8 it takes.
        if (fault == LineFault::Burst) {
            EXPECT_LE(f.MostLost(), scenario.Format == FrameFormat::Sync255 ? 1 : 2);
            EXPECT_EQ(f.MedianLost(), scenario.Format == FrameFormat::Sync255 ? 1 : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FrameSyncGroundTruth, testing::ValuesIn(DecodableCases()),
                         CaseName);

} // namespace
