#pragma once

#include "port/LockJudgement.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A process as the running system shows it (its name, when it started, whether it has a device
// open), the system clock that dates it and lock files, and the one way files are read for them:
// a small file's first bytes, without following a link or waiting. What PortLock judges a lock by
// and SystemAccessFacts tells of. Every function copes with missing or unreadable entries by
// leaving them out.
namespace ProcessFacts {

// A small regular file's first bytes and when it was last written (milliseconds of the system
// clock), read without following a link and without waiting; none for anything else at the path
// (a FIFO, a device, a folder, a link) and when it cannot be read.
struct SmallFile
{
    QByteArray Bytes;
    qint64 WrittenMs = 0;
};
std::optional<SmallFile> ReadSmallFile(const QString& path, qint64 maxBytes);

// One process's facts, with whether it has the device open (symbolic links of the device
// followed); none when no process has the PID.
std::optional<ProcessEntry> Process(qint64 pid, const QString& devicePath);

// The path a process's descriptor shows for the device: its symbolic links resolved.
QByteArray OpenedPath(const QString& devicePath);
// The facts of the process whose folder (/proc/PID, or one laid out alike) this is, with whether
// it has `openedPath` (OpenedPath) open; none open for an empty one.
ProcessEntry ProcessIn(const QByteArray& processDir, qint64 pid, const QByteArray& openedPath);

// Whether one of the descriptors in a process's fd folder (/proc/PID/fd, or one laid out alike)
// meets the test, given the descriptor's name in the folder and the path it shows; none when the
// folder cannot be read.
using DescriptorTest = std::function<bool(const char* name, const QByteArray& shown)>;
std::optional<bool> AnyDescriptor(const QByteArray& fdDir, const DescriptorTest& test);

// Whether a process with this PID exists, even one this user may not see in /proc.
bool ProcessExists(qint64 pid);

// Now, in milliseconds of the system clock, as lock files' times and processes' starts are.
qint64 NowMs();

} // namespace ProcessFacts
