/*
 * Builds the link-check scenarios: each Faults description becomes timed reads of 22.5 ms frames,
 * a 255 sync byte followed by eight channel bytes, and the scenario records what a test of that
 * stream must report. MakeScenarios runs once behind CheckScenarios. RunCheckScenario feeds a
 * scenario's reads through a LinkCheckDecoder between Start and Finish, CaptureText writes the
 * same reads as capture-file text, and CheckTableText runs every scenario and prints the verdict
 * and problems each gave.
 */
#include "CheckScenarios.h"

#include "link/LinkCheckDecoder.h"
#include "link/NumberText.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

using Movement = ChannelCheck::Movement;
// A frame is made only while its end lies before the scenario's end, so a 60 s scenario holds 2666
// frames when no pause is added.
constexpr double PeriodMs = 22.5;
// The rest begins at Seconds minus this, 49.5 s into a 60 s scenario, so frames 2500 (56.25 s) and
// 2600 fall inside it.
constexpr double RestSeconds = 10.5; // a little over the test's rest span: frames are dated late

// How a channel moves before the rest at the end.
enum class Motion
{
    Slow,          // a stick swung over most of its travel every 5 to 10 s
    Still,         // never moved: a stick left alone, wandering a value
    Short,         // swung over a quarter of the others' travel
    Switch,        // flicked end to end every 1.5 s, staying there
    ThreePosition, // low, middle, high, one step every 1.1 s
    Triangle,      // 0 to 254 and back in 0.5 s, the fastest sweep that is no glitch
    FastSine,      // the same as a sine in 0.25 s
};

// Each fault list is searched by frame number with At, and only the first entry for a frame
// counts.
struct Faults
{
    // Channel places from this count up are sent as 255 in every frame.
    int Channels = 8;
    std::array<Motion, 8> Motions{Motion::Slow, Motion::Slow, Motion::Slow, Motion::Slow,
                                  Motion::Slow, Motion::Slow, Motion::Slow, Motion::Slow};
    bool Rest = true;                           // the sticks let go for the last 10.5 s
    std::vector<std::pair<int, int>> Spikes;    // frame, channel (1..8)
    std::vector<std::pair<int, int>> Fewer;     // frame, channels present in it
    std::vector<std::pair<int, double>> Pauses; // after frame, ms without bytes
    std::vector<std::pair<int, int>> Garbage;   // before frame, bytes that no frame holds
    bool FramesAtAll = true;
};

// Yields -1, 0 or +1, varying with frame and channel, so a still stick is never perfectly steady:
// frame 1, channel 0 gives 5 % 3 - 1 = 1.
int Jitter(int frame, int channel)
{
    return (frame * 5 + channel) % 3 - 1;
}

int Moving(Motion motion, int k, double seconds, int frame)
{
    const double cycle = 5 + 0.7 * k;
    const double angle = 2 * std::numbers::pi * seconds / cycle + k;
    switch (motion) {
    case Motion::Slow:
        return static_cast<int>(std::lround(127 + 100 * std::sin(angle)));
    case Motion::Still:
        return 127 + Jitter(frame, k);
    case Motion::Short:
        return static_cast<int>(std::lround(127 + 25 * std::sin(angle)));
    case Motion::Switch:
        return static_cast<long>(seconds / 1.5) % 2 == 0 ? 0 : 254;
    case Motion::ThreePosition:
        // Steps through 0, 127 and 254, then back to 0: at 2.3 s, 2.3 / 1.1 truncates to 2, giving
        // 254.
        return static_cast<int>(static_cast<long>(seconds / 1.1) % 3) * 127;
    case Motion::Triangle: {
        // Each channel's triangle is shifted by 0.037 s so the channels do not peak in step; phase
        // runs 0..1 over 0.5 s, peaking at 254 at its middle.
        const double phase = std::fmod(seconds + 0.037 * k, 0.5) / 0.5;
        return static_cast<int>(std::lround(254 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase)));
    }
    case Motion::FastSine: {
        const double phase = 2 * std::numbers::pi * (seconds + 0.029 * k) / 0.25;
        return static_cast<int>(std::lround(127 - 127 * std::cos(phase)));
    }
    }
    // Reached only for a Motion value outside the listed ones.
    return 127;
}

// Switches keep where they were when the sticks are let go; sticks go to the middle.
int Value(const Faults& faults, int k, double seconds, int frame, double restFrom)
{
    const Motion motion = faults.Motions[static_cast<std::size_t>(k)];
    if (!faults.Rest || seconds < restFrom)
        return Moving(motion, k, seconds, frame);
    // Switch motions are evaluated at the rest's start, so they hold the position they had then
    // instead of centring.
    if (motion == Motion::Switch || motion == Motion::ThreePosition)
        return Moving(motion, k, restFrom, frame);
    return 127 + Jitter(frame, k);
}

// Leaves found untouched when no entry matches, which is how callers keep their defaults for
// present, spiked and pause.
template <typename T> bool At(const std::vector<std::pair<int, T>>& list, int frame, T& found)
{
    for (const auto& [where, what] : list) {
        if (where == frame) {
            found = what;
            return true;
        }
    }
    return false;
}

// Each frame is dated in microseconds from the start; a pause is added after its frame, so it
// delays every later frame.
std::vector<CheckScenario::Read> Make(const Faults& faults, double seconds)
{
    std::vector<CheckScenario::Read> reads;
    const double restFrom = seconds - RestSeconds;
    double ms = 0;
    // With FramesAtAll false there are no reads at all, not even the closing sync byte.
    for (int frame = 0; faults.FramesAtAll && ms + PeriodMs < seconds * 1000; ++frame) {
        CheckScenario::Read read{static_cast<std::int64_t>(std::llround(ms * 1000)), {}};
        int garbage = 0;
        // Stray bytes of value 7 go ahead of the sync byte, in the same read as the frame.
        if (At(faults.Garbage, frame, garbage))
            read.Bytes.assign(static_cast<std::size_t>(garbage), 7);
        int present = faults.Channels;
        At(faults.Fewer, frame, present);
        int spiked = 0;
        At(faults.Spikes, frame, spiked);
        read.Bytes.push_back(255);
        for (int k = 0; k < 8; ++k) {
            int value = Value(faults, k, ms / 1000, frame, restFrom);
            // A spike moves the value 100 toward the middle, so it stays inside 0..254: 40 becomes
            // 140 and 200 becomes 100.
            if (k + 1 == spiked)
                value = value < 127 ? value + 100 : value - 100;
            read.Bytes.push_back(k < present ? static_cast<std::uint8_t>(value) : 255);
        }
        reads.push_back(std::move(read));
        double pause = 0;
        At(faults.Pauses, frame, pause);
        ms += PeriodMs + pause;
    }
    // The sync byte that completes the last frame.
    if (faults.FramesAtAll)
        reads.push_back({static_cast<std::int64_t>(std::llround(ms * 1000)), {255}});
    return reads;
}

// Channels below the count are expected to be seen moving and the rest not sent; scenarios then
// override the channels they spoil.
std::array<Movement, 8> AllMoved(int channels)
{
    std::array<Movement, 8> movement{};
    for (int k = 0; k < 8; ++k)
        movement[static_cast<std::size_t>(k)] = k < channels ? Movement::Moved : Movement::NotSent;
    return movement;
}

std::vector<CheckScenario> MakeScenarios()
{
    std::vector<CheckScenario> scenarios;
    // Make runs after emplace_back so it sees the scenario's default 60 s. The returned pointer
    // lasts only until the next add, since emplace_back may move the elements, so each scenario's
    // expectations are set right after its add.
    const auto add = [&scenarios](std::string name, std::string sent, const Faults& faults) {
        CheckScenario& scenario = scenarios.emplace_back();
        scenario.Name = std::move(name);
        scenario.Sent = std::move(sent);
        scenario.Reads = Make(faults, scenario.Seconds);
        scenario.Movement = AllMoved(faults.Channels);
        return &scenario;
    };

    Faults clean;
    // Channels 5 and 6 are switches, so the clean stream also has switches holding their place
    // through the rest.
    clean.Motions[4] = Motion::Switch;
    clean.Motions[5] = Motion::ThreePosition;
    add("clean",
        "8 channels: sticks swung, a switch flicked, a three-position switch; let go for "
        "the last 10 s",
        clean);

    Faults sweeps;
    sweeps.Motions = {Motion::Triangle, Motion::FastSine, Motion::Triangle, Motion::FastSine,
                      Motion::Triangle, Motion::FastSine, Motion::Triangle, Motion::FastSine};
    sweeps.Rest = false;
    add("fast sweeps",
        "8 channels sweeping 0..254 and back all along: triangles in 0.5 s, sines "
        "in 0.25 s",
        sweeps);

    Faults glitches;
    glitches.Spikes = {{300, 2}, {900, 2}, {1500, 7}, {2500, 2}};
    CheckScenario* s = add("glitches",
                           "as clean, 100 away for one frame: channel 2 in frames 300, "
                           "900 and 2500 (at rest), channel 7 in frame 1500",
                           glitches);
    // Channel 2 is spiked in three frames and channel 7 in one; the frame-2500 spike falls in the
    // rest and must still count.
    s->Glitches = {0, 3, 0, 0, 0, 0, 1, 0};
    s->Problems = {"Glitches"};

    Faults oneChannel;
    oneChannel.Spikes = {{100, 3}, {700, 3}};
    s = add("glitches on one channel", "as clean, channel 3 100 away in frames 100 and 700",
            oneChannel);
    s->Glitches = {0, 0, 2, 0, 0, 0, 0, 0};
    s->Problems = {"Glitches"};

    Faults absent;
    absent.Channels = 6;
    // With 6 channels, 5 present drops channel 6 and 4 present drops channels 5 and 6, hence five
    // absent frames on channel 6 and one on channel 5.
    absent.Fewer = {{200, 5}, {800, 5}, {801, 5}, {1700, 5}, {2600, 4}};
    s = add("absent frames",
            "6 channels; channel 6 missing in frames 200, 800 and 801, 1700; "
            "channels 5 and 6 in frame 2600 (at rest)",
            absent);
    s->AbsentFrames = {0, 0, 0, 0, 1, 5, 0, 0};
    s->Problems = {"Channels absent for a frame"};

    Faults dropouts;
    // Each pause counts as one dropout whatever its length.
    dropouts.Pauses = {{400, 400}, {1600, 1000}};
    s = add("dropouts", "as clean, silent for 400 ms after frame 400 and 1000 ms after frame 1600",
            dropouts);
    s->Dropouts = 2;
    s->Problems = {"Dropouts"};

    Faults dead;
    // Still wanders only ±1 around 127.
    dead.Motions[3] = Motion::Still;
    s = add("dead channel", "as clean, channel 4 never moved", dead);
    s->Movement[3] = Movement::NeverMoved;
    s->Problems = {"Never moved"};

    Faults shortTravel;
    shortTravel.Motions[2] = Motion::Short;
    s = add("short travel", "as clean, channel 3 swung over 50 where the others swing over 200",
            shortTravel);
    s->Movement[2] = Movement::Short;
    s->Problems = {"Short travel"};

    Faults stray;
    stray.Garbage = {{500, 5}, {1200, 3}, {2000, 7}};
    s = add("stray bytes", "as clean, bytes no frame holds before frames 500, 1200 and 2000",
            stray);
    s->Stray = true;
    s->Problems = {"Stray bytes"};

    Faults six;
    six.Channels = 6;
    // No problems are expected; AllMoved(6) marks channels 7 and 8 as not sent.
    add("six channels", "a 6-channel transmitter, otherwise as clean", six);

    Faults all;
    all.Motions[3] = Motion::Still;
    all.Motions[2] = Motion::Short;
    all.Spikes = {{600, 2}, {1300, 5}};
    // Keeping 7 channels present leaves channel 8 out of frames 1000 and 1900.
    all.Fewer = {{1000, 7}, {1900, 7}};
    all.Pauses = {{1500, 500}};
    all.Garbage = {{2200, 4}};
    s = add("everything",
            "channel 4 never moved, channel 3 short, spikes on channels 2 and 5, "
            "channel 8 missing twice, 500 ms silent, a burst of stray bytes",
            all);
    s->Glitches = {0, 1, 0, 0, 1, 0, 0, 0};
    s->AbsentFrames = {0, 0, 0, 0, 0, 0, 0, 2};
    s->Dropouts = 1;
    s->Stray = true;
    s->Movement[3] = Movement::NeverMoved;
    s->Movement[2] = Movement::Short;
    // Listed worst first, as the test must order them, which is not the order the faults are set
    // in above.
    s->Problems = {"Stray bytes", "Dropouts",    "Glitches", "Channels absent for a frame",
                   "Never moved", "Short travel"};

    Faults still;
    still.Motions = {Motion::Still, Motion::Still, Motion::Still, Motion::Still,
                     Motion::Still, Motion::Still, Motion::Still, Motion::Still};
    s = add("nothing moved", "8 channels, no stick or switch moved", still);
    s->Movement.fill(Movement::NeverMoved);
    s->Problems = {"No channel moved"};

    Faults silent;
    // No reads: every channel is expected as not sent, and no problems are listed.
    silent.FramesAtAll = false;
    s = add("no frames", "nothing at all", silent);
    s->NoFrames = true;
    s->Movement.fill(Movement::NotSent);
    return scenarios;
}

} // namespace

const std::vector<CheckScenario>& CheckScenarios()
{
    // A function-local static: built on first call and kept thereafter.
    static const std::vector<CheckScenario> scenarios = MakeScenarios();
    return scenarios;
}

LinkCheckResult RunCheckScenario(const CheckScenario& scenario, LinkStats::TimePoint start)
{
    LinkCheckDecoder decoder;
    const auto length = std::chrono::duration_cast<LinkCheck::Duration>(
        std::chrono::duration<double>(scenario.Seconds));
    decoder.Start(start, length);
    for (const CheckScenario::Read& read : scenario.Reads)
        decoder.Take(start + std::chrono::microseconds(read.Micros), read.Bytes.data(),
                     read.Bytes.size(), false);
    // Finish is called at the span's end even though the last read comes earlier.
    return decoder.Finish(start + length);
}

std::string ProblemHead(const std::string& problem)
{
    // With neither ':' nor '.', find_first_of gives npos and the whole problem is returned.
    return problem.substr(0, problem.find_first_of(":."));
}

std::string CaptureText(const CheckScenario& scenario)
{
    // A header line, then one line per read: its microseconds, a space, and its bytes as
    // lower-case hex pairs with no separators; a lone 255 read at 22500 µs becomes "22500 ff".
    std::string text = "verbanel-capture 1\n";
    for (const CheckScenario::Read& read : scenario.Reads) {
        text += std::to_string(read.Micros) + ' ';
        for (const std::uint8_t byte : read.Bytes) {
            char hex[3];
            // Three chars hold the two digits and the terminating nul.
            std::snprintf(hex, sizeof hex, "%02x", byte);
            text += hex;
        }
        text += '\n';
    }
    return text;
}

std::string CheckTableText()
{
    std::string text;
    for (const CheckScenario& scenario : CheckScenarios()) {
        // Each scenario runs from a default-constructed time point; reads are dated by their
        // offsets from it.
        const LinkCheckResult result = RunCheckScenario(scenario, {});
        text += scenario.Name + ": " + scenario.Sent + "\n  -> ";
        // A stream with no frame gets NoFramesText instead of a verdict and problem lines.
        if (result.Link.Frames == 0) {
            text += NoFramesText(result) + "\n";
            continue;
        }
        text += LinkCheckVerdict(result) + "\n";
        for (const std::string& problem : result.Problems)
            text += "     " + problem + "\n";
    }
    return text;
}
