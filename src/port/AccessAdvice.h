#pragma once

#include "port/CommError.h"
#include "port/LockJudgement.h"

#include <QList>
#include <QString>
#include <QStringList>

// Why a serial port will not open, in words for the status line's tooltip, decided by pure
// functions from facts, so that tests can give the facts as a table; SystemAccessFacts reads them
// from the running system, and a lock's facts are judged as PortLock judges them (LockJudgement).
// The small fact records share this header because they only make sense together.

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

// The tooltip of "Unable to open COM n!": first the reason and its fix in one line, so that the
// fix is seen at once; then the serial port's own report and the advice's details.
QString PortFailureReason(const CommError& error, const PortAdvice& advice = {});
