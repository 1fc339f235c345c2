/*
 * Checks how serial device names are ordered, how a port number turns into a device, and which
 * path names a device across re-plugging.
 */
#include "port/PortDevices.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PortDevices, AdaptersFirstThenOthersEachInNameOrder)
{
    QStringList names = {"ttyS10", "ttyS2",   "ttyACM0",  "ttyUSB1", "ttyUSB0",
                         "ttyS0",  "rfcomm0", "ttyUSB10", "ttyAMA0"};
    // ttyACM and ttyUSB names come first, then the rest by name, with numbers compared by value:
    // ttyUSB10 follows ttyUSB1, and ttyS2 precedes ttyS10.
    std::sort(names.begin(), names.end(), PortNameLess);
    EXPECT_EQ(names, (QStringList{"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyUSB10", "rfcomm0", "ttyAMA0",
                                  "ttyS0", "ttyS2", "ttyS10"}));
}

TEST(PortDevices, TheNamedDeviceWinsOverTheSystemList)
{
    const PortDeviceLookup lookup = [](int n) {
        return n == 3 ? QStringLiteral(" /dev/ttyUSB7 ") : QString();
    };
    // A path from the lookup wins over the system list and has its surrounding spaces trimmed.
    const std::optional<PortDevice> named = ResolvePortDevice(3, lookup);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->Path, QStringLiteral("/dev/ttyUSB7"));

    // Number 0 gives nothing, as does a number past the system list when there is no lookup. An
    // empty lookup answer falls back to the system list, whose first entry is port 1.
    EXPECT_FALSE(ResolvePortDevice(0, lookup).has_value());
    const qsizetype systemPorts = NumberedSystemPorts().size();
    EXPECT_FALSE(ResolvePortDevice(static_cast<int>(systemPorts) + 1, {}).has_value());
    if (systemPorts > 0) {
        const std::optional<PortDevice> first = ResolvePortDevice(1, lookup);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->Path, NumberedSystemPorts().front().systemLocation());
    }
}

// A re-plugged adapter may come back as another ttyUSB: it is looked for by a name that follows it.
TEST(PortDevices, AStableNameForADeviceIsItsByIdLinkOrTheUsersOwn)
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyUSB3"));
    const QString other = dir.filePath(QStringLiteral("ttyUSB4"));
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    ASSERT_TRUE(WriteFileBytes(device, "") && WriteFileBytes(other, ""));
    ASSERT_TRUE(QDir().mkdir(byId));
    const QString adapter = byId + QStringLiteral("/usb-FTDI_FT232R_A1-if00-port0");
    ASSERT_TRUE(QFile::link(device, adapter));
    const QString own = dir.filePath(QStringLiteral("my-interface"));
    ASSERT_TRUE(QFile::link(device, own));

    // A device with a link in the by-id folder gets that link. A path that is itself a link
    // elsewhere, a device without a link and a missing path all come back unchanged.
    EXPECT_EQ(StableDevicePath(device, byId), adapter);
    EXPECT_EQ(StableDevicePath(own, byId), own);
    EXPECT_EQ(StableDevicePath(other, byId), other);
    EXPECT_EQ(StableDevicePath(dir.filePath(QStringLiteral("gone")), byId),
              dir.filePath(QStringLiteral("gone")));
}

} // namespace
