/*
 * Tests SerialPort on its own: its start values, the rules for Settings and CommPort, and its
 * behaviour on a real pseudo-terminal. The PtyPort fixture maps port 1 to the pty and fires one
 * receive event per byte, recording each event code and byte in order. Tests then write through
 * the pty master and pump the event loop until the expected bytes arrive.
 */
#include "port/SerialPort.h"
#include "support/EventLoop.h"
#include "support/Pty.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A SerialPort whose port 1 is the pty's slave, set up the way start-up sets it up.
class PtyPort : public testing::Test
{
protected:
    // Only number 1 leads to the pty, and any other number gives an empty path. RThreshold 1 and
    // InputLen 1 make each byte raise its own event, in which ReceivedValue takes that byte.
    void SetUp() override
    {
        port.SetDeviceLookup([this](int n) { return n == 1 ? pty.SlavePath() : QString(); });
        ASSERT_TRUE(port.SetRThreshold(1));
        ASSERT_TRUE(port.SetInputLen(1));
        port.SetOnComm([this] {
            events.push_back(port.CommEvent());
            received.push_back(static_cast<std::uint8_t>(ReceivedValue(port)));
        });
    }

    // An ASSERT here ends only this helper, so a test calling it still continues after a failed
    // open.
    void OpenPort() { ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString(); }

    Pty pty;
    SerialPort port;
    std::vector<int> events;
    std::vector<std::uint8_t> received;
};

TEST(SerialPort, StartsAsPort1At9600N81Closed)
{
    SerialPort port;
    EXPECT_EQ(port.CommPort(), 1);
    EXPECT_EQ(port.Settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(port.RThreshold(), 0);
    EXPECT_EQ(port.InputLen(), 0);
}

// Parity letters are read in either case and written back in upper case, and 1.5 stop bits are
// accepted.
TEST(SerialPort, SettingsAcceptsOnlyTheFourFields)
{
    const std::pair<const char*, const char*> accepted[] = {
        {"19200,N,8,1", "19200,N,8,1"}, {"9600,e,7,2", "9600,E,7,2"},
        {"300,m,5,1.5", "300,M,5,1.5"}, {"115200,S,6,1", "115200,S,6,1"},
        {"9600,o,8,2", "9600,O,8,2"},
    };
    for (const auto& [text, readBack] : accepted) {
        SerialPort port;
        EXPECT_TRUE(port.SetSettings(QString::fromLatin1(text))) << text;
        EXPECT_EQ(port.Settings(), QString::fromLatin1(readBack));
    }

    // Each port first holds 19200,E,7,2, so a refusal shows as that value left unchanged. Spaces,
    // extra zeros, a fifth field or a fractional speed are all refused.
    const char* refused[] = {"",
                             ",,,",
                             "9600,N,4,1",
                             "9600,X,8,1",
                             "9600,N,9,1",
                             "9600,N,8,3",
                             "9600,N,8",
                             "9600,N,8,1,1",
                             "0,N,8,1",
                             "-9600,N,8,1",
                             "96a0,N,8,1",
                             "9600,8,1,5",
                             " 9600,N,8,1",
                             "9600,NN,8,1",
                             "9600,N,8,1.0",
                             "9600.5,N,8,1"};
    for (const char* text : refused) {
        SerialPort port;
        ASSERT_TRUE(port.SetSettings(QStringLiteral("19200,E,7,2")));
        EXPECT_FALSE(port.SetSettings(QString::fromLatin1(text))) << text;
        EXPECT_EQ(port.LastError().Code, CommError::Kind::InvalidValue);
        EXPECT_EQ(port.Settings(), QStringLiteral("19200,E,7,2")) << text;
    }
}

TEST(SerialPort, CommPortRefusesNumbersOutside1To255)
{
    SerialPort port;
    ASSERT_TRUE(port.SetCommPort(7));
    for (int n : {0, -1, 256, 32767}) {
        EXPECT_FALSE(port.SetCommPort(n)) << n;
        EXPECT_EQ(port.CommPort(), 7);
    }
    EXPECT_TRUE(port.SetCommPort(255));
    EXPECT_EQ(port.CommPort(), 255);
}

// 40 rounds of 256 give 10240 bytes. Because 7 is odd, v*7+round covers all 256 values in each
// round. RunEventsFor(50) gives any extra, duplicate event time to show up before the vectors are
// compared.
TEST_F(PtyPort, EveryByteArrivesAsOneReceiveEventInOrder)
{
    OpenPort();
    std::vector<std::uint8_t> sent;
    for (int round = 0; round < 40; ++round) {
        for (int v = 0; v < 256; ++v)
            sent.push_back(static_cast<std::uint8_t>((v * 7 + round) & 0xFF));
    }
    pty.Write(sent);
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= sent.size(); }));
    RunEventsFor(50);
    EXPECT_EQ(received, sent);
    EXPECT_EQ(events, std::vector<int>(sent.size(), SerialPort::CommEvReceive));
}

// While the port is open, the number and a second open are refused, but RTS may still change.
// After reopening, the false RTS set while open is still in effect.
TEST_F(PtyPort, LineSettingsAndLinesPersistAcrossCloseAndReopen)
{
    // Lines set while closed are kept and applied on open; a pty has none, and still opens.
    ASSERT_TRUE(port.SetRTSEnable(true));
    ASSERT_TRUE(port.SetDTREnable(false));
    ASSERT_TRUE(port.SetSettings(QStringLiteral("19200,N,8,1")));
    OpenPort();
    EXPECT_FALSE(port.SetCommPort(2));
    EXPECT_EQ(port.LastError().Code, CommError::Kind::PortAlreadyOpen);
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_TRUE(port.SetRTSEnable(false));
    ASSERT_TRUE(port.SetPortOpen(false));
    EXPECT_TRUE(port.SetPortOpen(false)); // closing a closed port is no failure
    OpenPort();
    EXPECT_EQ(port.Settings(), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(port.RThreshold(), 1);
    EXPECT_EQ(port.InputLen(), 1);
    EXPECT_FALSE(port.RTSEnable());
    pty.Write("\x01\x02");
    EXPECT_TRUE(WaitUntil([&] { return received.size() == 2; }));
}

// A closed port gives no Input at all, which is distinct from the empty but present input of an
// open port with nothing waiting.
TEST_F(PtyPort, ReadsFailWhileClosedAndGiveNothingWhenEmpty)
{
    EXPECT_FALSE(port.Input().has_value());
    EXPECT_EQ(port.LastError().Code, CommError::Kind::PortNotOpen);
    EXPECT_EQ(ReceivedValue(port), 0);
    OpenPort();
    const std::optional<QByteArrayView> text = port.Input();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->isEmpty());
}

// With threshold 0 no event fires, so the bytes are collected by polling Input until all three
// have arrived.
TEST_F(PtyPort, NoReceiveEventsWithoutThresholdButInputStillReads)
{
    ASSERT_TRUE(port.SetRThreshold(0));
    ASSERT_TRUE(port.SetInputLen(0));
    OpenPort();
    pty.Write("abc");
    QByteArray all;
    ASSERT_TRUE(WaitUntil([&] {
        if (const auto text = port.Input())
            all += text->toByteArray();
        return all.size() == 3;
    }));
    EXPECT_EQ(all, QByteArray("abc"));
    EXPECT_TRUE(events.empty());
}

// Port 255 has no device under the default lookup, and the error names "COM 255". A second
// SerialPort on the already open pty is refused as in use, and the first port stays open.
TEST_F(PtyPort, OpenFailsClearlyForMissingAndHeldDevices)
{
    SerialPort missing;
    missing.SetDeviceLookup([](int) { return QStringLiteral("/dev/verbanel-no-such-device"); });
    EXPECT_FALSE(missing.SetPortOpen(true));
    EXPECT_EQ(missing.LastError().Code, CommError::Kind::NoSuchPort);
    EXPECT_FALSE(missing.PortOpen());

    SerialPort unnumbered;
    ASSERT_TRUE(unnumbered.SetCommPort(255));
    EXPECT_FALSE(unnumbered.SetPortOpen(true));
    EXPECT_EQ(unnumbered.LastError().Code, CommError::Kind::NoSuchPort);
    EXPECT_TRUE(unnumbered.LastError().Text.contains(QLatin1String("COM 255")));

    OpenPort();
    SerialPort second;
    second.SetDeviceLookup([this](int) { return pty.SlavePath(); });
    EXPECT_FALSE(second.SetPortOpen(true));
    EXPECT_EQ(second.LastError().Code, CommError::Kind::PortInUse);
    EXPECT_TRUE(port.PortOpen());
}

// Closing the master is seen as a hang-up: the port closes on its own, Disconnected fires exactly
// once, the error becomes DeviceLost, and no spurious bytes arrive.
TEST_F(PtyPort, HangUpClosesThePortOnceAndQuietly)
{
    int disconnected = 0;
    QObject::connect(&port, &SerialPort::Disconnected, [&] { ++disconnected; });
    OpenPort();
    pty.Write("\x05\x06\x07");
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 3; }));

    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !port.PortOpen(); }, 2000));
    RunEventsFor(100);
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(port.LastError().Code, CommError::Kind::DeviceLost);
    EXPECT_EQ(received.size(), 3u);
}

// 4 MiB are written in 64 KiB chunks (64 chunks) from a separate thread. A 5 ms timer has to tick
// meanwhile, which shows that the flood never starves the event loop.
TEST_F(PtyPort, FloodNeverStallsAndLeavesTimersTicking)
{
    OpenPort();
    constexpr std::size_t Total = 4 * 1024 * 1024;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (std::size_t sent = 0; sent < Total && !stop; sent += chunk.size()) {
            // Byte values follow the global index modulo 251, so the check at the end can compare
            // received[i] with i % 251 across chunk boundaries.
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<std::uint8_t>((sent + i) % 251);
            pty.Write(chunk);
        }
    });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    const bool complete = WaitUntil([&] { return received.size() >= Total; }, 60000);
    // Stopping and joining the writer before the ASSERT means a timeout cannot leave a joinable
    // thread to be destroyed.
    stop = true;
    writer.join();
    ASSERT_TRUE(complete) << received.size() << " of " << Total;
    EXPECT_GT(ticks, 0);
    for (std::size_t i = 0; i < Total; ++i)
        ASSERT_EQ(received[i], i % 251) << "at byte " << i;
}

} // namespace
