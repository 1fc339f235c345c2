/*
 * Checks the log tool's command-line parser against a table of command lines, each run as its own
 * parameterized test named after its row. Every row passes its arguments to ParseLogOptions and
 * then judges the result itself. Accepted rows pass a lambda that inspects the parsed options.
 * Refused rows give only a piece of text. The table covers defaults, value forms for seconds and
 * ports, which options may be combined, and the order in which errors and help are decided.
 */
#include "LogOptions.h"

#include "support/OptionTable.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

using OptionCase = OptionRow<ParsedLogOptions>;
// Pointers to the row factories, so the table below reads as a list of Accepted(...) and
// Refused(...) entries.
constexpr auto Accepted = &OptionCase::Accepted;
constexpr auto Refused = &OptionCase::Refused;

// An empty fixture, needed only because TEST_P and INSTANTIATE_TEST_SUITE_P need a TestWithParam
// type to attach rows to.
class LogOptionsTable : public testing::TestWithParam<OptionCase>
{
};

TEST_P(LogOptionsTable, AcceptsTheDocumentedFormsOnly)
{
    const OptionCase& row = GetParam();
    // Parsing never throws here: a refusal shows up in the returned value, and the row's own
    // Expect judges it.
    const ParsedLogOptions parsed = ParseLogOptions(row.Args);
    row.Expect(parsed);
    // A row with no Check must also not have been taken as a request for help, so "--bogus --help"
    // cannot pass simply by printing usage.
    if (!row.Check) {
        EXPECT_FALSE(parsed.Help);
    }
}

// The name generator turns each row's Name into the test's name, so names must be unique and made
// of letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, LogOptionsTable,
    testing::Values(
        Accepted("StandardInputWithDefaults", {"-"},
                 [](const ParsedLogOptions& p) {
                     const LogOptions& o = p.Options;
                     EXPECT_FALSE(p.Help);
                     EXPECT_EQ(o.Path, "-");
                     // With only "-" given, no port, find, mode2, offsets or summary is set.
                     EXPECT_FALSE(o.Port || o.Find || o.Mode2 || o.Offsets || o.Summary);
                     EXPECT_EQ(o.Raw, "");
                     // The default settings are filled in, but SettingsGiven stays false, so later
                     // code can tell the default from one the user typed.
                     EXPECT_EQ(o.Settings, "19200,N,8,1");
                     EXPECT_FALSE(o.SettingsGiven);
                 }),
        Accepted("APortNumber", {"--port", "7"},
                 [](const ParsedLogOptions& p) {
                     EXPECT_EQ(p.Options.Port, 7);
                     // A port is the run's single input, so Path stays empty; giving both is
                     // refused further down ("APortAndAPath").
                     EXPECT_EQ(p.Options.Path, "");
                 }),
        // The port refuses a number it has no device for, with its own words.
        Accepted("APortNumberOutOfRangeIsThePortsToRefuse", {"--port", "300"},
                 [](const ParsedLogOptions& p) { EXPECT_EQ(p.Options.Port, 300); }),
        Accepted("EveryOptionOfAPath",
                 {"--mode2", "--offsets", "--summary", "--raw", "cap.txt", "--settings",
                  "9600,N,8,1", "/dev/ttyUSB0"},
                 [](const ParsedLogOptions& p) {
                     const LogOptions& o = p.Options;
                     // Flags and valued options may come in any order before the path, and the
                     // last bare word is taken as the path.
                     EXPECT_TRUE(o.Mode2 && o.Offsets && o.Summary);
                     EXPECT_EQ(o.Raw, "cap.txt");
                     EXPECT_EQ(o.Settings, "9600,N,8,1");
                     EXPECT_TRUE(o.SettingsGiven);
                     EXPECT_EQ(o.Path, "/dev/ttyUSB0");
                 }),
        Accepted("OptionsAfterThePath", {"capture.bin", "--summary"},
                 [](const ParsedLogOptions& p) {
                     // Options are still parsed after the path, not passed through as more inputs.
                     EXPECT_EQ(p.Options.Path, "capture.bin");
                     EXPECT_TRUE(p.Options.Summary);
                 }),
        Accepted("FindForThreeSeconds", {"--find"},
                 [](const ParsedLogOptions& p) { EXPECT_EQ(p.Options.Find, 3000ms); }),
        Accepted("FindForAFraction", {"--find", "0.5"},
                 [](const ParsedLogOptions& p) { EXPECT_EQ(p.Options.Find, 500ms); }),
        Accepted("FindForAnHour", {"--find", "3600"},
                 [](const ParsedLogOptions& p) { EXPECT_EQ(p.Options.Find, 3600000ms); }),
        Accepted("FindAtGivenSettings", {"--settings", "9600,N,8,1", "--find", "10"},
                 [](const ParsedLogOptions& p) {
                     // Seconds become milliseconds: 10 gives 10000ms. The --settings given earlier
                     // is recorded as explicit.
                     EXPECT_EQ(p.Options.Find, 10000ms);
                     EXPECT_TRUE(p.Options.SettingsGiven);
                 }),
        // What follows --find is its SECONDS only when it is a number.
        Accepted("FindBeforeAnOption", {"--find", "--settings", "x"},
                 [](const ParsedLogOptions& p) {
                     // "--settings" is not a number, so --find keeps its 3 s default and
                     // --settings takes "x". The parser does not check the settings text; that is
                     // left to later code.
                     EXPECT_EQ(p.Options.Find, 3000ms);
                     EXPECT_EQ(p.Options.Settings, "x");
                 }),
        Accepted("TestForAMinute", {"--test", "--port", "1"},
                 [](const ParsedLogOptions& p) {
                     // --test without seconds defaults to a minute. TestSecondsGiven false tells
                     // that default apart from an explicit "60".
                     EXPECT_EQ(p.Options.Test, 60000ms);
                     EXPECT_FALSE(p.Options.TestSecondsGiven);
                     EXPECT_EQ(p.Options.Html, "");
                 }),
        Accepted("TestForGivenSecondsWithHtml",
                 {"--test", "2.5", "--html", "r.html", "--mode2", "/dev/ttyUSB0"},
                 [](const ParsedLogOptions& p) {
                     // Fractional seconds are kept to the millisecond: 2.5 gives 2500ms.
                     EXPECT_EQ(p.Options.Test, 2500ms);
                     EXPECT_TRUE(p.Options.TestSecondsGiven);
                     EXPECT_EQ(p.Options.Html, "r.html");
                     EXPECT_TRUE(p.Options.Mode2);
                 }),
        // A word after --test is the input; a number is SECONDS.
        Accepted("TestOfAFile", {"--test", "capture.txt"},
                 [](const ParsedLogOptions& p) {
                     // "capture.txt" is not a number, so it becomes the input and --test keeps its
                     // default length.
                     EXPECT_EQ(p.Options.Path, "capture.txt");
                     EXPECT_FALSE(p.Options.TestSecondsGiven);
                 }),
        Accepted("TestOfAFileNamedAsANumber", {"--test", "30", "./60"},
                 [](const ParsedLogOptions& p) {
                     // A numeric word right after --test is always taken as seconds. Writing
                     // "./60" is how a file named with digits is given as the input instead.
                     EXPECT_EQ(p.Options.Test, 30000ms);
                     EXPECT_EQ(p.Options.Path, "./60");
                 }),
        Accepted("Help", {"--help"}, [](const ParsedLogOptions& p) { EXPECT_TRUE(p.Help); }),
        Accepted("ShortHelp", {"-h"}, [](const ParsedLogOptions& p) { EXPECT_TRUE(p.Help); }),
        Accepted("HelpBeforeAnythingWrong", {"--help", "--bogus"},
                 [](const ParsedLogOptions& p) { EXPECT_TRUE(p.Help); }),

        Refused("NoInput", {}, "name one input"),
        Refused("OnlyOptions", {"--summary", "--mode2"}, "name one input"),
        Refused("APortAndAPath", {"--port", "1", "-"}, "name one input"),
        Refused("TwoPaths", {"a.bin", "b.bin"}, "more than one input"),
        Refused("AnEmptyPath", {""}, "empty"),
        Refused("PortWithoutANumber", {"--port", "one"}, "--port"),
        Refused("PortWithTrailingText", {"--port", "2x"}, "--port"),
        Refused("PortWithoutAValue", {"--port"}, "--port"),
        Refused("RawWithoutAValue", {"-", "--raw"}, "--raw"),
        Refused("SettingsWithoutAValue", {"-", "--settings"}, "--settings"),
        Refused("UnknownOption", {"--bogus", "-"}, "--bogus"),
        Refused("HelpAfterAnUnknownOption", {"--bogus", "--help"}, "--bogus"),
        Refused("FindForNoTime", {"--find", "0"}, "--find wants SECONDS"),
        Refused("FindForLessThanAMillisecond", {"--find", "3e-9"}, "--find wants SECONDS"),
        Refused("FindForOverAnHour", {"--find", "3601"}, "--find"),
        Refused("FindForever", {"--find", "inf"}, "--find wants SECONDS"),
        Refused("FindForNotANumber", {"--find", "nan"}, "--find wants SECONDS"),
        Refused("FindForABlank", {"--find", ""}, "--find wants SECONDS"),
        Refused("FindForAWord", {"--find", "ten"}, "--find wants SECONDS"),
        Refused("FindForANegativeTime", {"--find", "-5"}, "--find wants SECONDS"),
        Refused("FindWithAnInput", {"--find", "-"}, "--find"),
        Refused("FindWithAPort", {"--find", "--port", "1"}, "--find"),
        Refused("FindWithSummary", {"--find", "--summary"}, "--find"),
        Refused("FindWithACapture", {"--raw", "c.txt", "--find"}, "--find"),
        Refused("FindWithATest", {"--find", "--test"}, "--find"),
        Refused("TestForTooShort", {"--test", "0.05", "-"}, "--test wants SECONDS"),
        Refused("TestForOverADay", {"--test", "86401", "-"}, "--test wants SECONDS"),
        Refused("TestWithoutAnInput", {"--test", "60"}, "name one input"),
        Refused("TestWithSummary", {"--test", "--summary", "-"}, "--test"),
        Refused("TestWithOffsets", {"--offsets", "--test", "-"}, "--test"),
        Refused("HtmlWithoutATest", {"--html", "r.html", "-"}, "--html goes with --test"),
        Refused("HtmlWithoutAFile", {"--test", "-", "--html", ""}, "--html"),
        Refused("RawWithoutAFile", {"--raw", "", "-"}, "--raw needs a FILE"),
        Refused("TestForNotANumber", {"--test", "nan", "--port", "1"},
                "'nan' is no number of seconds"),
        Refused("TestForever", {"--test", "inf", "--port", "1"}, "'inf' is no number of seconds"),
        Refused("TestBeyondAnyNumber", {"--test", "1e999", "-"}, "'1e999' is no number"),
        Refused("HtmlTwice", {"--test", "--html", "a.html", "--html", "b.html", "-"},
                "--html is given once: not both a.html and b.html"),
        Refused("RawTwice", {"--raw", "a.txt", "--raw", "b.txt", "-"},
                "--raw is given once: not both a.txt and b.txt")),
    [](const testing::TestParamInfo<OptionCase>& row) { return std::string(row.param.Name); });

} // namespace
