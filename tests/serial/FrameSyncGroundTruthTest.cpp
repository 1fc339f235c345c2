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
    static const char* const Faults[] = {"Clean", "Dropout", "Garbage", "LostByte",
                                         "CorruptedByte"};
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
    // fault.
    EXPECT_EQ(f.LateMisreads, 0u);
    if (fault == LineFault::None) {
        EXPECT_EQ(f.Misreads, 0u);
    }
    // A spare byte that changes every frame may hide the sync byte of a frame now and then.
    const double recall = scenario.SpareByte == SyncScenario::Spare::Random ? 0.95 : 0.99;
    EXPECT_GE(row.WorstRecall, recall);
    EXPECT_GT(f.Counted, 100u);
    if (fault != LineFault::None) {
        EXPECT_GE(f.FaultFrames, 1) << "never back in step";
        EXPECT_LE(f.FaultFrames, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FrameSyncGroundTruth, testing::ValuesIn(DecodableCases()),
                         CaseName);

} // namespace
