#pragma once

#include "serial/AccessAdvice.h"

// Reads the facts from the running system. Every function copes with missing or unreadable
// entries by leaving them out; none reads more than a small prefix of any file.
namespace SystemAccessFacts {

// The advice for a port that will not open, from the facts of the running system: for
// PermissionDenied and PortInUse; none for every other kind, for an empty device path and on
// systems other than Linux.
PortAdvice Advice(const CommError& error);

// The tooltip of "Unable to open COM n!" for the error, with the system's advice.
QString FailureReason(const CommError& error);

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
