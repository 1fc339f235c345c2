#include "port/PortLock.h"
#include "port/LockJudgement.h"
#include "port/SerialPort.h"
#include "port/SystemAccessFacts.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Pty.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString OwnName = ProcessName(::getpid());

QByteArray OurLock()
{
    return PortLock::StandardLock(::getpid());
}

// A SerialPort on a real pseudo-terminal, its lock files in a folder of the test's own.
class LockedPort : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lockDir.isValid());
        Use(port);
    }

    void Use(SerialPort& serial, const QString& device = {})
    {
        const QString path = device.isEmpty() ? pty.SlavePath() : device;
        serial.SetDeviceLookup([path](int) { return path; });
        serial.SetLockDirectories({lockDir.path()});
    }

    // The lock file as QSerialPort and the classic tools name it: LCK..pts_N.
    QString LockPath() const
    {
        return lockDir.filePath(PortLock::LockNames(pty.SlavePath()).front());
    }

    Pty pty;
    QTemporaryDir lockDir;
    SerialPort port;
};

// Whether another opener could take the device's flock now.
bool FlockFree(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

int ExclusiveMode(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = -1;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive;
}

struct LockCase
{
    LockLayout Layout;
    bool Alive;
    LockHolder::Program Program;
};

std::string CaseName(const testing::TestParamInfo<LockCase>& info)
{
    return std::string(LayoutName(info.param.Layout)) + (info.param.Alive ? "Live" : "Gone") +
           (info.param.Program == LockHolder::Program::Same ? "SameProgram" : "OtherProgram");
}

std::vector<LockCase> AllCases()
{
    std::vector<LockCase> cases;
    for (const LockLayout layout :
         {LockLayout::TenCharacters, LockLayout::Binary, LockLayout::PidNameUser, LockLayout::Qt})
        for (const bool alive : {true, false})
            for (const LockHolder::Program program :
                 {LockHolder::Program::Same, LockHolder::Program::Other})
                cases.push_back({layout, alive, program});
    return cases;
}

class LockTable : public LockedPort, public testing::WithParamInterface<LockCase>
{
};

// Every layout in use, naming a live process (refused, the lock left as it was) or one that is
// gone (the lock removed and said so, ours in its place while open, nothing after the close).
TEST_P(LockTable, ALiveHolderIsRefusedAndAGoneOnesLockReplaced)
{
    const LockCase& c = GetParam();
    std::unique_ptr<LockHolder> holder;
    qint64 pid = 0;
    if (c.Alive) {
        holder = std::make_unique<LockHolder>(c.Program, pty.SlavePath());
        pid = holder->Pid();
    } else {
        pid = LockHolder::GonePid();
    }
    const QString name =
        c.Program == LockHolder::Program::Same ? OwnName : QStringLiteral("minicom");
    const QByteArray content = LockFileContent(c.Layout, pid, name);
    ASSERT_TRUE(WriteFileBytes(LockPath(), content));

    const bool opened = port.SetPortOpen(true);
    const CommError& error = port.LastError();
    if (c.Alive) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(error.Code, CommError::Kind::PortInUse);
        const QString holderText =
            QStringLiteral("PID %1 (%2)").arg(QString::number(pid), ProcessName(pid));
        EXPECT_EQ(error.Holder, holderText);
        EXPECT_TRUE(error.Text.contains(QStringLiteral("is in use by ") + holderText))
            << error.Text.toStdString();
        EXPECT_TRUE(error.Text.contains(LockPath())) << error.Text.toStdString();
        EXPECT_EQ(ReadFileBytes(LockPath()), content);
        EXPECT_TRUE(FlockFree(pty.SlavePath()));
        return;
    }
    ASSERT_TRUE(opened) << error.Text.toStdString();
    EXPECT_EQ(port.OpenNote(),
              QStringLiteral("Removed the lock file %1 of PID %2, which no longer runs.")
                  .arg(LockPath(), QString::number(pid)));
    EXPECT_EQ(ReadFileBytes(LockPath()), OurLock());
    ASSERT_TRUE(port.SetPortOpen(false));
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
    EXPECT_TRUE(port.OpenNote().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(PortLock, LockTable, testing::ValuesIn(AllCases()), CaseName);

TEST_F(LockedPort, HoldsItsLockFlockAndExclusiveModeWhileOpenAndNothingAfter)
{
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
    EXPECT_TRUE(port.OpenNote().isEmpty());
    EXPECT_EQ(ReadFileBytes(LockPath()), OurLock());
    EXPECT_FALSE(FlockFree(pty.SlavePath()));
    EXPECT_EQ(ExclusiveMode(pty.SlavePath()), 1);

    ASSERT_TRUE(port.SetPortOpen(false));
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
    EXPECT_TRUE(FlockFree(pty.SlavePath()));
    EXPECT_EQ(ExclusiveMode(pty.SlavePath()), 0);
    EXPECT_EQ(QDir(lockDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Every lock directory counts, and every name the lock goes by: the device's file name as UUCP
// names it, and the name the port was opened by.
TEST_F(LockedPort, ALockInAnyDirectoryUnderEitherNameIsRespected)
{
    QTemporaryDir other;
    port.SetLockDirectories({lockDir.path(), other.path()});
    const LockHolder holder(LockHolder::Program::Other, pty.SlavePath());
    const QString uucpName = QStringLiteral("LCK..") + QFileInfo(pty.SlavePath()).fileName();
    ASSERT_TRUE(WriteFileBytes(other.filePath(uucpName),
                               LockFileContent(LockLayout::TenCharacters, holder.Pid(), {})));
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_EQ(port.LastError().Holder, QStringLiteral("PID %1 (sleep)").arg(holder.Pid()));
    ASSERT_TRUE(QFile::remove(other.filePath(uucpName)));

    // A program given a link names its lock after the link: that lock counts for the port opened
    // by the same link.
    const QString link = other.filePath(QStringLiteral("adapter"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    Use(port, link);
    port.SetLockDirectories({lockDir.path(), other.path()});
    const QString linkLock = lockDir.filePath(PortLock::LockNames(link).front());
    ASSERT_TRUE(WriteFileBytes(
        linkLock, LockFileContent(LockLayout::Qt, holder.Pid(), QStringLiteral("cutecom"))));
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_EQ(port.LastError().Holder, QStringLiteral("PID %1 (sleep)").arg(holder.Pid()));
    ASSERT_TRUE(QFile::remove(linkLock));
    EXPECT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
}

TEST_F(LockedPort, ALockThatNamesNoProcessIsRespectedAndSaidSo)
{
    for (const QByteArray& content : {QByteArray(), QByteArray("locked\n"), QByteArray("0\n")}) {
        ASSERT_TRUE(WriteFileBytes(LockPath(), content));
        EXPECT_FALSE(port.SetPortOpen(true));
        EXPECT_EQ(port.LastError().Code, CommError::Kind::PortInUse);
        EXPECT_TRUE(port.LastError().Text.contains(QLatin1String("names no process")))
            << port.LastError().Text.toStdString();
        EXPECT_EQ(ReadFileBytes(LockPath()), content);
    }
}

// A program that uses flock() alone is respected, and sees our flock in turn.
TEST_F(LockedPort, AnotherProgramsFlockIsRespected)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray device = QFile::encodeName(pty.SlavePath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &locked, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(locked, 1);

    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_EQ(port.LastError().Code, CommError::Kind::PortInUse);
    EXPECT_TRUE(port.LastError().Text.contains(QLatin1String("flock")))
        << port.LastError().Text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
}

// One device under two names: a symbolic link to it and its own path lock each other out, in
// either order, under the lock of the device itself.
TEST_F(LockedPort, TheSameDeviceUnderTwoNamesOpensOnce)
{
    const QString link = lockDir.filePath(QStringLiteral("adapter"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    for (const bool linkFirst : {true, false}) {
        SCOPED_TRACE(linkFirst ? "link first" : "device first");
        SerialPort first;
        SerialPort second;
        Use(first, linkFirst ? link : pty.SlavePath());
        Use(second, linkFirst ? pty.SlavePath() : link);
        ASSERT_TRUE(first.SetPortOpen(true)) << first.LastError().Text.toStdString();
        EXPECT_EQ(ReadFileBytes(LockPath()), OurLock());
        EXPECT_FALSE(second.SetPortOpen(true));
        EXPECT_EQ(second.LastError().Code, CommError::Kind::PortInUse);
        EXPECT_EQ(second.LastError().Holder,
                  QStringLiteral("PID %1 (%2)").arg(QString::number(::getpid()), OwnName));
        EXPECT_TRUE(first.PortOpen());
        ASSERT_TRUE(first.SetPortOpen(false));
        EXPECT_TRUE(second.SetPortOpen(true)) << second.LastError().Text.toStdString();
    }
}

// The real lock directories: our lock file in the standard layout, which another Qt program
// respects all the same, gone with the close.
TEST(PortLockSystem, OurLockFileIsRespectedByAnotherQtProgramAndGoesWithTheClose)
{
    Pty pty;
    SerialPort port;
    port.SetDeviceLookup([&pty](int) { return pty.SlavePath(); });
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
    const QString lockPath = SystemLockFile(pty.SlavePath());
    ASSERT_FALSE(lockPath.isEmpty());
    EXPECT_EQ(ReadFileBytes(lockPath), OurLock());

    QSerialPort qtPort(pty.SlavePath());
    EXPECT_FALSE(qtPort.open(QIODevice::ReadWrite));
    EXPECT_EQ(ReadFileBytes(lockPath), OurLock());

    ASSERT_TRUE(port.SetPortOpen(false));
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

// A program that opened the device by another of its names (a link in /dev/serial/by-id or
// by-path) may name its lock after that name: a live lock under any of them is respected.
TEST_F(LockedPort, ALiveLockUnderAnyOtherNameOfTheDeviceIsRespected)
{
    QTemporaryDir byId;
    QTemporaryDir byPath;
    port.SetAliasDirectories({byId.path(), byPath.path()});
    const QString idLink = byId.filePath(QStringLiteral("usb-FTDI_FT232R_A600bNrf-if00-port0"));
    const QString pathLink = byPath.filePath(QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0-port0"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), idLink));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), pathLink));
    // A link to another device is no name of this one.
    Pty other;
    const QString otherLink = byId.filePath(QStringLiteral("usb-other"));
    ASSERT_TRUE(QFile::link(other.SlavePath(), otherLink));

    const LockHolder holder(LockHolder::Program::Other, pty.SlavePath());
    const QByteArray content = LockFileContent(LockLayout::TenCharacters, holder.Pid(), {});
    for (const QString& link : {idLink, pathLink}) {
        for (const QString& name : PortLock::LockNames(link)) {
            SCOPED_TRACE(name.toStdString());
            const QString lock = lockDir.filePath(name);
            ASSERT_TRUE(WriteFileBytes(lock, content));
            EXPECT_FALSE(port.SetPortOpen(true));
            EXPECT_EQ(port.LastError().Holder, QStringLiteral("PID %1 (sleep)").arg(holder.Pid()));
            EXPECT_EQ(ReadFileBytes(lock), content);
            ASSERT_TRUE(QFile::remove(lock));
        }
    }
    for (const QString& name : PortLock::LockNames(otherLink))
        ASSERT_TRUE(WriteFileBytes(lockDir.filePath(name), content));
    EXPECT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
}

// Sets a file's time this many seconds before now.
void Backdate(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                                 QFileDevice::FileModificationTime));
}

// A lock naming a live process that cannot be its writer: the process started after the lock was
// written, or (the lock not being new) its open files are seen and none is the device. It is
// removed as a stale one is, and said so.
TEST_F(LockedPort, ALockNamingALiveProcessThatIsProvedNotItsIsRemovedAndSaid)
{
    {
        // The PID handed out again: its process started long after the lock was written, though
        // it has the device open now.
        const LockHolder holder(LockHolder::Program::Other, pty.SlavePath());
        ASSERT_TRUE(WriteFileBytes(LockPath(),
                                   LockFileContent(LockLayout::TenCharacters, holder.Pid(), {})));
        Backdate(LockPath(), 3600);
        ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
        EXPECT_EQ(port.OpenNote(),
                  QStringLiteral("Removed the lock file %1: it names PID %2 (sleep), which started "
                                 "after the lock was written.")
                      .arg(LockPath(), QString::number(holder.Pid())));
        EXPECT_EQ(ReadFileBytes(LockPath()), OurLock());
        ASSERT_TRUE(port.SetPortOpen(false));
    }

    // PID 1 started before the lock, even on a machine booted a minute ago, and the lock is old
    // enough to have been followed by an open; whether PID 1's open files are seen decides.
    ASSERT_TRUE(WriteFileBytes(LockPath(), LockFileContent(LockLayout::TenCharacters, 1, {})));
    Backdate(LockPath(), 10);
    const QString init = PidLabel(1, ProcessName(1));
    if (QDir(QStringLiteral("/proc/1/fd")).isReadable()) {
        ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
        EXPECT_EQ(port.OpenNote(),
                  QStringLiteral("Removed the lock file %1: it names %2, which does not have the "
                                 "device open.")
                      .arg(LockPath(), init));
        return;
    }
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_EQ(port.LastError().Code, CommError::Kind::PortInUse);
    EXPECT_TRUE(port.LastError().Text.endsWith(
        QStringLiteral("the lock file %1 names %2, which does not seem to use the port: remove %1 "
                       "if nothing else does")
            .arg(LockPath(), init)))
        << port.LastError().Text.toStdString();
}

// Whatever another user puts at the lock path while the port opens, again and again (a FIFO, a
// link to /dev/zero, nothing), every open ends at once: the port opens, or is refused as in use.
// A try that does not end within the watchdog's time ends the test as failed.
TEST_F(LockedPort, AFifoOrDevZeroSwappedInAtTheLockPathNeverHangsTheOpen)
{
    constexpr int Tries = 400;
    const QByteArray lock = QFile::encodeName(LockPath());
    const QByteArray fifo = QFile::encodeName(lockDir.filePath(QStringLiteral("fifo")));
    const QByteArray link = QFile::encodeName(lockDir.filePath(QStringLiteral("zero")));
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        for (;;) {
            ::mkfifo(fifo.constData(), 0666);
            ::rename(fifo.constData(), lock.constData());
            ::sched_yield();
            ::unlink(lock.constData());
            ::symlink("/dev/zero", link.constData());
            ::rename(link.constData(), lock.constData());
            ::sched_yield();
            ::unlink(lock.constData());
        }
    }

    std::atomic<int> done = 0;
    std::atomic<bool> finished = false;
    std::thread watchdog([&] {
        int seen = -1;
        auto last = std::chrono::steady_clock::now();
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (done != seen) {
                seen = done;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(20)) {
                std::fprintf(stderr, "try %d of %d hung\n", seen + 1, Tries);
                ::kill(swapper, SIGKILL);
                std::_Exit(1);
            }
        }
    });
    int opened = 0;
    int refused = 0;
    QStringList odd;
    for (int i = 0; i < Tries; ++i) {
        if (port.SetPortOpen(true)) {
            ++opened;
            ASSERT_TRUE(port.SetPortOpen(false));
        } else {
            ++refused;
            if (port.LastError().Code != CommError::Kind::PortInUse)
                odd << port.LastError().Text;
            // The diagnosis reads the lock folder too.
            (void)SystemAccessFacts::FailureReason(port.LastError(), port.LockDirectories(),
                                                   port.AliasDirectories());
        }
        ++done;
    }
    finished = true;
    watchdog.join();
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    std::printf("%d tries, 0 hangs: %d opened, %d refused\n", Tries, opened, refused);
    RecordProperty("Tries", Tries);
    RecordProperty("Opened", opened);
    EXPECT_TRUE(odd.isEmpty()) << odd.join(u'\n').toStdString();

    ::unlink(lock.constData());
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
    EXPECT_EQ(ReadFileBytes(LockPath()), OurLock());
}

// Another program's lock that comes and goes: one gone between the look and the read is no lock
// to speak of, never "names no process".
TEST_F(LockedPort, ALockFileThatVanishesWhileReadIsNotSpokenOf)
{
    constexpr int Tries = 400;
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        std::_Exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QByteArray lock = QFile::encodeName(LockPath());
    const QByteArray made = QFile::encodeName(lockDir.filePath(QStringLiteral("made")));
    const QByteArray stale = PortLock::StandardLock(ended);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        for (;;) {
            const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)!::write(fd, stale.constData(), size_t(stale.size()));
            ::close(fd);
            ::rename(made.constData(), lock.constData());
            ::sched_yield();
            ::unlink(lock.constData());
            ::sched_yield();
        }
    }
    int opened = 0;
    QStringList said;
    for (int i = 0; i < Tries; ++i) {
        if (port.SetPortOpen(true)) {
            ++opened;
            ASSERT_TRUE(port.SetPortOpen(false));
            continue;
        }
        const QString reason = SystemAccessFacts::FailureReason(
            port.LastError(), port.LockDirectories(), port.AliasDirectories());
        if (port.LastError().Text.contains(QStringLiteral("names no process")) ||
            reason.contains(QStringLiteral("names no process")))
            said << port.LastError().Text + QStringLiteral(" / ") + reason;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    std::printf("%d tries: %d opened\n", Tries, opened);
    EXPECT_TRUE(said.isEmpty()) << said.size() << " of " << Tries << ": "
                                << said.front().toStdString();
    EXPECT_GT(opened, 0);
}

TEST(PortLockNames, WritesTheStandardLayoutUnderTheDevicesNames)
{
    EXPECT_EQ(PortLock::StandardLock(42), QByteArray("        42\n"));
    EXPECT_EQ(LockContent::Of(PortLock::StandardLock(42)).Pid, 42);
    EXPECT_EQ(PortLock::LockNames(QStringLiteral("/dev/pts/3")),
              (QStringList{"LCK..pts_3", "LCK..3"}));
    EXPECT_EQ(PortLock::LockNames(QStringLiteral("/dev/ttyUSB0")), QStringList{"LCK..ttyUSB0"});
}

// /var/lock is often a link to /run/lock: a folder reached twice is looked in, and locked in, once.
TEST(PortLockNames, TakesEachFolderOnceAndADeviceByWhatItLeadsTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("run-lock"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
    const QString runLock = dir.filePath("run-lock");
    const QString varLock = dir.filePath("var-lock");
    const QString tmp = dir.filePath("tmp");
    ASSERT_TRUE(QFile::link(runLock, varLock));
    EXPECT_EQ(PortLock::DistinctDirectories(
                  {varLock, dir.filePath("missing"), runLock, tmp, runLock + "/", tmp}),
              (QStringList{varLock, tmp}));

    const QString device = dir.filePath("ttyUSB0");
    const QString byId = dir.filePath("usb-FTDI_adapter");
    ASSERT_TRUE(WriteFileBytes(device, ""));
    ASSERT_TRUE(QFile::link(device, byId));
    EXPECT_EQ(PortLock::DeviceBehind(byId), QFileInfo(device).canonicalFilePath());
    EXPECT_EQ(PortLock::DeviceBehind(dir.filePath("missing")), dir.filePath("missing"));
}

} // namespace
