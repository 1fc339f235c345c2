#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whose a device's lock file is, judged from facts alone: what the file says, when it was written
// and the process it names. PortLock acts on the judgement and AccessAdvice words it, so both
// judge alike, and tests give the facts as a table. The small records share this header because
// they only make sense together.

// What a lock file says: the process that holds the device and, where the layout has one, its
// program's name.
struct LockContent
{
    std::optional<qint64> Pid; // none when the file names no process
    QString Name;

    // Reads the layouts in use: the PID in ASCII, alone on its line as UUCP and minicom write it
    // ("      1234\n") or followed by the program's and the user's names ("1234 minicom root");
    // Qt's "PID\nprogram\nhost\n..."; or the PID as a binary native int. None for anything else
    // and for a PID Linux cannot have.
    static LockContent Of(const QByteArray& content);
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
