/*
 * Checks LinkCapture, which copies the reads of a SerialPort into a text file while the port's own
 * handler still receives every byte. The fixture opens port 1 on a pseudo-terminal and collects
 * each byte in received. Send writes to the terminal's other end and waits until every byte has
 * arrived. The cases bound the file to the bytes between Start and Stop, refuse a file that cannot
 * be made, and end cleanly when a write fails.
 */
#include "port/LinkCapture.h"

#include "support/Captures.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Pty.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace {

// A capture of a port that start-up's settings read byte by byte, fed through a pseudo-terminal.
class LinkCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only port number 1 maps to a device; any other number gets an empty path.
        port.SetDeviceLookup([this](int n) { return n == 1 ? pty.SlavePath() : QString(); });
        // Both are set to 1 so that each event reads a single byte, matching the handler that
        // appends one char per call.
        ASSERT_TRUE(port.SetRThreshold(1));
        ASSERT_TRUE(port.SetInputLen(1));
        port.SetOnComm([this] { received.push_back(static_cast<char>(ReceivedValue(port))); });
        ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
    }

    // Sends the bytes in pieces, as an interface does, and waits until the program read them.
    void Send(const QByteArray& bytes)
    {
        const qsizetype before = received.size();
        // Nine-byte pieces with a short event run between them make the capture see many separate
        // reads; the first test expects over 20.
        for (qsizetype at = 0; at < bytes.size(); at += 9) {
            pty.Write(bytes.mid(at, 9).toStdString());
            RunEventsFor(1);
        }
        ASSERT_TRUE(WaitUntil([&] { return received.size() == before + bytes.size(); }));
    }

    static QByteArray Stream(int size)
    {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes.append(static_cast<char>(i % 9 == 0 ? 255 : (i * 37) % 240));
        return bytes;
    }

    QString FilePath(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    Pty pty;
    SerialPort port;
    QByteArray received;
    QTemporaryDir dir;
};

TEST_F(LinkCaptureTest, RecordsEveryReadWhileTheProgramGoesOnReading)
{
    LinkCapture capture(port);
    const QByteArray before = Stream(90);
    Send(before);
    // Started after 90 bytes and stopped before the last 90, so the file must hold exactly the
    // 2000 in between.
    ASSERT_TRUE(capture.Start(FilePath("capture.txt"))) << capture.Error().toStdString();
    EXPECT_TRUE(capture.Running());
    const QByteArray during = Stream(2000);
    Send(during);
    RunEventsFor(50);
    EXPECT_TRUE(capture.Stop());
    EXPECT_FALSE(capture.Running());
    Send(Stream(90));

    EXPECT_EQ(received.size(), 90 + 2000 + 90);
    const CaptureContents read = ReadCaptureText(ReadFileBytes(FilePath("capture.txt")));
    EXPECT_FALSE(read.Damage);
    EXPECT_EQ(CapturedBytes(read), during);
    EXPECT_GT(read.Reads.size(), 20u);
    EXPECT_EQ(capture.FileBytes(), ReadFileBytes(FilePath("capture.txt")).size());
    EXPECT_GT(capture.Duration(), std::chrono::milliseconds(50));
}

TEST_F(LinkCaptureTest, AFileThatCannotBeMadeSaysWhyAndLeavesNothing)
{
    LinkCapture capture(port);
    const QString path = FilePath("no-such-folder/capture.txt");
    EXPECT_FALSE(capture.Start(path));
    EXPECT_FALSE(capture.Running());
    EXPECT_TRUE(capture.Error().contains(QStringLiteral("No such file or directory")))
        << capture.Error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The port reads on.
    Send(Stream(18));
    EXPECT_EQ(received.size(), 18);
}

// A disk that fills up: the file-size limit cuts a write short as a full disk does.
TEST_F(LinkCaptureTest, AFailedWriteEndsItWithWholeLinesOnly)
{
    LinkCapture capture(port);
    int failures = 0;
    QObject::connect(&capture, &LinkCapture::Failed, [&] { ++failures; });
    ASSERT_TRUE(capture.Start(FilePath("full.txt")));

    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ keeps the process alive when the size limit is hit, so the write fails with
    // an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 3000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Send(Stream(2000));
    const bool failed = WaitUntil([&] { return failures > 0; }, 3000);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(failed);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(capture.Running());
    EXPECT_TRUE(capture.Error().startsWith(FilePath("full.txt") + QStringLiteral(": File too")))
        << capture.Error().toStdString();
    const QByteArray text = ReadFileBytes(FilePath("full.txt"));
    EXPECT_GT(text.size(), 100);
    EXPECT_LE(text.size(), 3000);
    // The file must end on a whole line, and what it keeps must be a prefix of the bytes sent.
    EXPECT_TRUE(text.endsWith('\n'));
    const CaptureContents kept = ReadCaptureText(text);
    EXPECT_FALSE(kept.Damage);
    EXPECT_TRUE(Stream(2000).startsWith(CapturedBytes(kept)));
    // The port reads on, and nothing more is written.
    Send(Stream(90));
    EXPECT_EQ(ReadFileBytes(FilePath("full.txt")), text);
}

} // namespace
