/*
 * Tests the text that verbanel-log --find gives for each port it listened to, and the conclusion
 * it draws from all ports together with the settings file. Helpers build PortHearing values. Heard
 * fakes a ten-second listen on port 3 from frame counts keyed by format and channel count. HeldBy,
 * HeldByFind and Unopened stand for ports that could not be listened to, and InterfaceAt moves a
 * steady hearing to another number and device. Parameterised tables pair each hearing, or each
 * hearing with its settings, with the exact text expected.
 */
#include "FindReport.h"

#include <gtest/gtest.h>

namespace {

// What a port gave, as a row: frames a second over ten seconds, the frames by kind, gaps.
struct HearingCase
{
    // Used both by PrintTo and by the name lambda at the end of the instantiation, so each row
    // runs as a test of this name.
    const char* Name;
    PortHearing Hearing;
    std::string Line; // what HearingLine says
};

// gtest calls this to show a failing parameter, so a failure names the row instead of dumping the
// struct's bytes.
void PrintTo(const HearingCase& c, std::ostream* os)
{
    *os << c.Name;
}

PortHearing Heard(std::uint64_t bytes, std::map<std::pair<FrameFormat, int>, std::uint64_t> kinds,
                  std::uint64_t dropouts = 0, std::uint64_t stray = 0)
{
    PortHearing hearing;
    hearing.Number = 3;
    hearing.Device = QStringLiteral("/dev/ttyUSB0");
    hearing.Bytes = bytes;
    hearing.Kinds = kinds;
    hearing.Link.Seconds = 10;
    for (const auto& kind : kinds)
        hearing.Link.Frames += kind.second;
    // The cast comes before the division, so 399 frames give 39.9 rather than 39, which is what
    // the TooSlow row expects.
    hearing.Link.FramesPerSecond = static_cast<double>(hearing.Link.Frames) / 10;
    hearing.Link.Dropouts = dropouts;
    hearing.Link.StrayBytes = stray;
    return hearing;
}

constexpr auto S255 = FrameFormat::Sync255;
constexpr auto S240 = FrameFormat::Sync240;

// Port 1 in use by a process of that name.
PortHearing HeldBy(const char* program, qint64 pid)
{
    // Starts from a silent hearing, so only the port number and the holder fields set below
    // differ.
    PortHearing hearing = Heard(0, {});
    hearing.Number = 1;
    // The OpenInAnotherProgram row expects this text verbatim after "it would not open: ".
    hearing.OpenFailure = QStringLiteral("in use by PID %1 (%2)").arg(pid).arg(program);
    hearing.HolderPid = pid;
    hearing.HolderName = QString::fromLatin1(program);
    return hearing;
}

// Port 1 held by another verbanel-log --find.
PortHearing HeldByFind()
{
    PortHearing hearing = HeldBy("verbanel-log", 81);
    // Same program name as a plain verbanel-log hold, but this flag makes the line and the
    // conclusion treat it as a listener, not a reader.
    hearing.HolderFinding = true;
    return hearing;
}

PortHearing Unopened()
{
    PortHearing hearing = Heard(0, {});
    // Number 0 is shown as "port -" in the line.
    hearing.Number = 0;
    hearing.OpenFailure = QStringLiteral("permission denied");
    return hearing;
}

class HearingLines : public testing::TestWithParam<HearingCase>
{
};

TEST_P(HearingLines, SayWhatCameAndWhetherItLooksLikeAnInterface)
{
    const HearingCase& c = GetParam();
    EXPECT_EQ(HearingLine(c.Hearing), c.Line);
    // Ties the two functions together: WhyNotAnInterface is empty exactly when the line ends in
    // "looks like an interface".
    EXPECT_EQ(WhyNotAnInterface(c.Hearing).empty(), c.Line.ends_with(": looks like an interface"));
}

// Matches the Number 3 and /dev/ttyUSB0 that Heard sets.
const std::string Port = "port 3: /dev/ttyUSB0: ";

// The rate bounds are inclusive: 400 frames over 10 s (40) and 600 (60) pass, while 399 and 601
// fail. Mixed kinds pass at 405 of 450 frames of one kind (nine in ten) but fail at 250 of 450.
INSTANTIATE_TEST_SUITE_P(
    Find, HearingLines,
    testing::Values(
        HearingCase{"Steady", Heard(4000, {{{S255, 8}, 444}}),
                    Port + "4000 bytes, 444 frames (44.4 a second), Sync255, 8 channels, 0 stray "
                           "bytes: looks like an interface"},
        HearingCase{"SlowestSteady", Heard(3600, {{{S240, 6}, 400}}, 0, 2),
                    Port + "3600 bytes, 400 frames (40 a second), Sync240, 6 channels, 2 stray "
                           "bytes: looks like an interface"},
        HearingCase{"FastestSteady", Heard(5400, {{{S255, 1}, 600}}),
                    Port + "5400 bytes, 600 frames (60 a second), Sync255, 1 channel, 0 stray "
                           "bytes: looks like an interface"},
        HearingCase{"TooSlow", Heard(3600, {{{S255, 8}, 399}}),
                    Port + "3600 bytes, 399 frames (39.9 a second), Sync255, 8 channels, 0 stray "
                           "bytes: not an interface (39.9 frames a second, not 40 to 60)"},
        HearingCase{"TooFast", Heard(5500, {{{S255, 8}, 601}}),
                    Port + "5500 bytes, 601 frames (60.1 a second), Sync255, 8 channels, 0 stray "
                           "bytes: not an interface (60.1 frames a second, not 40 to 60)"},
        HearingCase{"WithAGap", Heard(4000, {{{S255, 8}, 444}}, 1),
                    Port + "4000 bytes, 444 frames (44.4 a second), Sync255, 8 channels, 0 stray "
                           "bytes: not an interface (1 gap over 250 ms)"},
        HearingCase{"NineInTenOfOneKind", Heard(4000, {{{S255, 8}, 405}, {{S255, 5}, 45}}),
                    Port + "4000 bytes, 450 frames (45 a second), Sync255, 5 to 8 channels, 0 "
                           "stray bytes: looks like an interface"},
        HearingCase{"KindsVary",
                    Heard(9000, {{{S240, 8}, 250}, {{S240, 3}, 100}, {{S255, 8}, 100}}, 0, 5000),
                    Port + "9000 bytes, 450 frames (45 a second), Sync240 and Sync255, 3 to 8 "
                           "channels, 5000 stray bytes: not an interface (the frames' formats and "
                           "channel counts vary)"},
        HearingCase{"NoFrames", Heard(1, {}, 0, 1),
                    Port + "1 byte, no frames, 1 stray byte: not an interface (no frames)"},
        HearingCase{"Silent", Heard(0, {}), Port + "nothing came: not an interface"},
        HearingCase{"WouldNotOpen", Unopened(),
                    "port -: /dev/ttyUSB0: cannot tell, it would not open: permission denied"},
        HearingCase{"OpenInVerbanel", HeldBy("verbanel", 6675),
                    "port 1: /dev/ttyUSB0: cannot tell, it is open in Verbanel (PID 6675)"},
        HearingCase{"ListenedToByAnotherFind", HeldByFind(),
                    "port 1: /dev/ttyUSB0: cannot tell, verbanel-log --find (PID 81) listens to "
                    "it too"},
        HearingCase{"OpenInAnotherProgram", HeldBy("minicom", 77),
                    "port 1: /dev/ttyUSB0: cannot tell, it would not open: in use by PID 77 "
                    "(minicom)"}),
    [](const testing::TestParamInfo<HearingCase>& row) { return std::string(row.param.Name); });

const std::string SettingsPath = "/home/u/.config/Verbanel.ini";

// LineSettings is fixed at 19200,N,8,1. portDevices says whether the file has a [Port Devices]
// section, and port1 holds that section's line for port 1, empty for none.
FindSettings Stored(int port, bool portDevices = false, std::string port1 = {})
{
    return {.Path = SettingsPath,
            .LineSettings = "19200,N,8,1",
            .StoredPort = port,
            .HasPortDevices = portDevices,
            .Port1Device = std::move(port1)};
}

// An interface heard as port `number` ("port -" for 0) on `device`.
PortHearing InterfaceAt(int number, const char* device)
{
    // A steady 444-frame Sync255 hearing, the same as the Steady row, so it passes as an
    // interface.
    PortHearing hearing = Heard(4000, {{{S255, 8}, 444}});
    hearing.Number = number;
    hearing.Device = QString::fromLatin1(device);
    return hearing;
}

// What to do about the interface, from where it was heard and what the settings file holds.
struct AdviceCase
{
    const char* Name;
    PortHearing Interface;
    FindSettings Settings;
    std::string Advice; // what follows "looks like the interface"
};

void PrintTo(const AdviceCase& c, std::ostream* os)
{
    *os << c.Name;
}

class FindAdvice : public testing::TestWithParam<AdviceCase>
{
};

TEST_P(FindAdvice, NeverSuggestsWhatTheSettingsFileHasAlready)
{
    const AdviceCase& c = GetParam();
    // Builds the head of the conclusion from the number, "Port -" for 0, so each row gives only
    // what follows it.
    const std::string heard = (c.Interface.Number > 0 ? "Port " + std::to_string(c.Interface.Number)
                                                      : std::string("Port -")) +
                              " (" + c.Interface.Device.toStdString() +
                              ") looks like the interface";
    // A silent port goes first, so the conclusion has to skip ports that are not interfaces.
    EXPECT_EQ(FindConclusion({Heard(0, {}), c.Interface}, c.Settings), heard + c.Advice);
}

// Rows by case: the stored port equals the heard number (nothing to do); a numbered port other
// than the stored one (choose it); a number the file gives through its own line (choose it, no
// line); no section (the section and its line); a section without a port 1 line (add one, then
// choose port 1); and a port 1 line naming another device (change it).
INSTANTIATE_TEST_SUITE_P(
    Find, FindAdvice,
    testing::Values(
        AdviceCase{"OpenedAlready", InterfaceAt(2, "/dev/ttyUSB0"), Stored(2),
                   ". Verbanel opens port 2 already.\n"},
        AdviceCase{"OpenedAlreadyBeyondTheList", InterfaceAt(9, "/dev/pts/9"), Stored(9, true),
                   ". Verbanel opens port 9 already.\n"},
        AdviceCase{"ChooseItsNumber", InterfaceAt(3, "/dev/ttyUSB1"), Stored(1),
                   ": choose port 3 in Settings > Comms...\n"},
        // Its number comes from the file's own line: no line to add.
        AdviceCase{"ChooseTheNumberTheFileGivesIt", InterfaceAt(4, "/dev/pts/4"),
                   Stored(1, true, "/dev/ttyS0"), ": choose port 4 in Settings > Comms...\n"},
        AdviceCase{"TheSectionAndItsLine", InterfaceAt(9, "/dev/pts/9"), Stored(1),
                   ". To open it as port 1, put these lines in " + SettingsPath +
                       ":\n[Port Devices]\n1=/dev/pts/9\n"},
        AdviceCase{"ALineToAdd", InterfaceAt(9, "/dev/pts/9"), Stored(3, true),
                   ". To open it as port 1, add this line to the [Port Devices] section of " +
                       SettingsPath +
                       ":\n1=/dev/pts/9\nThen choose port 1 in Settings > Comms...\n"},
        AdviceCase{"ALineToChange", InterfaceAt(0, "/dev/pts/0"), Stored(1, true, "/dev/ttyUSB7"),
                   ". To open it as port 1, change the line 1=/dev/ttyUSB7 in the [Port "
                   "Devices] section of " +
                       SettingsPath + " to:\n1=/dev/pts/0\n"}),
    [](const testing::TestParamInfo<AdviceCase>& row) { return std::string(row.param.Name); });

TEST(FindConclusion, NamesTheLowestNumberedInterfaceAndTheOthers)
{
    // The number-0 interface comes first in the vector but is named last, after port 12; port 9,
    // the lowest positive number, is the one the advice maps to port 1.
    const std::vector<PortHearing> hearings = {InterfaceAt(0, "/dev/pts/0"), Heard(0, {}),
                                               InterfaceAt(9, "/dev/pts/9"),
                                               InterfaceAt(12, "/dev/pts/12")};
    EXPECT_EQ(FindConclusion(hearings, Stored(1)),
              "Port 9 (/dev/pts/9) looks like the interface; so does port 12 (/dev/pts/12), port "
              "- (/dev/pts/0). To open it as port 1, put these lines in " +
                  SettingsPath + ":\n[Port Devices]\n1=/dev/pts/9\n");
}

TEST(FindConclusion, SaysWhatToCheckWhenNoneLooksLikeOne)
{
    const std::string none = "No port looks like an interface. Check that the transmitter is on, "
                             "that the trainer lead is in at both ends, and that the interface is "
                             "powered and plugged in; then run verbanel-log --find again.\n";
    EXPECT_EQ(FindConclusion({Heard(0, {})}, Stored(1)), none);
    // A file with a section and a port 1 line, at another speed, so that the second note quotes
    // these line settings.
    FindSettings at9600 = Stored(1, true, "/dev/pts/3");
    at9600.LineSettings = "9600,N,8,1";
    // The unopened port adds the first note, and the port with 10 stray bytes and no frames adds
    // the second.
    EXPECT_EQ(FindConclusion({Unopened(), Heard(10, {}, 0, 10)}, at9600),
              none + "Ports that would not open (above) were not heard.\n"
                     "Bytes without steady frames can also come from line settings other than "
                     "the interface's (these were 9600,N,8,1).\n");
}

// A port that Verbanel or verbanel-log holds is the one it shows or reads: said instead of advice
// that sends the user to the transmitter.
TEST(FindConclusion, APortOurProgramsHoldIsTheOneTheyShow)
{
    // The silent port beside the held one does not hide the holder.
    EXPECT_EQ(FindConclusion({Heard(0, {}), HeldBy("verbanel", 6675)}, Stored(1)),
              "Port 1 is open in Verbanel (PID 6675): it is the one Verbanel shows.\n");
    // A verbanel-log hold without HolderFinding is read as that program reading the port.
    EXPECT_EQ(FindConclusion({HeldBy("verbanel-log", 80)}, Stored(1)),
              "Port 1 is open in verbanel-log (PID 80): it is the one verbanel-log reads.\n");
    // Another program's hold is no such sign, nor another --find's, which only listens.
    EXPECT_TRUE(FindConclusion({HeldBy("minicom", 77)}, Stored(1)).starts_with("No port looks"));
    // Same program name as above, but HolderFinding makes it only a listener, so the usual
    // no-interface text follows.
    EXPECT_TRUE(FindConclusion({HeldByFind()}, Stored(1)).starts_with("No port looks"));
}

} // namespace
