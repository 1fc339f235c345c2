#include "port/LockJudgement.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cstring>

namespace {

// Linux never hands out a PID above 2^22; the bound also keeps four bytes of text ("123\n") from
// passing for a binary int.
constexpr qint64 MaxPid = 1 << 22;

// A process's start is known to the clock tick, the lock's time to the file system's; a process
// that started within this of the lock's writing may have written it.
constexpr qint64 StartSlackMs = 2000;
// A program writes its lock before it opens the device: a lock this new may be its even though it
// does not have the device open yet.
constexpr qint64 NewLockMs = 5000;

bool AllDigits(const QByteArray& text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<qint64> PlausiblePid(qint64 pid)
{
    return pid > 0 && pid <= MaxPid ? std::optional<qint64>(pid) : std::nullopt;
}

bool StartedAfterWriting(const LockFile& lock, const ProcessEntry& process)
{
    return process.StartedMs && lock.WrittenMs &&
           *process.StartedMs > *lock.WrittenMs + StartSlackMs;
}

} // namespace

LockContent LockContent::Of(const QByteArray& content)
{
    LockContent lock;
    const QList<QByteArray> lines = content.split('\n');
    const QList<QByteArray> fields = lines.value(0).simplified().split(' ');
    const QByteArray first = fields.value(0);
    if (AllDigits(first)) {
        if (first.size() > 10)
            return lock;
        // A second field that is a number as well makes no layout.
        if (fields.size() > 1 && AllDigits(fields[1]))
            return lock;
        lock.Pid = PlausiblePid(first.toLongLong());
        if (fields.size() > 1)
            lock.Name = QString::fromLocal8Bit(fields[1]);
        else if (lines.size() > 1)
            lock.Name = QFileInfo(QString::fromLocal8Bit(lines[1].trimmed())).fileName();
        return lock;
    }
    if (content.size() == qsizetype(sizeof(int))) {
        int pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        lock.Pid = PlausiblePid(pid);
    }
    return lock;
}

LockHolding JudgeLock(const LockFile& lock, const ProcessEntry* process, qint64 nowMs)
{
    if (process == nullptr)
        return LockHolding::Gone;
    if (StartedAfterWriting(lock, *process))
        return LockHolding::NotItsLock;
    if (!process->OpenFilesSeen)
        return LockHolding::Unproven;
    if (process->HoldsDevice)
        return LockHolding::Holds;
    const bool old = lock.WrittenMs && nowMs - *lock.WrittenMs >= NewLockMs;
    return old ? LockHolding::NotItsLock : LockHolding::Holds;
}

QString NotItsLockReason(const LockFile& lock, const ProcessEntry& process)
{
    if (StartedAfterWriting(lock, process))
        return QStringLiteral("which started after the lock was written");
    return QStringLiteral("which does not have the device open");
}

QString PidLabel(qint64 pid, const QString& name)
{
    return name.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                          : QStringLiteral("PID %1 (%2)").arg(QString::number(pid), name);
}
