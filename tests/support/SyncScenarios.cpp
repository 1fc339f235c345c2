/*
 * Builds synthetic interface byte streams for each sync scenario and line fault, runs a fresh
 * decoder over them through JudgeDecoding, and prints the outcome as text tables. SyncScenarios
 * lists the scenarios once. RunSyncScenario sweeps a scenario's channel counts, and RunOne makes
 * seeded streams with StreamMaker and sums their figures. SyncTableText runs every scenario
 * against every fault before formatting. A stream follows from its scenario, channel count, seed
 * and spare value alone, so two runs of one build give the same table.
 */
#include "SyncScenarios.h"

#include "SentStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace {

using Values = SyncScenario::Values;
using Spare = SyncScenario::Spare;

constexpr FrameFormat S255 = FrameFormat::Sync255;
constexpr FrameFormat S240 = FrameFormat::Sync240;

// Clean streams are read from every byte of their first frame; faulty ones have a fault every 8
// to 14 frames.
constexpr int CleanFrames = 40;
// Each clean stream is judged from every start byte of its first frame, so four seeds give 36
// Sync255 or 40 Sync240 runs per channel count.
constexpr int CleanSeeds = 4;
// Faults start at frame 3 to 8 and recur every 8 to 14 frames up to frame 150, so a 160-frame
// stream carries between 11 and 19 of them.
constexpr int FaultyFrames = 160;
constexpr int FaultySeeds = 6;

// A Sync255 frame is its sync byte and eight channel bytes; Sync240 adds the spare byte after the
// sync.
std::size_t FrameLength(FrameFormat format)
{
    return format == S255 ? 9 : 10;
}

// Makes the stream of one scenario, channel count, seed and spare; its generator and per-channel
// motion persist across Make calls.
class StreamMaker
{
public:
    // The seed mixes the seed number, the channel count and the spare: seed 1 with 8 channels and
    // spare 0 gives 7919 + 1048 + 17 = 8984.
    StreamMaker(const SyncScenario& scenario, int channels, unsigned seed, int spare)
        : m_s(scenario), m_channels(channels), m_spareValue(spare),
          m_random(seed * 7919u + static_cast<unsigned>(channels) * 131u +
                   static_cast<unsigned>(spare + 1) * 17u),
          m_maxValue(Facts(scenario.Format).Range)
    {
        // A Sync240 stream keeps one sync value from 240 to 254, unless the scenario changes it
        // per frame in Make.
        m_sync = scenario.Format == S255 ? 255 : Pick(240, 254);
        // Low, High and SyncLike fix one spare for the stream here. Random draws a new one per
        // frame in Make, and Each keeps the value RunSyncScenario passed in.
        switch (scenario.SpareByte) {
        case Spare::Low:
            m_spareValue = Pick(0, 239);
            break;
        case Spare::High:
            m_spareValue = Pick(240, 255);
            break;
        case Spare::SyncLike:
            m_spareValue = Pick(240, 254);
            break;
        case Spare::Random:
        case Spare::Each:
            break;
        }
        // Absent channels are sent as 255, or in AbsentBelow255 Sync240 scenarios as one value
        // from 240 to 254 for the whole stream.
        m_absent = scenario.Format == S240 && scenario.AbsentBelow255 ? Pick(240, 254) : 255;
        for (int k = 0; k < 8; ++k) {
            m_period[k] = Pick(60, 400);
            m_phase[k] = Pick(0, 399);
            // Parked: in Sync255 mostly high, where a value looks like a Sync240 sync byte.
            const bool high = scenario.Format == S255 ? Pick(0, 3) > 0 : Pick(0, 1) == 1;
            m_parked[k] = high ? Pick(m_maxValue - 14, m_maxValue) : Pick(0, 3);
        }
    }

    SentStream Make(LineFault fault, int frames, bool mode2)
    {
        SentStream stream(mode2);
        const std::size_t length = FrameLength(m_s.Format);
        int nextFault = Pick(3, 8);
        for (int f = 0; f < frames; ++f) {
            // One in FewerOneIn on average, never in the first three.
            const bool fewer = m_s.FewerOneIn > 0 && m_channels > 0 && f >= 3 &&
                               Pick(1, static_cast<int>(m_s.FewerOneIn)) == 1;
            // A frame with fewer channels keeps 0 to channels-1 of them. The rest carry the absent
            // marker, as do channels beyond the stream's count, and all eight bytes are always
            // sent.
            const int present = fewer ? Pick(0, m_channels - 1) : m_channels;
            std::array<std::uint8_t, 8> channels{};
            for (int k = 0; k < 8; ++k)
                channels[k] = k < present ? Value(k, f) : m_absent;
            const std::uint8_t sync = m_s.SyncChanges ? Pick(240, 254) : m_sync;
            // Sync255 frames get a spare too, but AddFrame writes it only for Sync240.
            const std::uint8_t spare = m_s.SpareByte == Spare::Random
                                           ? Pick(0, 255)
                                           : static_cast<std::uint8_t>(m_spareValue);
            stream.AddFrame(m_s.Format, sync, spare, channels, fewer);
            // A fault goes only on its scheduled frame, and only with at least ten frames to
            // follow; once a slot is skipped nothing reschedules, so the stream's tail stays
            // clean.
            if (fault == LineFault::None || f != nextFault || f + 10 > frames)
                continue;
            nextFault = f + Pick(8, 14);
            const std::size_t first = stream.Frames().back().Offset;
            switch (fault) {
            case LineFault::None:
                break;
            case LineFault::Dropout:
                // Keeping 1 to length-1 bytes always leaves the sync byte and always drops at
                // least one channel byte.
                stream.CutLastFrame(
                    static_cast<std::size_t>(Pick(1, static_cast<int>(length) - 1)));
                break;
            case LineFault::Garbage: {
                std::vector<std::uint8_t> garbage(static_cast<std::size_t>(Pick(1, 30)));
                for (std::uint8_t& b : garbage)
                    b = Pick(0, 255);
                // The insertion lands 1 to length bytes past the sync byte: inside the frame or
                // just after its last byte, never before its sync.
                stream.InsertGarbage(
                    first + static_cast<std::size_t>(Pick(1, static_cast<int>(length))), garbage);
                break;
            }
            case LineFault::LostByte:
                // Any byte of the frame may go, the sync byte included.
                stream.LoseByte(first +
                                static_cast<std::size_t>(Pick(0, static_cast<int>(length) - 1)));
                break;
            case LineFault::CorruptedByte: {
                const std::size_t at =
                    first + static_cast<std::size_t>(Pick(0, static_cast<int>(length) - 1));
                // XOR with a value from 1 to 255 always changes the byte.
                stream.CorruptByte(at,
                                   static_cast<std::uint8_t>(stream.Bytes()[at] ^ Pick(1, 255)));
                break;
            }
            case LineFault::Burst: {
                std::vector<std::uint8_t> garbage(static_cast<std::size_t>(Pick(1, 30)));
                for (std::uint8_t& b : garbage)
                    b = Pick(0, 255);
                // Inserted right after the frame, so Damage leaves the frame's own bytes intact. A
                // 9-byte Sync255 frame is still marked not whole, while a 10-byte Sync240 frame's
                // first ten bytes stop short of the garbage, and the fault owns no frame.
                stream.InsertGarbage(first + length, garbage);
                break;
            }
            }
        }
        return stream;
    }

private:
    // Every pick advances the shared generator, so adding or reordering a Pick changes every later
    // value and thus every stream.
    std::uint8_t Pick(int low, int high)
    {
        return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(low, high)(m_random));
    }

    std::uint8_t Value(int k, int frame)
    {
        switch (m_s.Motion) {
        case Values::Servo: {
            // A sine around mid-range with an amplitude of 0.37 of the range: for a range of 254
            // the value swings between 33 and 221.
            const double angle = 2 * std::numbers::pi * (frame + m_phase[k]) / m_period[k];
            return static_cast<std::uint8_t>(
                std::lround(m_maxValue * (0.5 + 0.37 * std::sin(angle))));
        }
        case Values::FullRange:
            return Pick(0, m_maxValue);
        case Values::Parked: {
            // Values over 100 are taken as parked high. Each frame moves the value by -1, 0 or +1,
            // clamped to its band: 240 in a band of 240..254 gives 240 or 241.
            const int band = m_parked[k] > 100 ? m_maxValue - 14 : 0;
            return static_cast<std::uint8_t>(
                std::clamp(m_parked[k] + Pick(0, 2) - 1, band, band == 0 ? 3 : m_maxValue));
        }
        }
        return 0;
    }

    const SyncScenario& m_s;
    int m_channels;
    int m_spareValue;
    std::mt19937 m_random;
    int m_maxValue;
    std::uint8_t m_sync = 255;
    std::uint8_t m_absent = 255;
    std::array<int, 8> m_period{};
    std::array<int, 8> m_phase{};
    std::array<int, 8> m_parked{};
};

// Sums JudgeDecoding's figures over the seeds of one channel count and spare.
SyncFigures RunOne(const SyncScenario& scenario, int channels, int spare, LineFault fault)
{
    SyncFigures figures;
    const std::size_t length = FrameLength(scenario.Format);
    // Every constant spare is a stream of its own already.
    const int seeds = scenario.SpareByte == Spare::Each ? 1
                      : fault == LineFault::None        ? CleanSeeds
                                                        : FaultySeeds;
    for (int seed = 1; seed <= seeds; ++seed) {
        StreamMaker maker(scenario, channels, static_cast<unsigned>(seed), spare);
        // Even seeds send Mode 2, so clean runs try it twice and faulty runs three times, while
        // Each's single seed never does.
        const bool mode2 = seed % 2 == 0;
        if (fault == LineFault::None) {
            const SentStream stream = maker.Make(fault, CleanFrames, mode2);
            // Starting at every byte of the first frame tries each phase at which the decoder can
            // join the line.
            for (std::size_t start = 0; start < length; ++start)
                figures.Add(JudgeDecoding(stream, start));
        } else {
            const SentStream stream = maker.Make(fault, FaultyFrames, mode2);
            // Seeds 1 to 6 start at bytes 1 to 6, inside the first frame just past its sync byte.
            figures.Add(JudgeDecoding(stream, static_cast<std::size_t>(seed) % length));
        }
    }
    return figures;
}

std::string FaultName(LineFault fault)
{
    switch (fault) {
    case LineFault::None:
        return "clean, every start";
    case LineFault::Dropout:
        return "dropout mid-frame";
    case LineFault::Garbage:
        return "garbage burst";
    case LineFault::LostByte:
        return "one byte lost";
    case LineFault::CorruptedByte:
        return "one byte corrupted";
    case LineFault::Burst:
        return "burst between frames";
    }
    return {};
}

// -1 from FramesToStep, kept by Worse, means the decoder never got back in step.
std::string Frames(int frames)
{
    return frames < 0 ? "never" : std::to_string(frames);
}

} // namespace

const std::vector<SyncScenario>& SyncScenarios()
{
    // Built once on first call, so every call returns the same vector and SyncTableText can index
    // it by position alongside its rows.
    static const std::vector<SyncScenario> scenarios = [] {
        std::vector<SyncScenario> s;
        // The returned reference points into s and is valid only until the next push_back; each
        // caller sets its fields before adding again.
        const auto add = [&s](std::string name, FrameFormat format) -> SyncScenario& {
            s.push_back({});
            s.back().Name = std::move(name);
            s.back().Format = format;
            return s.back();
        };
        add("Sync255, servo range", S255);
        add("Sync255, full range 0..254", S255).Motion = Values::FullRange;
        add("Sync255, parked at 240..254 or 0..3", S255).Motion = Values::Parked;
        {
            SyncScenario& none = add("Sync255, no channel", S255);
            none.FewestChannels = none.MostChannels = 0;
            // A non-empty Undecodable marks the row with (*) and adds its text as a note under the
            // table.
            none.Undecodable = "every byte is 255, and every phase reads the same frame: the rows "
                               "are right, but where a frame began cannot be known";
        }
        add("Sync240, spare low", S240).FewestChannels = 0;
        {
            SyncScenario& row = add("Sync240, spare low, sync changing", S240);
            row.FewestChannels = 0;
            row.SyncChanges = true;
        }
        add("Sync240, spare high 240..255", S240).SpareByte = Spare::High;
        {
            SyncScenario& row = add("Sync240, spare high, sync changing", S240);
            row.SpareByte = Spare::High;
            row.SyncChanges = true;
        }
        add("Sync240, spare random", S240).SpareByte = Spare::Random;
        {
            SyncScenario& row = add("Sync240, spare random, sync changing", S240);
            row.SpareByte = Spare::Random;
            row.SyncChanges = true;
        }
        {
            SyncScenario& row = add("Sync240, full range 0..239, spare high", S240);
            row.Motion = Values::FullRange;
            row.SpareByte = Spare::High;
            row.SyncChanges = true;
        }
        {
            SyncScenario& row = add("Sync240, parked at 0..3 or 225..239, spare random", S240);
            row.Motion = Values::Parked;
            row.SpareByte = Spare::Random;
        }
        // Each runs all 256 constant spares, one seed apiece.
        add("Sync240, every constant spare 0..255", S240).SpareByte = Spare::Each;
        {
            SyncScenario& row = add("Sync240, absent 240..254, spare high", S240);
            row.AbsentBelow255 = true;
            row.SpareByte = Spare::High;
        }
        {
            SyncScenario& row = add("Sync240, no channel, spare 240..254", S240);
            row.FewestChannels = row.MostChannels = 0;
            row.SpareByte = Spare::SyncLike;
            row.Undecodable = "every byte is 240 or more: the spare byte is as good a sync byte as "
                              "the sync byte, both read 0 channels (so are absent markers below "
                              "255 with any spare of 240 or more)";
        }
        // One frame in ten with fewer channels: a channel that drops out for a frame.
        add("Sync255, servo, 1 in 10 fewer", S255).FewerOneIn = 10;
        {
            SyncScenario& row = add("Sync255, parked high, 1 in 10 fewer", S255);
            row.Motion = Values::Parked;
            row.FewerOneIn = 10;
        }
        add("Sync240, spare low, 1 in 10 fewer", S240).FewerOneIn = 10;
        {
            SyncScenario& row = add("Sync240, spare high, 1 in 10 fewer", S240);
            row.SpareByte = Spare::High;
            row.FewerOneIn = 10;
        }
        {
            SyncScenario& row = add("Sync240, spare random, 1 in 10 fewer", S240);
            row.SpareByte = Spare::Random;
            row.SyncChanges = true;
            row.FewerOneIn = 10;
        }
        {
            SyncScenario& row = add("Sync240, absent 240..254, spare high, 1 in 10 fewer", S240);
            row.AbsentBelow255 = true;
            row.SpareByte = Spare::High;
            row.FewerOneIn = 10;
        }
        {
            SyncScenario& row = add("Sync240, absent 240..254, spare random", S240);
            row.AbsentBelow255 = true;
            row.SpareByte = Spare::Random;
            row.MostChannels = 7;
            row.Undecodable =
                "as with a low spare until a spare of 240 or more comes, which the reading with "
                "one channel more takes for a channel 1 absent: from then on the true one wins";
        }
        {
            SyncScenario& row = add("Sync240, absent 240..254, spare low", S240);
            row.AbsentBelow255 = true;
            row.FewestChannels = 0;
            row.MostChannels = 7;
            row.Undecodable =
                "the same bytes are a stream with one channel more: its sync byte the last absent "
                "marker, its spare the sync byte, its channel 1 the spare; more channels win";
        }
        return s;
    }();
    return scenarios;
}

const std::vector<LineFault>& LineFaults()
{
    // None comes first; the table picks out the clean column by testing for None, not by position.
    static const std::vector<LineFault> faults = {LineFault::None,          LineFault::Dropout,
                                                  LineFault::Garbage,       LineFault::LostByte,
                                                  LineFault::CorruptedByte, LineFault::Burst};
    return faults;
}

SyncRow RunSyncScenario(const SyncScenario& scenario, LineFault fault)
{
    SyncRow row;
    // Runs every channel count from FewestChannels to MostChannels inclusive; an empty span
    // returns the row untouched.
    for (int channels = scenario.FewestChannels; channels <= scenario.MostChannels; ++channels) {
        SyncFigures figures;
        if (scenario.SpareByte == Spare::Each) {
            // The 256 spares are summed into this count's figures.
            for (int spare = 0; spare <= 255; ++spare)
                figures.Add(RunOne(scenario, channels, spare, fault));
        } else {
            figures.Add(RunOne(scenario, channels, 0, fault));
        }
        // A negative WorstChannels means no count has been recorded yet. After that, only a
        // strictly lower recall replaces it, so ties keep the smaller count.
        if (row.WorstChannels < 0 || figures.Recall() < row.WorstRecall) {
            row.WorstRecall = figures.Recall();
            row.WorstChannels = channels;
        }
        // Counts add up across channel counts, while Add keeps the worst frames to get in step.
        row.Figures.Add(figures);
    }
    return row;
}

std::string SyncTableText()
{
    constexpr int NameWidth = 56;
    const std::vector<LineFault>& faults = LineFaults();
    std::vector<std::vector<SyncRow>> rows;
    for (const SyncScenario& scenario : SyncScenarios()) {
        rows.emplace_back();
        for (const LineFault fault : faults)
            rows.back().push_back(RunSyncScenario(scenario, fault));
    }
    const auto nameOf = [](const SyncScenario& scenario) {
        return scenario.Undecodable.empty() ? scenario.Name : scenario.Name + " (*)";
    };

    std::string text;
    char line[512];
    // Each fault column is 27 characters, " | " plus 24, matching " | " plus 7, 10 and 5 with two
    // spaces on the row below, so headers and figures line up.
    std::snprintf(line, sizeof line, "%-*s", NameWidth, "");
    text += line;
    for (const LineFault fault : faults) {
        std::snprintf(line, sizeof line, " | %-24s", FaultName(fault).c_str());
        text += line;
    }
    text += "\n";
    std::snprintf(line, sizeof line, "%-*s", NameWidth, "scenario");
    text += line;
    for (const LineFault fault : faults) {
        // The clean column reports all misreads and frames from the start; fault columns report
        // late/all misreads and frames back after a fault.
        std::snprintf(line, sizeof line, " | %-7s %-10s %-5s", "recall",
                      fault == LineFault::None ? "misreads" : "late/all",
                      fault == LineFault::None ? "start" : "back");
        text += line;
    }
    text += "\n";
    std::string notes;
    for (std::size_t s = 0; s < rows.size(); ++s) {
        const SyncScenario& scenario = SyncScenarios()[s];
        std::snprintf(line, sizeof line, "%-*s", NameWidth, nameOf(scenario).c_str());
        text += line;
        for (std::size_t k = 0; k < faults.size(); ++k) {
            const SyncRow& row = rows[s][k];
            const SyncFigures& f = row.Figures;
            const bool clean = faults[k] == LineFault::None;
            const std::string misreads =
                clean ? std::to_string(f.Misreads)
                      : std::to_string(f.LateMisreads) + "/" + std::to_string(f.Misreads);
            // Recall is the worst channel count's, while misreads and frames come from the figures
            // summed over all counts.
            std::snprintf(line, sizeof line, " | %-7.3f %-10s %-5s", row.WorstRecall,
                          misreads.c_str(), Frames(clean ? f.StartFrames : f.FaultFrames).c_str());
            text += line;
        }
        text += "\n";
        if (!scenario.Undecodable.empty())
            notes += "(*) " + scenario.Name + ": " + scenario.Undecodable + ".\n";
    }

    // What faults cost, and the frames with fewer channels.
    text += "\n";
    std::snprintf(line, sizeof line, "%-*s", NameWidth, "frames lost per fault: median/most");
    text += line;
    for (const LineFault fault : faults) {
        if (fault != LineFault::None) {
            std::snprintf(line, sizeof line, " | %-20s", FaultName(fault).c_str());
            text += line;
        }
    }
    text += " | fewer channels shown\n";
    for (std::size_t s = 0; s < rows.size(); ++s) {
        std::snprintf(line, sizeof line, "%-*s", NameWidth, nameOf(SyncScenarios()[s]).c_str());
        text += line;
        // Summed over every fault, the clean run included, for the fewer-channels column.
        SyncFigures all;
        for (std::size_t k = 0; k < faults.size(); ++k) {
            const SyncFigures& f = rows[s][k].Figures;
            all.Add(f);
            if (faults[k] == LineFault::None)
                continue;
            const std::string lost =
                std::to_string(f.MedianLost()) + "/" + std::to_string(f.MostLost());
            std::snprintf(line, sizeof line, " | %-20s", lost.c_str());
            text += line;
        }
        // A dash when no counted frame had fewer channels.
        const std::string fewer = all.UnusualCounted == 0 ? std::string("-")
                                                          : std::to_string(all.UnusualRead) + "/" +
                                                                std::to_string(all.UnusualCounted);
        std::snprintf(line, sizeof line, " | %s\n", fewer.c_str());
        text += line;
    }

    text +=
        "\nrecall: frames read exactly, of those that count (not the first two after the start "
        "or\nafter a fault's own), for the worst channel count. misreads: rows that are no sent "
        "frame;\nlate ones come later than two frames after a fault. start/back: most frames "
        "until every\nframe is read, from the start or after a fault. frames lost per fault: "
        "frames whose own\nbytes a fault left as sent but that were not read, from the one "
        "before it to the next\nfault. fewer channels shown: frames sent with fewer channels "
        "than the stream's usual\ncount that were read exactly, of those that count.\n";
    text += notes;
    return text;
}
