/*
 * Checks ParseSimOptions against a table of command lines. Each row is an OptionRow built by
 * Accepted or Refused, and carries its own arguments and its own Expect check. One parameterised
 * test parses each row's arguments and hands the result to that row's Expect, so adding a case
 * means adding a row, not a test. Refused rows hold, besides their arguments, a word such as an
 * option name or "empty".
 */
#include "SimOptions.h"

#include "support/OptionTable.h"

#include <gtest/gtest.h>

namespace {

using OptionCase = OptionRow<ParsedSimOptions>;
// Shorthands for OptionCase's two row builders, so each table entry below reads as Accepted(...)
// or Refused(...).
constexpr auto Accepted = &OptionCase::Accepted;
constexpr auto Refused = &OptionCase::Refused;

class SimOptionsTable : public testing::TestWithParam<OptionCase>
{
};

// The body is the same for every row; what is checked lives entirely in the row, via its Expect.
TEST_P(SimOptionsTable, AcceptsTheDocumentedFormsOnly)
{
    const OptionCase& row = GetParam();
    const ParsedSimOptions parsed = ParseSimOptions(row.Args);
    row.Expect(parsed);
}

// The final lambda names each instance after its row's Name, so Names must be unique and made only
// of letters, digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimOptionsTable,
    testing::Values(
        Accepted("Defaults", {},
                 [](const ParsedSimOptions& p) {
                     // The "Defaults" row parses an empty argument list, so every value checked
                     // here is what ParseSimOptions leaves when nothing is given.
                     const SimOptions& o = p.Options;
                     EXPECT_FALSE(p.Help);
                     EXPECT_EQ(o.Format, FrameFormat::Sync255);
                     EXPECT_EQ(o.Channels, 8);
                     EXPECT_EQ(o.PeriodMs, 22.5);
                     EXPECT_EQ(o.Baud, 19200);
                     EXPECT_EQ(o.Noise, 0);
                     // Seed, Dropouts, Frames, DurationSeconds and Flood all test false when not
                     // given, which the later rows rely on when they check that giving an option
                     // sets it.
                     EXPECT_FALSE(o.Seed || o.Dropouts || o.Frames || o.DurationSeconds || o.Flood);
                     EXPECT_EQ(o.GarbageChance, 0);
                     EXPECT_EQ(o.SyncInChannelChance, 0);
                     EXPECT_EQ(o.Device, "");
                     // No channel has a motion of its own unless --channel names it.
                     for (const auto& motion : o.Motions)
                         EXPECT_FALSE(motion);
                 }),
        Accepted("Format240", {"--format", "240"},
                 [](const ParsedSimOptions& p) {
                     // The number after --format selects the frame format: "240" gives Sync240,
                     // while "254" is refused further down.
                     EXPECT_EQ(p.Options.Format, FrameFormat::Sync240);
                 }),
        Accepted("ValueAfterEquals", {"--format=240", "--channels=3"},
                 [](const ParsedSimOptions& p) {
                     // The "--option=value" form parses the same as the option and value given as
                     // two words.
                     EXPECT_EQ(p.Options.Format, FrameFormat::Sync240);
                     EXPECT_EQ(p.Options.Channels, 3);
                 }),
        Accepted("NoChannels", {"--channels", "0"},
                 [](const ParsedSimOptions& p) { EXPECT_EQ(p.Options.Channels, 0); }),
        Accepted("FractionalPeriodAndBaud", {"--period", "2.5", "--baud", "115200"},
                 [](const ParsedSimOptions& p) {
                     // The period takes fractions of a millisecond, while "0" and "inf" are
                     // refused.
                     EXPECT_EQ(p.Options.PeriodMs, 2.5);
                     EXPECT_EQ(p.Options.Baud, 115200);
                 }),
        Accepted("Motions",
                 {"--channel", "3=fixed:100", "--channel=8=sweep:10:200:1.5", "--channel",
                  "1=sine:255:0:3"},
                 [](const ParsedSimOptions& p) {
                     // Channel numbers on the command line count from 1 and Motions from 0, so
                     // "3=fixed:100" lands in Motions[2] and "8=..." in Motions[7].
                     EXPECT_EQ(p.Options.Motions[2], ChannelMotion::Fixed(100));
                     EXPECT_EQ(p.Options.Motions[7], ChannelMotion::Sweep(10, 200, 1.5));
                     EXPECT_EQ(p.Options.Motions[0], ChannelMotion::Sine(255, 0, 3));
                     // A channel that no --channel names keeps no motion.
                     EXPECT_FALSE(p.Options.Motions[1]);
                 }),
        Accepted("LaterMotionWins", {"--channel", "2=fixed:1", "--channel", "2=fixed:2"},
                 [](const ParsedSimOptions& p) {
                     // Naming the same channel twice is not an error; the later motion replaces
                     // the earlier.
                     EXPECT_EQ(p.Options.Motions[1], ChannelMotion::Fixed(2));
                 }),
        Accepted("NoiseAndLargestSeed", {"--noise", "4", "--seed", "18446744073709551615"},
                 [](const ParsedSimOptions& p) {
                     EXPECT_EQ(p.Options.Noise, 4);
                     // 18446744073709551615 is the largest unsigned 64-bit value, so the seed
                     // takes the whole range, while "-1" is refused further down.
                     EXPECT_EQ(p.Options.Seed, 18446744073709551615ULL);
                 }),
        Accepted("Faults", {"--dropout", "2:0.5", "--garbage", "0.1", "--sync-in-channel", "1"},
                 [](const ParsedSimOptions& p) {
                     ASSERT_TRUE(p.Options.Dropouts);
                     // "2:0.5" splits at the colon into a cycle of 2 s and a dropout of 0.5 s
                     // within it; "1:1" and a bare "2" are refused.
                     EXPECT_EQ(p.Options.Dropouts->EverySeconds, 2);
                     EXPECT_EQ(p.Options.Dropouts->LengthSeconds, 0.5);
                     EXPECT_EQ(p.Options.GarbageChance, 0.1);
                     EXPECT_EQ(p.Options.SyncInChannelChance, 1);
                 }),
        Accepted("Running", {"--flood", "--frames", "5", "--duration", "0.5"},
                 [](const ParsedSimOptions& p) {
                     // --flood is a bare flag, and "--flood=1" is refused.
                     EXPECT_TRUE(p.Options.Flood);
                     EXPECT_EQ(p.Options.Frames, 5);
                     EXPECT_EQ(p.Options.DurationSeconds, 0.5);
                 }),
        Accepted("Device", {"--channels", "4", "/dev/ttyUSB0"},
                 [](const ParsedSimOptions& p) { EXPECT_EQ(p.Options.Device, "/dev/ttyUSB0"); }),
        Accepted("DeviceAfterDoubleDash", {"--", "-odd"},
                 [](const ParsedSimOptions& p) { EXPECT_EQ(p.Options.Device, "-odd"); }),
        Accepted("Replay",
                 {"--replay", "run.txt", "--speed", "2.5", "--loop", "--duration", "9", "--baud",
                  "9600", "/dev/ttyUSB0"},
                 [](const ParsedSimOptions& p) {
                     // A replay still takes --duration, --baud and a device, but --format and
                     // --flood are refused alongside it.
                     EXPECT_EQ(p.Options.ReplayPath, "run.txt");
                     EXPECT_EQ(p.Options.Speed, 2.5);
                     EXPECT_TRUE(p.Options.Loop);
                     EXPECT_EQ(p.Options.DurationSeconds, 9);
                     EXPECT_EQ(p.Options.Baud, 9600);
                     EXPECT_EQ(p.Options.Device, "/dev/ttyUSB0");
                 }),
        Accepted("ReplayAtItsOwnPace", {"--replay=run.txt"},
                 [](const ParsedSimOptions& p) {
                     // With --replay alone, Speed is 1 and Loop is off; --speed or --loop without
                     // --replay is refused, as is a speed of 0 or 0.0005.
                     EXPECT_EQ(p.Options.Speed, 1);
                     EXPECT_FALSE(p.Options.Loop);
                 }),
        Accepted("Help", {"--help"}, [](const ParsedSimOptions& p) { EXPECT_TRUE(p.Help); }),
        Accepted("ShortHelp", {"-h"}, [](const ParsedSimOptions& p) { EXPECT_TRUE(p.Help); }),

        Refused("UnknownFormat", {"--format", "254"}, "--format"),
        Refused("NineChannels", {"--channels", "9"}, "--channels"),
        Refused("NegativeChannels", {"--channels", "-1"}, "--channels"),
        Refused("TrailingText", {"--channels", "2x"}, "--channels"),
        Refused("ZeroPeriod", {"--period", "0"}, "--period"),
        Refused("InfinitePeriod", {"--period", "inf"}, "--period"),
        Refused("ZeroBaud", {"--baud", "0"}, "--baud"),
        Refused("ChannelNine", {"--channel", "9=fixed:1"}, "--channel"),
        Refused("ChannelWithoutNumber", {"--channel", "fixed:1"}, "--channel"),
        Refused("ValueAboveByte", {"--channel", "1=fixed:256"}, "--channel"),
        Refused("SweepWithoutSeconds", {"--channel", "1=sweep:0:10"}, "--channel"),
        Refused("SineOfZeroSeconds", {"--channel", "1=sine:0:10:0"}, "--channel"),
        Refused("UnknownMotion", {"--channel", "1=wobble:1"}, "--channel"),
        Refused("NegativeNoise", {"--noise", "-1"}, "--noise"),
        Refused("NegativeSeed", {"--seed", "-1"}, "--seed"),
        Refused("DropoutAsLongAsItsCycle", {"--dropout", "1:1"}, "--dropout"),
        Refused("DropoutWithoutLength", {"--dropout", "2"}, "--dropout"),
        Refused("ChanceAboveOne", {"--garbage", "1.5"}, "--garbage"),
        Refused("NegativeChance", {"--sync-in-channel", "-0.1"}, "--sync-in-channel"),
        Refused("NoFrames", {"--frames", "0"}, "--frames"),
        Refused("NoDuration", {"--duration", "0"}, "--duration"),
        Refused("MissingValue", {"--frames"}, "--frames"),
        Refused("UnknownOption", {"--bogus"}, "--bogus"),
        Refused("FlagWithValue", {"--flood=1"}, "--flood"), Refused("EmptyDevice", {""}, "empty"),
        Refused("TwoDevices", {"/dev/a", "/dev/b"}, "/dev/b"),
        Refused("ReplayOfNothing", {"--replay", ""}, "--replay"),
        Refused("ZeroSpeed", {"--replay", "run.txt", "--speed", "0"}, "--speed"),
        Refused("TinySpeed", {"--replay", "run.txt", "--speed", "0.0005"}, "--speed"),
        Refused("SpeedWithoutReplay", {"--speed", "2"}, "--speed"),
        Refused("LoopWithoutReplay", {"--loop"}, "--loop"),
        Refused("LoopWithValue", {"--replay", "run.txt", "--loop=1"}, "--loop"),
        Refused("FramesShapedForAReplay", {"--replay", "run.txt", "--format", "240"}, "--format"),
        Refused("FloodForAReplay", {"--flood", "--replay", "run.txt"}, "--flood")),
    [](const testing::TestParamInfo<OptionCase>& row) { return std::string(row.param.Name); });

} // namespace
