/*
 * Tests that SerialPort respects and takes the usual serial locks on a pseudo-terminal: UUCP lock
 * files in each of its lock directories, flock() on the device, and exclusive mode. A test points
 * the port at the pty and a temporary lock folder through LockedPort, then plants a lock or takes
 * a flock as another program would. It then opens the port and checks either the refusal, with its
 * holder and text, or the lock the port writes and removes on close. Lock files are compared byte
 * for byte, so a refusal must leave a foreign lock exactly as it was.
 */
#include "serial/PortLock.h"
#include "serial/SerialPort.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Pty.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Expected holder texts use the same ProcessName call as the port does, not a fixed name.
const QString OwnName = ProcessName(::getpid());

QByteArray OurLock()
{
    // Our lock in the standard layout: the pid right-aligned in ten characters plus a newline, as
    // the last test checks for 42.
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

    // Every port number resolves to the one path, and only the test's folder is searched for
    // locks.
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

    // Declared before port, so members are destroyed in reverse order and the port goes first,
    // while the pty and lock folder still exist.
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
    // LOCK_NB makes flock fail at once instead of waiting, and closing the descriptor drops any
    // lock taken here, so the probe leaves nothing behind; a device that won't open counts as not
    // free.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

int ExclusiveMode(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Starts at -1, so a query that writes nothing is told apart from 0 (clear) and 1 (set).
    int exclusive = -1;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive;
}

struct LockCase
{
    LockLayout Layout;
    bool Alive;
    // Picks both which kind of process holds the lock and whether the name in the file is this
    // program's own or another's.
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
    // A live holder is a running child kept for the test's length; a gone one gets a pid that
    // names no running process.
    if (c.Alive) {
        holder = std::make_unique<LockHolder>(c.Program);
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
    // Refusal must not depend on layout or name: holder shown as PID and process name, lock path
    // in the text, file unchanged, and no flock left by the failed attempt.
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
    // A gone holder's lock is replaced with our standard lock, the note reports the removal, and
    // the close removes the file and clears the note.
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
    // Hidden files are listed too, so no temporary or leftover file may remain in the folder.
    EXPECT_EQ(QDir(lockDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Every lock directory counts, and every name the lock goes by: the device's file name as UUCP
// names it, and the name the port was opened by.
TEST_F(LockedPort, ALockInAnyDirectoryUnderEitherNameIsRespected)
{
    QTemporaryDir other;
    port.SetLockDirectories({lockDir.path(), other.path()});
    const LockHolder holder(LockHolder::Program::Other);
    const QString uucpName = QStringLiteral("LCK..") + QFileInfo(pty.SlavePath()).fileName();
    // A ten-character lock without a name, in the second folder only, must still refuse; the
    // holder's name then comes from the running process.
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
    // Use set the lock directories back to the test folder alone, so the second folder is added
    // again.
    port.SetLockDirectories({lockDir.path(), other.path()});
    const QString linkLock = lockDir.filePath(PortLock::LockNames(link).front());
    ASSERT_TRUE(WriteFileBytes(
        linkLock, LockFileContent(LockLayout::Qt, holder.Pid(), QStringLiteral("cutecom"))));
    EXPECT_FALSE(port.SetPortOpen(true));
    EXPECT_EQ(port.LastError().Holder, QStringLiteral("PID %1 (sleep)").arg(holder.Pid()));
    ASSERT_TRUE(QFile::remove(linkLock));
    // Once the link's lock is gone the open succeeds, so the earlier refusals came from the locks.
    EXPECT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
}

TEST_F(LockedPort, ALockThatNamesNoProcessIsRespectedAndSaidSo)
{
    // Empty, text-only and zero-pid files name no process; each refuses the open and must not be
    // taken for stale and removed.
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
    // The pipe makes the parent wait until the child has tried the flock; the byte says whether it
    // got it.
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray device = QFile::encodeName(pty.SlavePath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &locked, 1);
        // The child keeps its descriptor, and so the flock, until it is killed, and never returns
        // into the test.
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
    // Refused on the flock alone, and the failed open must not leave a lock file of its own.
    EXPECT_FALSE(QFileInfo::exists(LockPath()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Killing and reaping the child closes its descriptor, so its flock is released before the
    // retry.
    EXPECT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
}

// One device under two names: a symbolic link to it and its own path lock each other out, in
// either order, under the lock of the device itself.
TEST_F(LockedPort, TheSameDeviceUnderTwoNamesOpensOnce)
{
    const QString link = lockDir.filePath(QStringLiteral("adapter"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    // Each pass closes the first port, leaving the device free for the next order.
    for (const bool linkFirst : {true, false}) {
        SCOPED_TRACE(linkFirst ? "link first" : "device first");
        SerialPort first;
        SerialPort second;
        Use(first, linkFirst ? link : pty.SlavePath());
        Use(second, linkFirst ? pty.SlavePath() : link);
        ASSERT_TRUE(first.SetPortOpen(true)) << first.LastError().Text.toStdString();
        // The lock is under the device's own name even when opened through the link, which is why
        // the other name is refused with our pid.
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

// The real lock directories: QSerialPort's own lock file becomes ours in the standard layout,
// which another Qt program respects all the same, and goes with the close.
TEST(PortLockSystem, QSerialPortsLockFileBecomesOursAndGoesWithTheClose)
{
    Pty pty;
    SerialPort port;
    // Without SetLockDirectories the port uses the system lock directories, where SystemLockFile
    // looks for the lock.
    port.SetDeviceLookup([&pty](int) { return pty.SlavePath(); });
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
    const QString lockPath = SystemLockFile(pty.SlavePath());
    ASSERT_FALSE(lockPath.isEmpty());
    EXPECT_EQ(ReadFileBytes(lockPath), OurLock());

    QSerialPort qtPort(pty.SlavePath());
    // A plain QSerialPort on the same device is refused and must leave our lock file untouched.
    EXPECT_FALSE(qtPort.open(QIODevice::ReadWrite));
    EXPECT_EQ(ReadFileBytes(lockPath), OurLock());

    ASSERT_TRUE(port.SetPortOpen(false));
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

TEST(PortLockRead, ReadsEveryLayoutInUse)
{
    const struct
    {
        QByteArray Content;
        std::optional<qint64> Pid;
        const char* Name;
    } rows[] = {
        {"      1234\n", 1234, ""},
        {"1234", 1234, ""},
        {"      1234 minicom root\n", 1234, "minicom"},
        {"8660\n/usr/bin/verbanel-log\nhost\nmachine\nboot\n", 8660, "verbanel-log"},
        {LockFileContent(LockLayout::Binary, 31337, {}), 31337, ""},
        {"", std::nullopt, ""},
        {"0\n", std::nullopt, ""},
        {"12 34\n", std::nullopt, ""},
        {"99999999999\n", std::nullopt, ""},
        {"4194305\n", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Content.toHex().toStdString());
        const LockContent lock = PortLock::ReadLock(row.Content);
        EXPECT_EQ(lock.Pid, row.Pid);
        // A row without a pid expects none, and its name is not checked.
        if (row.Pid) {
            EXPECT_EQ(lock.Name, QLatin1String(row.Name));
        }
    }
    EXPECT_EQ(PortLock::StandardLock(42), QByteArray("        42\n"));
    // A /dev/pts path gives two names, pts joined by an underscore and the bare number; other
    // devices give one from the file name.
    EXPECT_EQ(PortLock::LockNames(QStringLiteral("/dev/pts/3")),
              (QStringList{"LCK..pts_3", "LCK..3"}));
    EXPECT_EQ(PortLock::LockNames(QStringLiteral("/dev/ttyUSB0")), QStringList{"LCK..ttyUSB0"});
}

} // namespace
