#pragma once

#include "port/AccessAdvice.h"
#include "port/LockJudgement.h"
#include "port/PortLock.h"

// Reads the facts for the advice from the running system: who may open a device, and who holds it
// (its lock files under every name PortLock gives it, and the processes, as ProcessFacts sees
// them). Every function copes with missing or unreadable entries by leaving them out; none reads
// more than a small prefix of any file, follows a link to read a file or waits on what it opens.
namespace SystemAccessFacts {

// The advice for a port that will not open, from the facts of the running system (lock files in
// lockDirs, under every name aliasDirs give the device): for PermissionDenied and PortInUse; none
// for every other kind, for an empty device path and on systems other than Linux.
PortAdvice Advice(const CommError& error,
                  const QStringList& lockDirs = PortLock::SystemDirectories(),
                  const QStringList& aliasDirs = PortLock::SystemAliasDirectories());

// The tooltip of "Unable to open COM n!" for the error, with the system's advice.
QString FailureReason(const CommError& error,
                      const QStringList& lockDirs = PortLock::SystemDirectories(),
                      const QStringList& aliasDirs = PortLock::SystemAliasDirectories());

// The lock file at `path`, read as ProcessFacts::ReadSmallFile reads; none when nothing is there.
// Anything there that is not a regular file names no process.
std::optional<LockFile> ReadLockFile(const QString& path);

// The device's owner, group and mode (symbolic links followed); none when it cannot be read.
std::optional<DeviceFacts> Device(const QString& path);

// The user this process runs as.
UserFacts User();

// Every group the group database lists.
QList<GroupEntry> Groups();

// One group by number, for databases that do not list every group.
std::optional<GroupEntry> Group(uint gid);

// The lock files in lockDir for the device, by its name as given, after symbolic links and as its
// links in aliasDirs name it, under the names PortLock::DeviceLockNames gives.
QList<LockFile> LockFiles(const QString& devicePath,
                          const QString& lockDir = QStringLiteral("/run/lock"),
                          const QStringList& aliasDirs = PortLock::SystemAliasDirectories());

// Every process listed in procDir, with its name and whether it has the device open (symbolic
// links of the device followed).
QList<ProcessEntry> Processes(const QString& devicePath,
                              const QString& procDir = QStringLiteral("/proc"));

qint64 OwnPid();

} // namespace SystemAccessFacts
