/*
 * Checks the advice shown when a serial device will not open. PermissionAdvice weighs the device's
 * owner, group and mode against the user's account, the groups of this session and the system's
 * group list. BusyAdvice weighs lock files and running processes to name what holds the port.
 * PortFailureReason joins a headline, the port's own error text and the details into one text. The
 * first two are driven by tables whose rows become parameterised tests named after each row's
 * Name.
 */
#include "port/AccessAdvice.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// alice (uid 1000) is listed in dialout; uucp lists nobody.
const QList<GroupEntry> KnownGroups = {
    {"root", 0, {}},     {"tty", 5, {}},    {"uucp", 14, {}}, {"dialout", 20, {"alice"}},
    {"alice", 1000, {}}, {"bob", 1001, {}},
};

// The last list holds the groups this session has: here it includes group 20, which KnownGroups
// lists the user in.
const UserFacts AliceInSession{"alice", 1000, 1000, {1000, 20}};
// Same account, but the session lacks group 20 although KnownGroups lists the user in it.
const UserFacts AliceBeforeJoining{"alice", 1000, 1000, {1000}};

// One row: the device and user facts given, and the headline and details the advice must produce.
struct PermissionCase
{
    const char* Name;
    DeviceFacts Device;
    UserFacts User;
    QString Headline;
    QString Details;
};

// The rows cover several cases. When the session already has a group whose mode allows read and
// write, the refusal must come from elsewhere. A membership the session lacks, including through
// the primary group, asks for a new login. A non-member gets the usermod line. A group id absent
// from KnownGroups is shown as its number. A group without both read and write makes joining
// useless and names who can open it. An owner shut out by the owner bits gets chmod. The mode text
// shows the nine permission bits, so 0620 reads rw--w----.
const PermissionCase PermissionCases[] = {
    {"MemberWithTheGroupInSession",
     {"/dev/ttyUSB0", 0, "root", 20, 0660},
     AliceInSession,
     "Permission denied by something other than the device's mode, such as an access list or a "
     "security module.",
     "/dev/ttyUSB0 belongs to group dialout (mode rw-rw----).\n"
     "alice is in group dialout and this session has it.\n"
     "Something other than its mode refuses access, such as an access list or a security module "
     "(AppArmor, SELinux)."},
    {"MemberSinceAfterThisSessionStarted",
     {"/dev/ttyUSB0", 0, "root", 20, 0660},
     AliceBeforeJoining,
     "Permission denied: log out and in again, so that this session has group dialout.",
     "/dev/ttyUSB0 belongs to group dialout (mode rw-rw----).\n"
     "alice joined group dialout after this session started: log out and in again."},
    {"MemberThroughThePrimaryGroup",
     {"/dev/ttyACM0", 0, "root", 14, 0660},
     {"carol", 1002, 14, {1002}},
     "Permission denied: log out and in again, so that this session has group uucp.",
     "/dev/ttyACM0 belongs to group uucp (mode rw-rw----).\n"
     "carol joined group uucp after this session started: log out and in again."},
    {"NotAMemberGetsTheUsermodLine",
     {"/dev/ttyACM0", 0, "root", 14, 0660},
     AliceInSession,
     "Permission denied: join group uucp (sudo usermod -aG uucp alice), then log out and in again.",
     "/dev/ttyACM0 belongs to group uucp (mode rw-rw----).\n"
     "alice is not in group uucp. Join it with:\n"
     "sudo usermod -aG uucp alice\n"
     "then log out and in again."},
    {"UnnamedGroupByNumber",
     {"/dev/ttyUSB3", 0, "root", 4242, 0660},
     AliceInSession,
     "Permission denied: join group 4242 (sudo usermod -aG 4242 alice), then log out and in again.",
     "/dev/ttyUSB3 belongs to group 4242 (mode rw-rw----).\n"
     "alice is not in group 4242. Join it with:\n"
     "sudo usermod -aG 4242 alice\n"
     "then log out and in again."},
    {"GroupWithoutReadWriteNeedsRoot",
     {"/dev/ttyS0", 0, "root", 5, 0620},
     AliceInSession,
     "Permission denied: Only root can open it.",
     "/dev/ttyS0 belongs to group tty (mode rw--w----).\n"
     "Its group may not read and write it, so joining tty would not help.\n"
     "Only root can open it."},
    {"GroupWithoutReadWriteNamesTheOwner",
     {"/dev/ttyUSB1", 1001, "bob", 20, 0600},
     AliceInSession,
     "Permission denied: Only its owner bob and root can open it.",
     "/dev/ttyUSB1 belongs to group dialout (mode rw-------).\n"
     "Its group may not read and write it, so joining dialout would not help.\n"
     "Only its owner bob and root can open it."},
    {"OwnerWhoseModeShutsOutTheOwner",
     {"/dev/ttyUSB2", 1000, "alice", 20, 0060},
     AliceBeforeJoining,
     "Permission denied: its mode does not let its owner read and write it: chmod u+rw "
     "/dev/ttyUSB2",
     "/dev/ttyUSB2 belongs to group dialout (mode ---rw----).\n"
     "alice owns it, but its mode does not let the owner read and write it: chmod u+rw "
     "/dev/ttyUSB2"},
};

// An empty fixture: it only gives the parameterised tests their row type.
class AccessAdvicePermission : public testing::TestWithParam<PermissionCase>
{
};

TEST_P(AccessAdvicePermission, SaysCauseAndFix)
{
    const PermissionCase& row = GetParam();
    const PortAdvice advice = PermissionAdvice(row.Device, row.User, KnownGroups);
    EXPECT_EQ(advice.Headline, row.Headline);
    EXPECT_EQ(advice.Details, row.Details);
}

// Google Test accepts only letters, digits and underscores in these names, so each Name is one
// word.
INSTANTIATE_TEST_SUITE_P(AccessAdvice, AccessAdvicePermission, testing::ValuesIn(PermissionCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// OurPid is passed to BusyAdvice as the program's own process id, so a lock or an open device of
// its own is not reported.
constexpr qint64 OurPid = 500;
const ProcessEntry Init{1, "systemd", false};
// The third field says whether the process has the device open.
const ProcessEntry Ourselves{OurPid, "verbanel", true};

struct BusyCase
{
    const char* Name;
    QList<LockFile> Locks;
    QList<ProcessEntry> Processes;
    QString Headline;
    QString Details;
};

// Several cases are covered. A live process holding both the lock and the open device is named
// once. A pid absent from the process list makes the lock stale. A lock without a pid is only
// reported. Our own lock is passed over while every other opener is listed, a nameless one by
// number alone. The modem-probing service is named by its process even without a lock. A live
// process whose open files cannot be seen leaves the lock unproven, and one started after the lock
// makes it stale.
const BusyCase BusyCases[] = {
    {"LiveLockNamesItsProcessOnce",
     {{"/run/lock/LCK..ttyUSB0", 1234}},
     {Init, Ourselves, {1234, "minicom", true}},
     "In use by process 1234 (minicom): close it; the port opens as soon as it is free.",
     "Process 1234 (minicom) holds the lock file /run/lock/LCK..ttyUSB0."},
    {"StaleLockCanBeRemoved",
     {{"/run/lock/LCK..ttyUSB0", 4321}},
     {Init, Ourselves},
     "In use by nobody: a stale lock file blocks it: sudo rm /run/lock/LCK..ttyUSB0",
     "The lock file /run/lock/LCK..ttyUSB0 is stale (process 4321 no longer runs) and can be "
     "removed: sudo rm /run/lock/LCK..ttyUSB0"},
    {"LockWithoutPid",
     {{"/run/lock/LCK..ttyUSB0", std::nullopt}},
     {Init},
     "In use: the lock file /run/lock/LCK..ttyUSB0 names no process; if no program uses the port, "
     "remove it.",
     "The lock file /run/lock/LCK..ttyUSB0 names no process; if no program uses the port, it can "
     "be removed."},
    {"OwnLockIgnoredAnotherOpener",
     {{"/run/lock/LCK..ttyUSB0", OurPid}},
     {Init, Ourselves, {777, "screen", true}, {778, "", true}},
     "In use by process 777 (screen): close it; the port opens as soon as it is free.",
     "Process 777 (screen) has /dev/ttyUSB0 open.\nProcess 778 has /dev/ttyUSB0 open."},
    {"ModemManagerRunning",
     {},
     {Init, Ourselves, {640, "ModemManager", false}},
     "In use by ModemManager, which probes new serial devices: wait a few seconds, or make it "
     "leave the device alone.",
     "ModemManager is running; it opens new serial devices for a few seconds to probe them.\n"
     "Wait a few seconds and retry, or stop it (sudo systemctl disable --now ModemManager), or "
     "make it ignore the device with a udev rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\"."},
    {"LiveProcessWhoseOpenFilesAreNotSeen",
     {{"/run/lock/LCK..ttyUSB0", 1}},
     {{1, "systemd", false, false}, Ourselves},
     "The lock names PID 1 (systemd), which does not seem to use the port: remove "
     "/run/lock/LCK..ttyUSB0 if nothing else does.",
     "The lock file /run/lock/LCK..ttyUSB0 names PID 1 (systemd), whose open files cannot be seen; "
     "if nothing else uses the port, remove it: sudo rm /run/lock/LCK..ttyUSB0"},
    {"LiveProcessStartedAfterTheLock",
     {{"/run/lock/LCK..ttyUSB0", 4321, 100000}},
     {Init, Ourselves, {4321, "bash", false, true, 200000}},
     "In use by nobody: a stale lock file blocks it: sudo rm /run/lock/LCK..ttyUSB0",
     "The lock file /run/lock/LCK..ttyUSB0 is stale (it names PID 4321 (bash), which started after "
     "the lock was written) and can be removed: sudo rm /run/lock/LCK..ttyUSB0"},
    {"NothingFound",
     {},
     {Init, Ourselves},
     "In use by another program, perhaps of another user.",
     "No lock file and no other process using /dev/ttyUSB0 was found; a process of another user "
     "may hold it unseen."},
};

class AccessAdviceBusy : public testing::TestWithParam<BusyCase>
{
};

TEST_P(AccessAdviceBusy, NamesTheHolder)
{
    const BusyCase& row = GetParam();
    // 300000 is the time the locks are judged at, in milliseconds like the lock and start times. A
    // lock written at 100000 and a process started at 200000 therefore make the process younger
    // than the lock.
    const PortAdvice advice = BusyAdvice("/dev/ttyUSB0", row.Locks, row.Processes, OurPid, 300000);
    EXPECT_EQ(advice.Headline, row.Headline);
    EXPECT_EQ(advice.Details, row.Details);
}

INSTANTIATE_TEST_SUITE_P(AccessAdvice, AccessAdviceBusy, testing::ValuesIn(BusyCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The tooltip starts with the reason and its fix in one line; the port's own report and the
// advice's details follow.
TEST(AccessAdvice, TheFailureReasonLeadsWithItsFix)
{
    // For permission denied, the advice headline comes first, then the port's report, then the
    // details, joined by newlines. A missing port and refused settings get a fixed hint before the
    // report. Any other failure gets the report alone.
    const struct
    {
        CommError Error;
        PortAdvice Advice;
        QString Reason;
    } rows[] = {
        {{CommError::Kind::PermissionDenied, "COM 1 (/dev/ttyUSB0): permission denied",
          "/dev/ttyUSB0"},
         {"Permission denied: join group dialout (sudo usermod -aG dialout alice), then log out "
          "and in again.",
          "/dev/ttyUSB0 belongs to group dialout (mode rw-rw----)."},
         "Permission denied: join group dialout (sudo usermod -aG dialout alice), then log out "
         "and in again.\nCOM 1 (/dev/ttyUSB0): permission denied\n/dev/ttyUSB0 belongs to group "
         "dialout (mode rw-rw----)."},
        {{CommError::Kind::NoSuchPort, "COM 1 (/dev/ttyUSB0): no such device", "/dev/ttyUSB0"},
         {},
         "No such device: plug the interface in, or choose its port in Settings > Comms...\n"
         "COM 1 (/dev/ttyUSB0): no such device"},
        {{CommError::Kind::SettingsRefused, "COM 2 (/dev/ttyS0) refuses 300,N,8,1: bad rate",
          "/dev/ttyS0"},
         {},
         "The device refuses these line settings: choose others in Settings > Comms...\n"
         "COM 2 (/dev/ttyS0) refuses 300,N,8,1: bad rate"},
        // Nothing to add: the report is the reason.
        {{CommError::Kind::Failed, "COM 1 (/dev/ttyS0): Input/output error", "/dev/ttyS0"},
         {},
         "COM 1 (/dev/ttyS0): Input/output error"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PortFailureReason(row.Error, row.Advice), row.Reason) << row.Reason.toStdString();
}

} // namespace
