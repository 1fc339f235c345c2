#include "settings/ProfileFile.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Programs.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "support/SettingsFolder.h"
#include "support/ShutdownStates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Write(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(WriteFileBytes(path, contents));
}

// Until the program handles SIGTERM itself, the signal's default would end it.
bool WaitUntilItCatchesTerm(const ProgramProcess& program)
{
    return WaitUntil([&] { return CatchesSignal(program.Pid(), SIGTERM); }, 20000);
}

// The two states the writer alternates between, as the settings file holds them.
QByteArray StoredState(const QByteArray& before, bool odd)
{
    std::string contents = before.toStdString();
    for (const ProfileWrite& w : AlternatingShutdownWrites(odd))
        contents = *ProfileFile::WriteValue(contents, w.Section, w.Key, w.Value);
    return QByteArray::fromStdString(contents);
}

TEST(FaultProgramTest, AKillAtAnyMomentLeavesTheOldSettingsOrTheNew)
{
    SettingsFolder folder;
    const QString path = folder.FilePath();
    const QByteArray before = "; my own notes\n[Port Devices]\n1=/dev/ttyUSB0\n";
    Write(path, before);
    const QByteArray even = StoredState(before, false);
    const QByteArray odd = StoredState(even, true);
    ASSERT_EQ(StoredState(odd, false), even);

    QRandomGenerator random(20261213);
    int sawEven = 0;
    int sawOdd = 0;
    for (int kill = 0; kill < 200; ++kill) {
        QProcess writer;
        writer.start(QStringLiteral(VERBANEL_SETTINGS_WRITER_PATH), {path});
        ASSERT_TRUE(writer.waitForReadyRead(5000));
        QThread::usleep(random.bounded(5000));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        writer.waitForFinished(5000);

        const QByteArray after = ReadFileBytes(path);
        ASSERT_TRUE(after == even || after == odd) << "after kill " << kill << ":\n"
                                                   << after.toStdString();
        ++(after == even ? sawEven : sawOdd);
    }
    // Killed in both halves of the cycle, so both outcomes were really at stake.
    EXPECT_GT(sawEven, 0);
    EXPECT_GT(sawOdd, 0);
}

TEST(FaultProgramTest, AFolderThatCannotBeWrittenEndsNormallyAndKeepsTheOldFile)
{
    SettingsFolder folder;
    const QString path = folder.FilePath();
    const QByteArray old = "[Port Devices]\n1=/dev/verbanel-absent\n[Calibration]\nCh1Min=7\n";
    Write(path, old);

    // Permissions do not bind root: then the program runs as nobody, for whom they do.
    QStringList prefix;
    ::chmod(QFile::encodeName(folder.Dir()).constData(), 0555);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    if (::geteuid() == 0) {
        prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("--")};
        if (QProcess::execute(prefix.first(),
                              prefix.mid(1) + QStringList{QStringLiteral("test"),
                                                          QStringLiteral("-r"), path}) != 0)
            GTEST_SKIP() << "cannot run the program as an unprivileged user here";
    }
    ProgramProcess program(folder.Dir(), prefix);
    ASSERT_TRUE(WaitUntilItCatchesTerm(program));
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(program.Terminate(), 0);
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(QDir(folder.Dir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Verbanel.ini"});
    ::chmod(QFile::encodeName(folder.Dir()).constData(), 0700);
}

// Started before the user may use the port: refused, and opened by itself once access is
// granted (a udev rule, say), with no click. The frames that then come are what exit stores.
TEST(FaultProgramTest, ARefusedPortOpensOnceAccessIsGranted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    Pty pty;
    const QByteArray device = QFile::encodeName(pty.SlavePath());
    ASSERT_EQ(::chmod(device.constData(), 0600), 0);
    SettingsFolder folder;
    folder.Write("[Port Devices]\n1=" + device + "\n");
    // The user's own settings file, in a folder of the user's.
    ::chmod(QFile::encodeName(folder.Dir()).constData(), 0777);
    ASSERT_EQ(::chown(QFile::encodeName(folder.FilePath()).constData(), 65534, 65534), 0);
    const QStringList nobody = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                QStringLiteral("--")};
    if (QProcess::execute(nobody.first(), nobody.mid(1) + QStringList{QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "cannot run the program as an unprivileged user here";

    ProgramProcess program(folder.Dir(), nobody);
    ASSERT_TRUE(WaitUntilItCatchesTerm(program));
    RunEventsFor(3000); // the splash, then the refused open
    EXPECT_FALSE(HoldsDevice(program.Pid(), pty.SlavePath()));
    ASSERT_EQ(::chmod(device.constData(), 0666), 0);
    // Tried again within a second.
    ASSERT_TRUE(WaitUntil([&] { return HoldsDevice(program.Pid(), pty.SlavePath()); }));
    const std::string frame = "\xff\x10\x20\x30\x40\x50\x60\x70\x80";
    for (int i = 0; i < 20; ++i) {
        pty.Write(frame);
        RunEventsFor(20);
    }
    ASSERT_TRUE(WaitUntil([&] { return UnreadBytes(pty.SlavePath()) == 0; }));
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(program.Terminate(), 0);
    const QByteArray stored = folder.Read();
    EXPECT_TRUE(stored.contains("[Calibration]\nCh1Min=16\nCh1Max=16\n")) << stored.toStdString();
}

// A FIFO where the settings file should be: the program comes up with the defaults instead of
// waiting in its open, a SIGTERM ends it as File > Exit does, and the FIFO is neither written nor
// replaced.
TEST(FaultProgramTest, ASettingsFileThatIsAFifoGivesDefaultsAndIsNeverWritten)
{
    SettingsFolder folder;
    const QByteArray path = QFile::encodeName(folder.FilePath());
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    // Whatever the program writes into it would wait here.
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    ProgramProcess program(folder.Dir());
    ASSERT_TRUE(WaitUntilItCatchesTerm(program));
    RunEventsFor(2500); // the splash, then the window
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(program.Terminate(), 0);

    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(QDir(folder.Dir()).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{"Verbanel.ini"});
}

TEST(FaultProgramTest, HoursOfStreamLeaveMemoryAndDescriptorsAsTheyWere)
{
    // The flood compresses time: in 15 s the program takes far more frames than a real
    // interface sends in a day.
    SimProcess sim({QStringLiteral("--flood")});
    ASSERT_FALSE(sim.Device().isEmpty());
    SettingsFolder config;
    config.Write("[Port Devices]\n1=" + sim.Device().toLocal8Bit() + "\n");

    ProgramProcess program(config.Dir());
    ASSERT_TRUE(WaitUntilItCatchesTerm(program));
    // Past the splash, and past the 10 s that the link's figures keep, which fill once.
    RunEventsFor(13000);
    const long residentStart = ResidentKiB(program.Pid());
    const qsizetype descriptorsStart = OpenDescriptors(program.Pid());
    RunEventsFor(15000);
    const long residentEnd = ResidentKiB(program.Pid());
    const qsizetype descriptorsEnd = OpenDescriptors(program.Pid());
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(program.Terminate(), 0);

    EXPECT_EQ(descriptorsEnd, descriptorsStart);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back on purpose; resident memory says nothing here.
    (void)residentStart;
    (void)residentEnd;
#else
    EXPECT_LE(residentEnd - residentStart, 1024)
        << residentStart << " KiB -> " << residentEnd << " KiB";
#endif
}

} // namespace
