/*
 * Checks how stored setting texts become values: PortFields reading a port-settings string by
 * character position from its end, the first-character and whole-value readers, the twenty-two
 * writes made at shutdown, and which port device numbers a profile file lists. Each table row
 * streams its stored text on failure so the row can be found.
 */
#include "settings/StoredSettings.h"
#include "settings/PortFields.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace StoredSettings;

// Fields are read by position from the end: stop bits at the last character, data bits third from
// last, parity fifth from last, and the baud from whatever precedes the last six characters. A
// field is taken only when its position exists. For "9600" the stop is '0' and the data '6', but
// no fifth-from-last character exists, so parity and baud are not taken.
TEST(PortFields, TakeSettingsByPlaceFromTheEnd)
{
    struct Case
    {
        const char* Stored;
        // Taken flags for baud, parity, data bits and stop bits, in the same order as the rebuilt
        // text's fields.
        std::array<bool, 4> Taken;
        // An untaken field rebuilds as empty text, while a baud taken from no characters rebuilds
        // as 0, as the ",N,8,1" row shows.
        const char* Rebuilt; // from fields that start without a value
    };
    // The "n" row shows parity comes back upper-case, and the "x" row shows that a stop field
    // which is no digit rebuilds as 0.
    const Case cases[] = {
        {"19200,N,8,1", {true, true, true, true}, "19200,N,8,1"},
        {"9600,n,8,1", {true, true, true, true}, "9600,N,8,1"},
        {"9600,E,7,2", {true, true, true, true}, "9600,E,7,2"},
        // The commas are never looked at: a two-character stop field shifts every field.
        {"9600,N,8,1.5", {true, true, true, true}, "9600,8,1,5"},
        {"", {false, false, false, false}, ",,,"},
        {"9600", {false, false, true, true}, ",,6,0"},
        {"12345", {false, true, true, true}, ",1,3,5"},
        // Six characters: the baud is taken from no characters at all.
        {",N,8,1", {true, true, true, true}, "0,N,8,1"},
        {"x", {false, false, false, true}, ",,,0"},
    };
    for (const Case& c : cases) {
        PortFields fields;
        EXPECT_EQ(fields.TakeSettings(c.Stored), c.Taken) << c.Stored;
        EXPECT_EQ(fields.PortSettingsText(), c.Rebuilt) << c.Stored;
    }
}

// TakeSettings changes only the fields it takes: after "9600" the data and stop bits become 6 and
// 0, while the baud 19200 and parity E from the first call stay.
TEST(PortFields, AFailedStepKeepsTheFieldsOldValue)
{
    PortFields fields;
    fields.TakeSettings("19200,E,7,2");
    fields.TakeSettings("9600");
    EXPECT_EQ(fields.PortSettingsText(), "19200,E,6,0");
    EXPECT_EQ(FieldNumber(PortFields{}.PortBaud), 0);
    EXPECT_EQ(FieldText(PortFields{}.PortNumber), "");
}

// Port number and reverse state come from the first character only, as a digit, else 0: "12" gives
// 1, and " 5" gives 0 because a space comes first. "True", "true" and "T" select a mode, "False"
// does not.
TEST(StoredSettings, FirstCharacterConversions)
{
    const std::tuple<const char*, double, double, bool> cases[] = {
        // stored, port number, reverse state, mode selected
        {"3", 3, 3, false},  {"12", 1, 1, false},    {"", 0, 0, false},    {"x", 0, 0, false},
        {"1x", 1, 1, false}, {"7", 7, 7, false},     {"True", 0, 0, true}, {"true", 0, 0, true},
        {"T", 0, 0, true},   {"False", 0, 0, false}, {" 5", 0, 0, false},  {"2", 2, 2, false},
    };
    for (const auto& [stored, port, reverse, mode] : cases) {
        EXPECT_EQ(PortNumberFrom(stored), port) << stored;
        EXPECT_EQ(ReverseStateFrom(stored), reverse) << stored;
        EXPECT_EQ(ModeSelectedFrom(stored), mode) << stored;
    }
}

// Calibration reads the whole text: leading spaces are skipped, "-3x" stops at the x, "2 55" gives
// 255, and text with no number gives 0.
TEST(StoredSettings, CalibrationTakesTheWholeValue)
{
    const std::pair<const char*, double> cases[] = {
        {"abc", 0}, {"  42", 42}, {"12.5", 12.5}, {"1000", 1000}, {"-3x", -3}, {"2 55", 255},
    };
    for (const auto& [stored, value] : cases)
        EXPECT_EQ(CalibrationFrom(stored), value) << stored;
}

// Four reverse settings, two mode flags and a minimum and maximum for each of eight channels make
// 22. Channel k's limits are 10 + k and 200.5 + k, so the last write, Ch8Max, is 200.5 + 7 =
// 207.5.
TEST(StoredSettings, ShutdownWritesTwentyTwoKeysInOrder)
{
    std::array<double, 8> chMin{};
    std::array<double, 8> chMax{};
    for (int k = 0; k < 8; ++k) {
        chMin[k] = 10 + k;
        chMax[k] = 200.5 + k;
    }
    const std::vector<ProfileWrite> writes =
        ShutdownWrites({0, 1, 2, 0}, false, true, chMin, chMax);
    ASSERT_EQ(writes.size(), 22u);
    std::vector<std::string> lines;
    for (const ProfileWrite& w : writes)
        lines.push_back(w.Section + '|' + w.Key + '=' + w.Value);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 8),
        (std::vector<std::string>{"Reverse Settings|Channel1=0", "Reverse Settings|Channel2=1",
                                  "Reverse Settings|Channel3=2", "Reverse Settings|Channel4=0",
                                  "Mode Settings|Mode1=False", "Mode Settings|Mode2=True",
                                  "Calibration|Ch1Min=10", "Calibration|Ch1Max=200.5"}));
    EXPECT_EQ(lines.back(), "Calibration|Ch8Max=207.5");
}

// Only Port Devices keys with a device come back, sorted and once each: the blank 4, 07, x, 256,
// -1 and Other's 5 are dropped, while the lower-case header still yields 255. A missing file gives
// none.
TEST(StoredSettings, PortDeviceNumbersAreTheKeysThatLeadSomewhere)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Port Devices]\n12=/dev/b\n3=/dev/a\n4= \n07=/dev/c\nx=/dev/d\n256=/dev/e\n"
               "-1=/dev/f\n[Other]\n5=/dev/g\n[port devices]\n3=/dev/h\n255=/dev/i\n");
    file.close();
    EXPECT_EQ(PortDeviceNumbers(ProfileFile(path)), (std::vector<int>{3, 12, 255}));
    EXPECT_EQ(PortDeviceNumbers(ProfileFile(folder.filePath(QStringLiteral("none.ini")))),
              std::vector<int>{});
}

} // namespace
