/*
 * Exercises the system fact readers against a real temporary folder and the live /proc. The
 * readers cover lock files found for a device path, processes with the device open, bounded reads
 * of lock paths that must never block, a device's owner, group and mode, and the current user's
 * groups. Each test builds its fixtures inside a QTemporaryDir and checks the results against
 * values taken straight from the kernel through getpid, getppid, getuid, getegid and
 * /proc/<pid>/comm. The facts gathered here are then handed to BusyAdvice, Advice and
 * FailureReason, and the resulting text is asserted.
 */
#include "port/SystemAccessFacts.h"
#include "port/ProcessFacts.h"
#include "support/Files.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the kernel's short name for a process, which is the value each process entry's Name is
// compared with. It is trimmed because the comm file ends in a newline.
QString Comm(qint64 pid)
{
    return QString::fromLocal8Bit(
        ReadFileBytes(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
}

// Real lock files in a temporary folder, the real /proc: our parent holds the lock, we hold the
// "device" (a regular file reached through a symbolic link).
TEST(SystemAccessFacts, FindsRealLocksAndOpeners)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lockDir = dir.filePath("lock");
    const QString device = dir.filePath("ttyUSB0");
    const QString link = dir.filePath("adapter");
    ASSERT_TRUE(QDir(dir.path()).mkdir("lock"));
    // The parent stays alive for the whole test, so a lock naming it is a live lock.
    const qint64 parent = qint64(::getppid());
    // The ten-character right-justified ASCII form ends in a newline; for pid 1234 it is six
    // spaces, then 1234, then a newline.
    ASSERT_TRUE(WriteFileBytes(lockDir + "/LCK..ttyUSB0",
                               QByteArray::number(parent).rightJustified(10, ' ') + '\n'));
    // This lock is for another device name, so the lookup through the link must not return it.
    ASSERT_TRUE(WriteFileBytes(lockDir + "/LCK..ttyS1", "1\n"));
    // A one-megabyte lock made only of digits, used below to show that an oversized lock is still
    // reported but yields no pid.
    ASSERT_TRUE(WriteFileBytes(lockDir + "/LCK..ttyUSB9", QByteArray(1 << 20, '7')));
    ASSERT_TRUE(WriteFileBytes(device, "bytes"));
    // The device is reached only through this link, so LockFiles must follow it to the name
    // ttyUSB0 to match LCK..ttyUSB0.
    ASSERT_TRUE(QFile::link(device, link));
    // Keeping this descriptor open is what makes this process a holder of the device in the
    // process scan below.
    QFile held(device);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));

    const QList<LockFile> locks = SystemAccessFacts::LockFiles(link, lockDir);
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(locks[0].Path, lockDir + "/LCK..ttyUSB0");
    EXPECT_EQ(locks[0].Pid, parent);
    // Matched by the name ttyUSB9; its megabyte of digits gives no pid, but the lock still counts.
    const QList<LockFile> huge = SystemAccessFacts::LockFiles("/dev/ttyUSB9", lockDir);
    ASSERT_EQ(huge.size(), 1);
    EXPECT_EQ(huge[0].Pid, std::nullopt);
    // A missing lock folder gives an empty list rather than a failure.
    EXPECT_TRUE(SystemAccessFacts::LockFiles(link, dir.filePath("missing")).isEmpty());

    const qint64 self = SystemAccessFacts::OwnPid();
    EXPECT_EQ(self, qint64(::getpid()));
    // Each entry carries a flag telling whether one of its open descriptors reaches the device
    // behind the link.
    const QList<ProcessEntry> processes = SystemAccessFacts::Processes(link);
    const auto find = [&](qint64 pid) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const ProcessEntry& process) { return process.Pid == pid; });
    };
    // This process is listed and holds the device through `held`; the parent is listed but holds
    // nothing.
    ASSERT_NE(find(self), processes.end());
    EXPECT_TRUE(find(self)->HoldsDevice);
    EXPECT_EQ(find(self)->Name, Comm(self));
    ASSERT_NE(find(parent), processes.end());
    EXPECT_FALSE(find(parent)->HoldsDevice);
    // A missing folder given as the second argument yields no processes at all.
    EXPECT_TRUE(SystemAccessFacts::Processes(link, dir.filePath("missing")).isEmpty());

    // The advice must start with the live lock's owner, named with its comm, and must leave this
    // process out even though it has the device open.
    const QString advice = BusyAdvice(link, locks, processes, self).Details;
    EXPECT_TRUE(advice.startsWith(QStringLiteral("Process %1 (%2) holds the lock file %3.")
                                      .arg(QString::number(parent), Comm(parent), locks[0].Path)))
        << advice.toStdString();
    EXPECT_FALSE(advice.contains(QString::number(self))) << advice.toStdString();
}

// Nothing at a lock path can make a read wait or grow: a FIFO without a writer, a link to
// /dev/zero, a folder give nothing; a huge file gives its first bytes.
TEST(SystemAccessFacts, ReadsOnlyAFewBytesOfARegularFileAndNeverWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    const QString zero = dir.filePath("zero");
    const QString file = dir.filePath("file");
    const QString fileLink = dir.filePath("file-link");
    // A FIFO with no writer, where a blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    ASSERT_TRUE(WriteFileBytes(file, QByteArray(1 << 20, '7')));
    // A link is refused even when it leads to a regular file, as are folders and missing paths.
    ASSERT_TRUE(QFile::link(file, fileLink));

    for (const QString& path : {fifo, zero, dir.path(), fileLink, dir.filePath("missing")})
        EXPECT_FALSE(ProcessFacts::ReadSmallFile(path, 64).has_value()) << path.toStdString();
    // Only the first 64 bytes of the megabyte file come back, together with its modification time
    // in milliseconds since the epoch.
    const std::optional<ProcessFacts::SmallFile> read = ProcessFacts::ReadSmallFile(file, 64);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Bytes, QByteArray(64, '7'));
    EXPECT_EQ(read->WrittenMs, QFileInfo(file).lastModified().toMSecsSinceEpoch());

    // A lock path with something else there names no process, and is still a lock.
    for (const QString& path : {fifo, zero}) {
        // ReadLockFile still reports a lock at such a path, only without a pid; a missing path
        // gives no lock.
        const std::optional<LockFile> lock = SystemAccessFacts::ReadLockFile(path);
        ASSERT_TRUE(lock.has_value());
        EXPECT_EQ(lock->Pid, std::nullopt);
    }
    EXPECT_FALSE(SystemAccessFacts::ReadLockFile(dir.filePath("missing")).has_value());
}

TEST(SystemAccessFacts, ReadsADevicesOwnerGroupAndMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath("ttyUSB0");
    ASSERT_TRUE(WriteFileBytes(device, ""));
    // Owner read and write plus group read gives mode 0640.
    ASSERT_TRUE(
        QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    const std::optional<DeviceFacts> facts = SystemAccessFacts::Device(device);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->Mode, 0640u);
    EXPECT_EQ(facts->OwnerUid, uint(::getuid()));
    EXPECT_EQ(facts->Gid, QFileInfo(device).groupId());
    EXPECT_FALSE(SystemAccessFacts::Device(dir.filePath("missing")).has_value());

    const UserFacts user = SystemAccessFacts::User();
    EXPECT_EQ(user.Uid, uint(::getuid()));
    // The effective group must appear among the groups this process holds.
    EXPECT_TRUE(user.ProcessGroups.contains(uint(::getegid())));
}

TEST(SystemAccessFacts, AdvisesOnlyOnPermissionAndBusyWithADevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath("ttyUSB0");
    ASSERT_TRUE(WriteFileBytes(device, ""));

    // Advice counts as none only when both its headline and its details are empty.
    const auto none = [](const CommError& error) {
        const PortAdvice advice = SystemAccessFacts::Advice(error);
        return advice.Headline.isEmpty() && advice.Details.isEmpty();
    };
    // Advice is given only for PermissionDenied and PortInUse on a device path that exists; other
    // kinds, an empty path or a missing device give nothing.
    EXPECT_TRUE(none({CommError::Kind::Failed, "failed", device}));
    EXPECT_TRUE(none({CommError::Kind::NoSuchPort, "gone", device}));
    EXPECT_TRUE(none({CommError::Kind::PermissionDenied, "denied", ""}));
    EXPECT_TRUE(none({CommError::Kind::PortInUse, "busy", ""}));
    EXPECT_TRUE(none({CommError::Kind::PermissionDenied, "denied", dir.filePath("missing")}));

    const PortAdvice denied =
        SystemAccessFacts::Advice({CommError::Kind::PermissionDenied, "denied", device});
    // For a refused open, the details begin with the device's group.
    EXPECT_TRUE(denied.Details.startsWith(device + " belongs to group "));
    EXPECT_FALSE(denied.Headline.isEmpty());
    const PortAdvice busy = SystemAccessFacts::Advice({CommError::Kind::PortInUse, "busy", device});
    EXPECT_FALSE(busy.Headline.isEmpty());
    // The busy report never names this process, even though the test process could appear in the
    // scan.
    EXPECT_FALSE(busy.Details.contains(QString::number(::getpid()))) << busy.Details.toStdString();
    // The tooltip: the headline first, the report after it.
    const QString reason =
        SystemAccessFacts::FailureReason({CommError::Kind::PortInUse, "busy", device});
    // FailureReason puts the headline first, then the error's own text, then the advice, each on
    // its own line.
    EXPECT_TRUE(reason.startsWith(busy.Headline + QStringLiteral("\nbusy\n")))
        << reason.toStdString();
}

} // namespace
