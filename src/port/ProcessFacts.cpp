#include "port/ProcessFacts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <climits>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace ProcessFacts {

QByteArray OpenedPath(const QString& devicePath)
{
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    return QFile::encodeName(resolved.isEmpty() ? devicePath : resolved);
}

#ifdef Q_OS_LINUX

namespace {

// comm holds a name of at most 16 bytes.
constexpr qint64 CommPrefixBytes = 64;
// /proc/PID/stat: some fifty numbers after a name of at most 16 bytes.
constexpr qint64 StatPrefixBytes = 1024;

QByteArray ReadPrefix(const QString& path, qint64 bytes)
{
    const std::optional<SmallFile> file = ReadSmallFile(path, bytes);
    return file ? file->Bytes : QByteArray();
}

// Whether the process whose fd folder this is has the target open; none when the folder cannot be
// read.
std::optional<bool> HoldsFile(const QByteArray& fdDir, const QByteArray& target)
{
    return AnyDescriptor(fdDir,
                         [&](const char*, const QByteArray& shown) { return shown == target; });
}

qint64 Millis(const timespec& time)
{
    return qint64(time.tv_sec) * 1000 + qint64(time.tv_nsec) / 1000000;
}

// When the process started, on the system clock: /proc gives it in clock ticks since boot.
std::optional<qint64> StartedMs(const QByteArray& processDir)
{
    const QByteArray stat = ReadPrefix(QFile::decodeName(processDir + "/stat"), StatPrefixBytes);
    // The name in parentheses may hold blanks and parentheses; the fields after its last ")"
    // begin with the third, so the start time (the 22nd) is the 20th of them.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec real{};
    timespec sinceBoot{};
    if (!ok || perSecond <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0 ||
        ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    // A process started before the time namespace we run in began shows a start before its boot,
    // wrapped round to far ahead: no fact.
    const qint64 started = Millis(real) - Millis(sinceBoot) + ticks * 1000 / perSecond;
    return started <= Millis(real) ? std::optional(started) : std::nullopt;
}

} // namespace

std::optional<SmallFile> ReadSmallFile(const QString& path, qint64 maxBytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<SmallFile> file;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        qint64 count = 0;
        // /proc gives a file in pieces; a regular file never waits, so read up to the bound.
        while (count < maxBytes) {
            const ssize_t got = ::read(fd, bytes.data() + count, size_t(maxBytes - count));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            count += got;
        }
        bytes.truncate(count);
        file = SmallFile{bytes, Millis(info.st_mtim)};
    }
    ::close(fd);
    return file;
}

ProcessEntry ProcessIn(const QByteArray& processDir, qint64 pid, const QByteArray& openedPath)
{
    ProcessEntry process;
    process.Pid = pid;
    process.Name = QString::fromLocal8Bit(
        ReadPrefix(QFile::decodeName(processDir + "/comm"), CommPrefixBytes).trimmed());
    const std::optional<bool> holds =
        openedPath.isEmpty() ? std::optional(false) : HoldsFile(processDir + "/fd", openedPath);
    process.HoldsDevice = holds.value_or(false);
    process.OpenFilesSeen = holds.has_value();
    process.StartedMs = StartedMs(processDir);
    return process;
}

std::optional<ProcessEntry> Process(qint64 pid, const QString& devicePath)
{
    if (!ProcessExists(pid))
        return std::nullopt;
    return ProcessIn("/proc/" + QByteArray::number(pid), pid, OpenedPath(devicePath));
}

qint64 NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Millis(now);
}

bool ProcessExists(qint64 pid)
{
    // kill() treats 0 and negative PIDs as process groups; only a single process is meant here.
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::optional<bool> AnyDescriptor(const QByteArray& fdDir, const DescriptorTest& test)
{
    DIR* dir = ::opendir(fdDir.constData());
    if (dir == nullptr)
        return std::nullopt;
    bool met = false;
    char link[PATH_MAX];
    while (!met) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray fdPath = fdDir + '/' + entry->d_name;
        const ssize_t length = ::readlink(fdPath.constData(), link, sizeof link);
        met = length > 0 && test(entry->d_name, QByteArray(link, length));
    }
    ::closedir(dir);
    return met;
}

#else

std::optional<bool> AnyDescriptor(const QByteArray& fdDir, const DescriptorTest& test)
{
    Q_UNUSED(fdDir);
    Q_UNUSED(test);
    return std::nullopt;
}

std::optional<SmallFile> ReadSmallFile(const QString& path, qint64 maxBytes)
{
    Q_UNUSED(path);
    Q_UNUSED(maxBytes);
    return std::nullopt;
}

std::optional<ProcessEntry> Process(qint64 pid, const QString& devicePath)
{
    Q_UNUSED(pid);
    Q_UNUSED(devicePath);
    return std::nullopt;
}

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool ProcessExists(qint64 pid)
{
    Q_UNUSED(pid);
    return false;
}

#endif

} // namespace ProcessFacts
