/*
 * Checks the serial access diagnosis in two layers: pure functions fed hand-built facts, and the
 * same functions fed facts read from the running system. Table rows drive PermissionAdvice and
 * BusyAdvice with a device's owner, group and mode, the user's listed and session groups, lock
 * files and the process list, and each row asserts the exact text produced. ParseLockPid is tried
 * on ASCII and native binary lock contents. The system tests use real lock files, /proc and a
 * temporary file as the device, and AccessAdvice is checked to speak only for permission and busy
 * errors on an existing device.
 */
#include "serial/AccessDiagnosis.h"
#include "support/Files.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <unistd.h>

namespace {

// alice (uid 1000) is listed in dialout; uucp lists nobody.
const QList<GroupEntry> KnownGroups = {
    {"root", 0, {}},     {"tty", 5, {}},    {"uucp", 14, {}}, {"dialout", 20, {"alice"}},
    {"alice", 1000, {}}, {"bob", 1001, {}},
};

// The same user with gid 20 among this session's groups and without it; the group table lists the
// user in gid 20 either way, so only the session differs.
const UserFacts AliceInSession{"alice", 1000, 1000, {1000, 20}};
const UserFacts AliceBeforeJoining{"alice", 1000, 1000, {1000}};

// One permission row: a test name, the device's path, owner uid, owner name, gid and mode, the
// user's facts, and the exact advice expected.
struct PermissionCase
{
    const char* Name;
    DeviceFacts Device;
    UserFacts User;
    QString Expected;
};

// The mode is shown as owner, group and other triplets: 0660 reads rw-rw----, and 0620 reads
// rw--w---- because group write without read is a lone w.
const PermissionCase PermissionCases[] = {
    {"MemberWithTheGroupInSession",
     {"/dev/ttyUSB0", 0, "root", 20, 0660},
     AliceInSession,
     "/dev/ttyUSB0 belongs to group dialout (mode rw-rw----).\n"
     "alice is in group dialout and this session has it.\n"
     "Something other than its mode refuses access, such as an access list or a security module "
     "(AppArmor, SELinux)."},
    {"MemberSinceAfterThisSessionStarted",
     {"/dev/ttyUSB0", 0, "root", 20, 0660},
     AliceBeforeJoining,
     "/dev/ttyUSB0 belongs to group dialout (mode rw-rw----).\n"
     "alice joined group dialout after this session started: log out and in again."},
    {"MemberThroughThePrimaryGroup",
     {"/dev/ttyACM0", 0, "root", 14, 0660},
     {"carol", 1002, 14, {1002}},
     "/dev/ttyACM0 belongs to group uucp (mode rw-rw----).\n"
     "carol joined group uucp after this session started: log out and in again."},
    {"NotAMemberGetsTheUsermodLine",
     {"/dev/ttyACM0", 0, "root", 14, 0660},
     AliceInSession,
     "/dev/ttyACM0 belongs to group uucp (mode rw-rw----).\n"
     "alice is not in group uucp. Join it with:\n"
     "sudo usermod -aG uucp alice\n"
     "then log out and in again."},
    {"UnnamedGroupByNumber",
     {"/dev/ttyUSB3", 0, "root", 4242, 0660},
     AliceInSession,
     "/dev/ttyUSB3 belongs to group 4242 (mode rw-rw----).\n"
     "alice is not in group 4242. Join it with:\n"
     "sudo usermod -aG 4242 alice\n"
     "then log out and in again."},
    {"GroupWithoutReadWriteNeedsRoot",
     {"/dev/ttyS0", 0, "root", 5, 0620},
     AliceInSession,
     "/dev/ttyS0 belongs to group tty (mode rw--w----).\n"
     "Its group may not read and write it, so joining tty would not help.\n"
     "Only root can open it."},
    {"GroupWithoutReadWriteNamesTheOwner",
     {"/dev/ttyUSB1", 1001, "bob", 20, 0600},
     AliceInSession,
     "/dev/ttyUSB1 belongs to group dialout (mode rw-------).\n"
     "Its group may not read and write it, so joining dialout would not help.\n"
     "Only its owner bob and root can open it."},
    {"OwnerWhoseModeShutsOutTheOwner",
     {"/dev/ttyUSB2", 1000, "alice", 20, 0060},
     AliceBeforeJoining,
     "/dev/ttyUSB2 belongs to group dialout (mode ---rw----).\n"
     "alice owns it, but its mode does not let the owner read and write it: chmod u+rw "
     "/dev/ttyUSB2"},
};

class AccessDiagnosisPermission : public testing::TestWithParam<PermissionCase>
{
};

// Compares the whole text, so any change of wording or line order shows up here.
TEST_P(AccessDiagnosisPermission, SaysCauseAndFix)
{
    const PermissionCase& row = GetParam();
    EXPECT_EQ(PermissionAdvice(row.Device, row.User, KnownGroups), row.Expected);
}

// Each row's Name becomes the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(AccessDiagnosis, AccessDiagnosisPermission,
                         testing::ValuesIn(PermissionCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The pid passed to BusyAdvice as this process; its lock and its open descriptor are both left out
// of the report.
constexpr qint64 OurPid = 500;
// The fields are pid, command name and whether the process has the device open.
const ProcessEntry Init{1, "systemd", false};
const ProcessEntry Ourselves{OurPid, "verbanel", true};

struct BusyCase
{
    const char* Name;
    QList<LockFile> Locks;
    QList<ProcessEntry> Processes;
    QString Expected;
};

const BusyCase BusyCases[] = {
    {"LiveLockNamesItsProcessOnce",
     {{"/run/lock/LCK..ttyUSB0", 1234}},
     {Init, Ourselves, {1234, "minicom", true}},
     "Process 1234 (minicom) holds the lock file /run/lock/LCK..ttyUSB0."},
    {"StaleLockCanBeRemoved",
     {{"/run/lock/LCK..ttyUSB0", 4321}},
     {Init, Ourselves},
     "The lock file /run/lock/LCK..ttyUSB0 is stale (process 4321 no longer runs) and can be "
     "removed: sudo rm /run/lock/LCK..ttyUSB0"},
    {"LockWithoutPid",
     {{"/run/lock/LCK..ttyUSB0", std::nullopt}},
     {Init},
     "The lock file /run/lock/LCK..ttyUSB0 names no process; if no program uses the port, it can "
     "be removed."},
    {"OwnLockIgnoredAnotherOpener",
     {{"/run/lock/LCK..ttyUSB0", OurPid}},
     {Init, Ourselves, {777, "screen", true}, {778, "", true}},
     "Process 777 (screen) has /dev/ttyUSB0 open.\nProcess 778 has /dev/ttyUSB0 open."},
    {"ModemManagerRunning",
     {},
     {Init, Ourselves, {640, "ModemManager", false}},
     "ModemManager is running; it opens new serial devices for a few seconds to probe them.\n"
     "Wait a few seconds and retry, or stop it (sudo systemctl disable --now ModemManager), or "
     "make it ignore the device with a udev rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\"."},
    {"NothingFound",
     {},
     {Init, Ourselves},
     "No lock file and no other process using /dev/ttyUSB0 was found; a process of another user "
     "may hold it unseen."},
};

class AccessDiagnosisBusy : public testing::TestWithParam<BusyCase>
{
};

TEST_P(AccessDiagnosisBusy, NamesTheHolder)
{
    const BusyCase& row = GetParam();
    // The device path is fixed at /dev/ttyUSB0, which the expected texts repeat.
    EXPECT_EQ(BusyAdvice("/dev/ttyUSB0", row.Locks, row.Processes, OurPid), row.Expected);
}

INSTANTIATE_TEST_SUITE_P(AccessDiagnosis, AccessDiagnosisBusy, testing::ValuesIn(BusyCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The value's sizeof(int) bytes in host byte order, which is the binary lock form ParseLockPid
// must also accept.
QByteArray NativeInt(int value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(AccessDiagnosisLockPid, ReadsTheAsciiAndBinaryForms)
{
    // Accepted forms are padded ASCII, ASCII without a newline, a native binary int and the first
    // line of a multi-line file. Rejected are empty content, zero, a negative number, digits split
    // by a space, non-digits and an eleven-digit number.
    const struct
    {
        QByteArray Content;
        std::optional<qint64> Pid;
    } rows[] = {
        {"      1234\n", 1234},
        {"1234", 1234},
        {NativeInt(31337), 31337},
        {"", std::nullopt},
        {"0\n", std::nullopt},
        {NativeInt(-5), std::nullopt},
        {"12 34\n", std::nullopt},
        {"pid\n", std::nullopt},
        {"99999999999\n", std::nullopt},
        {"8660\nverbanel-log\nhost\n", 8660}, // Qt's own lock files
    };
    for (const auto& row : rows) {
        // Traced in hex because some rows hold binary bytes that would not print.
        SCOPED_TRACE(row.Content.toHex().toStdString());
        EXPECT_EQ(ParseLockPid(row.Content), row.Pid);
    }
}

// Gives the command name of a process as the kernel reports it, newline removed, to compare with
// process entries and advice text.
QString Comm(qint64 pid)
{
    return QString::fromLocal8Bit(
        ReadFileBytes(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
}

// Real lock files in a temporary folder, the real /proc: our parent holds the lock, we hold the
// "device" (a regular file reached through a symbolic link).
TEST(AccessDiagnosisSystem, FindsRealLocksAndOpeners)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lockDir = dir.filePath("lock");
    const QString device = dir.filePath("ttyUSB0");
    const QString link = dir.filePath("adapter");
    ASSERT_TRUE(QDir(dir.path()).mkdir("lock"));
    const qint64 parent = qint64(::getppid());
    // The parent's pid in the padded ten-character ASCII form, making a lock that is live while
    // the test runs.
    ASSERT_TRUE(WriteFileBytes(lockDir + "/LCK..ttyUSB0",
                               QByteArray::number(parent).rightJustified(10, ' ') + '\n'));
    ASSERT_TRUE(WriteFileBytes(lockDir + "/LCK..ttyS1", "1\n"));
    // An oversized lock for another name, which must not match the device reached through the
    // link.
    ASSERT_TRUE(WriteFileBytes(lockDir + "/LCK..ttyUSB9", QByteArray(1 << 20, '7')));
    ASSERT_TRUE(WriteFileBytes(device, "bytes"));
    ASSERT_TRUE(QFile::link(device, link));
    QFile held(device);
    // The open descriptor makes this process appear as a holder of the device in the scan.
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));

    // Only LCK..ttyUSB0 matches, because the link resolves to ttyUSB0.
    const QList<LockFile> locks = SystemAccessFacts::LockFiles(link, lockDir);
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(locks[0].Path, lockDir + "/LCK..ttyUSB0");
    EXPECT_EQ(locks[0].Pid, parent);
    // A megabyte of digits still counts as a lock but gives no pid.
    const QList<LockFile> huge = SystemAccessFacts::LockFiles("/dev/ttyUSB9", lockDir);
    ASSERT_EQ(huge.size(), 1);
    EXPECT_EQ(huge[0].Pid, std::nullopt);
    EXPECT_TRUE(SystemAccessFacts::LockFiles(link, dir.filePath("missing")).isEmpty());

    const qint64 self = SystemAccessFacts::OwnPid();
    EXPECT_EQ(self, qint64(::getpid()));
    // The scan flags each process whose descriptors reach the link's target.
    const QList<ProcessEntry> processes = SystemAccessFacts::Processes(link);
    const auto find = [&](qint64 pid) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const ProcessEntry& process) { return process.Pid == pid; });
    };
    ASSERT_NE(find(self), processes.end());
    // Holding `held` open makes this process a holder, while its parent is listed without holding
    // the device.
    EXPECT_TRUE(find(self)->HoldsDevice);
    EXPECT_EQ(find(self)->Name, Comm(self));
    ASSERT_NE(find(parent), processes.end());
    EXPECT_FALSE(find(parent)->HoldsDevice);
    EXPECT_TRUE(SystemAccessFacts::Processes(link, dir.filePath("missing")).isEmpty());

    // Here BusyAdvice returns the report text directly.
    const QString advice = BusyAdvice(link, locks, processes, self);
    EXPECT_TRUE(advice.startsWith(QStringLiteral("Process %1 (%2) holds the lock file %3.")
                                      .arg(QString::number(parent), Comm(parent), locks[0].Path)))
        << advice.toStdString();
    // The report must not mention this process's pid anywhere.
    EXPECT_FALSE(advice.contains(QString::number(self))) << advice.toStdString();
}

TEST(AccessDiagnosisSystem, ReadsADevicesOwnerGroupAndMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath("ttyUSB0");
    ASSERT_TRUE(WriteFileBytes(device, ""));
    ASSERT_TRUE(
        QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    const std::optional<DeviceFacts> facts = SystemAccessFacts::Device(device);
    ASSERT_TRUE(facts.has_value());
    // 0640 comes from owner read, owner write and group read.
    EXPECT_EQ(facts->Mode, 0640u);
    EXPECT_EQ(facts->OwnerUid, uint(::getuid()));
    EXPECT_EQ(facts->Gid, QFileInfo(device).groupId());
    EXPECT_FALSE(SystemAccessFacts::Device(dir.filePath("missing")).has_value());

    const UserFacts user = SystemAccessFacts::User();
    EXPECT_EQ(user.Uid, uint(::getuid()));
    // The effective gid must be among the process's groups.
    EXPECT_TRUE(user.ProcessGroups.contains(uint(::getegid())));
}

TEST(AccessDiagnosis, AdvisesOnlyOnPermissionAndBusyWithADevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath("ttyUSB0");
    ASSERT_TRUE(WriteFileBytes(device, ""));

    // Neither a generic failure nor a vanished port gets advice, whatever the path.
    EXPECT_TRUE(AccessAdvice({CommError::Kind::Failed, "failed", device}).isEmpty());
    EXPECT_TRUE(AccessAdvice({CommError::Kind::NoSuchPort, "gone", device}).isEmpty());
    // An empty path or a missing device gives no advice even for permission and busy errors.
    EXPECT_TRUE(AccessAdvice({CommError::Kind::PermissionDenied, "denied", ""}).isEmpty());
    EXPECT_TRUE(AccessAdvice({CommError::Kind::PortInUse, "busy", ""}).isEmpty());
    EXPECT_TRUE(AccessAdvice({CommError::Kind::PermissionDenied, "denied", dir.filePath("missing")})
                    .isEmpty());

    // A refused open on an existing device is explained starting from its group.
    EXPECT_TRUE(AccessAdvice({CommError::Kind::PermissionDenied, "denied", device})
                    .startsWith(device + " belongs to group "));
    const QString busy = AccessAdvice({CommError::Kind::PortInUse, "busy", device});
    EXPECT_FALSE(busy.isEmpty());
    // The busy advice never contains this process's pid.
    EXPECT_FALSE(busy.contains(QString::number(::getpid()))) << busy.toStdString();
}

} // namespace
