#pragma once

#include "port/CommError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Why a serial port will not open, in words for the status line's tooltip, decided by pure
// functions from facts, so that tests can give the facts as a table; SystemAccessFacts reads them
// from the running system. The small fact records share this header because they only make
// sense together.

// Who may open a device node.
struct DeviceFacts
{
    QString Path;
    uint OwnerUid = 0;
    QString OwnerName; // empty when the user database does not know the owner
    uint Gid = 0;
    uint Mode = 0; // permission bits as in st_mode, e.g. 0660
};

// The user running the program, per the user database, and the groups this process has.
struct UserFacts
{
    QString Name; // empty when the user database does not know the user
    uint Uid = 0;
    uint PrimaryGid = 0;
    QList<uint> ProcessGroups; // getgroups() and the effective group
};

// One group of the group database.
struct GroupEntry
{
    QString Name;
    uint Gid = 0;
    QStringList Members;
};

// A UUCP-style lock file (LCK..ttyUSB0) for the device.
struct LockFile
{
    QString Path;
    std::optional<qint64> Pid; // none when the file names no process or cannot be read
    // When it was last written, in milliseconds of the system clock; none when unknown.
    std::optional<qint64> WrittenMs{};
};

// A running process, and whether it has the device open.
struct ProcessEntry
{
    qint64 Pid = 0;
    QString Name; // empty when unknown
    bool HoldsDevice = false;
    // False when its open files cannot be read (another user's process): HoldsDevice then says
    // nothing.
    bool OpenFilesSeen = true;
    // When it started, on the clock of LockFile::WrittenMs; none when unknown.
    std::optional<qint64> StartedMs{};
};

// What a lock file's process is to the device:
//   Holds       it holds the lock: it has the device open, or wrote the lock so lately that it
//               may be opening the device now;
//   Gone        no process has the PID;
//   NotItsLock  the facts prove the lock is not its: it started after the lock was written, or
//               its open files are seen and, the lock not being new, none is the device;
//   Unproven    it runs, and its open files cannot be seen.
enum class LockHolding
{
    Holds,
    Gone,
    NotItsLock,
    Unproven,
};

// The judgement for a lock and the process it names (null when none runs), at `nowMs`.
LockHolding JudgeLock(const LockFile& lock, const ProcessEntry* process, qint64 nowMs);

// Why a lock is not its process's (JudgeLock said NotItsLock), as a clause: "which started after
// the lock was written".
QString NotItsLockReason(const LockFile& lock, const ProcessEntry& process);

// "PID 1234 (minicom)", or "PID 1234" without a name.
QString PidLabel(qint64 pid, const QString& name);

// What to tell about a port that will not open: the cause and its fix in one line, which heads
// the tooltip, and the facts behind it. Both empty when there is nothing to add.
struct PortAdvice
{
    QString Headline;
    QString Details;
};

// The cause and fix for "permission denied" on a device: which group owns it, whether the user is
// in that group (per the database and in this session) and what to do about it.
PortAdvice PermissionAdvice(const DeviceFacts& device, const UserFacts& user,
                            const QList<GroupEntry>& groups);

// Who holds a busy device: the device's lock files (live or stale, judged at `nowMs`), other
// processes that have it open (ownPid excluded) and whether ModemManager is running.
PortAdvice BusyAdvice(const QString& devicePath, const QList<LockFile>& locks,
                      const QList<ProcessEntry>& processes, qint64 ownPid, qint64 nowMs = 0);

// The process named by a lock file's content, in any of the layouts PortLock reads. None for
// anything else or for a PID Linux cannot have.
std::optional<qint64> ParseLockPid(const QByteArray& content);

// The tooltip of "Unable to open COM n!": first the reason and its fix in one line, so that the
// fix is seen at once; then the serial port's own report and the advice's details.
QString PortFailureReason(const CommError& error, const PortAdvice& advice = {});
