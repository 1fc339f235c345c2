#pragma once

#include "serial/CommError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Why a serial port will not open, in words for the status line's tooltip: the advice is decided
// by pure functions from facts (so that tests can give the facts as a table), and the facts are
// read from the running system by the thin SystemAccessFacts layer below. Several small fact
// records share this header because they only make sense together.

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
};

// A running process, and whether it has the device open.
struct ProcessEntry
{
    qint64 Pid = 0;
    QString Name; // empty when unknown
    bool HoldsDevice = false;
};

// The cause and fix for "permission denied" on a device: which group owns it, whether the user is
// in that group (per the database and in this session) and what to do about it.
QString PermissionAdvice(const DeviceFacts& device, const UserFacts& user,
                         const QList<GroupEntry>& groups);

// Who holds a busy device: the device's lock files (live or stale), other processes that have it
// open (ownPid excluded) and whether ModemManager is running.
QString BusyAdvice(const QString& devicePath, const QList<LockFile>& locks,
                   const QList<ProcessEntry>& processes, qint64 ownPid);

// The process named by a lock file's content, in any of the layouts PortLock reads. None for
// anything else or for a PID Linux cannot have.
std::optional<qint64> ParseLockPid(const QByteArray& content);

// The extra tooltip text for a port that will not open, read from the running system: advice for
// PermissionDenied and PortInUse, empty for every other kind, for an empty device path and on
// systems other than Linux.
QString AccessAdvice(const CommError& error);

// Reads the facts from the running system. Every function copes with missing or unreadable
// entries by leaving them out; none reads more than a small prefix of any file.
namespace SystemAccessFacts {

// The device's owner, group and mode (symbolic links followed); none when it cannot be read.
std::optional<DeviceFacts> Device(const QString& path);

// The user this process runs as.
UserFacts User();

// Every group the group database lists.
QList<GroupEntry> Groups();

// One group by number, for databases that do not list every group.
std::optional<GroupEntry> Group(uint gid);

// The lock files in lockDir for the device, by its name as given and after symbolic links, under
// the names PortLock::LockNames gives.
QList<LockFile> LockFiles(const QString& devicePath,
                          const QString& lockDir = QStringLiteral("/run/lock"));

// Every process listed in procDir, with its name and whether it has the device open (symbolic
// links of the device followed).
QList<ProcessEntry> Processes(const QString& devicePath,
                              const QString& procDir = QStringLiteral("/proc"));

// Whether a process with this PID exists, even one this user may not see in /proc.
bool ProcessExists(qint64 pid);

qint64 OwnPid();

} // namespace SystemAccessFacts
