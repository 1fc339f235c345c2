/*
 * Checks how serial port names are sorted and how a port number becomes a device. Adapter names
 * (ttyACM, ttyUSB) must come first and everything else after, each group in natural order so that
 * ttyUSB10 follows ttyUSB1 and ttyS10 follows ttyS2.
 */
#include "serial/PortDevices.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PortDevices, AdaptersFirstThenOthersEachInNameOrder)
{
    QStringList names = {"ttyS10", "ttyS2",   "ttyACM0",  "ttyUSB1", "ttyUSB0",
                         "ttyS0",  "rfcomm0", "ttyUSB10", "ttyAMA0"};
    std::sort(names.begin(), names.end(), PortNameLess);
    EXPECT_EQ(names, (QStringList{"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyUSB10", "rfcomm0", "ttyAMA0",
                                  "ttyS0", "ttyS2", "ttyS10"}));
}

TEST(PortDevices, TheNamedDeviceWinsOverTheSystemList)
{
    const PortDeviceLookup lookup = [](int n) {
        // The lookup's answer is trimmed of spaces and takes precedence over the numbered system
        // list.
        return n == 3 ? QStringLiteral(" /dev/ttyUSB7 ") : QString();
    };
    const std::optional<PortDevice> named = ResolvePortDevice(3, lookup);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->Path, QStringLiteral("/dev/ttyUSB7"));

    // Number zero resolves to nothing, and so does one past the end of the system list when the
    // lookup gives no name; numbering starts at one.
    EXPECT_FALSE(ResolvePortDevice(0, lookup).has_value());
    const qsizetype systemPorts = NumberedSystemPorts().size();
    EXPECT_FALSE(ResolvePortDevice(static_cast<int>(systemPorts) + 1, {}).has_value());
    if (systemPorts > 0) {
        const std::optional<PortDevice> first = ResolvePortDevice(1, lookup);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->Path, NumberedSystemPorts().front().systemLocation());
    }
}

} // namespace
