#include "port/SystemAccessFacts.h"

#include "port/PortLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cstring>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>
#endif

namespace SystemAccessFacts {

PortAdvice Advice(const CommError& error, const QStringList& lockDirs, const QStringList& aliasDirs)
{
#ifdef Q_OS_LINUX
    if (error.Device.isEmpty())
        return {};
    // The advice only adds to an error already reported; failing to gather it must not take the
    // report down with it.
    try {
        switch (error.Code) {
        case CommError::Kind::PermissionDenied: {
            const std::optional<DeviceFacts> device = Device(error.Device);
            if (!device)
                return {};
            QList<GroupEntry> groups = Groups();
            const bool listed =
                std::any_of(groups.begin(), groups.end(),
                            [&](const GroupEntry& group) { return group.Gid == device->Gid; });
            if (!listed)
                if (const std::optional<GroupEntry> group = Group(device->Gid))
                    groups << *group;
            return PermissionAdvice(*device, User(), groups);
        }
        case CommError::Kind::PortInUse: {
            QList<LockFile> locks;
            QStringList seenDirs;
            for (const QString& dir : lockDirs) {
                const QString canonical = QFileInfo(dir).canonicalFilePath();
                if (canonical.isEmpty() || seenDirs.contains(canonical))
                    continue;
                seenDirs << canonical;
                locks << LockFiles(error.Device, dir, aliasDirs);
            }
            QList<ProcessEntry> processes = Processes(error.Device);
            // /proc may hide other users' processes; a lock's PID that still exists is not stale,
            // though what it has open is not seen.
            for (const LockFile& lock : locks) {
                if (!lock.Pid)
                    continue;
                const bool listed = std::any_of(
                    processes.begin(), processes.end(),
                    [&](const ProcessEntry& process) { return process.Pid == *lock.Pid; });
                if (!listed && ProcessExists(*lock.Pid))
                    processes << ProcessEntry{*lock.Pid, {}, false, false};
            }
            return BusyAdvice(error.Device, locks, processes, OwnPid(), NowMs());
        }
        default:
            return {};
        }
    } catch (...) {
        return {};
    }
#else
    Q_UNUSED(error);
    return {};
#endif
}

QString FailureReason(const CommError& error, const QStringList& lockDirs,
                      const QStringList& aliasDirs)
{
    return PortFailureReason(error, Advice(error, lockDirs, aliasDirs));
}

#ifdef Q_OS_LINUX

namespace {

// Lock files hold a PID of a few bytes and comm a name of at most 16; anything longer is not one.
constexpr qint64 LockPrefixBytes = 64;
constexpr qint64 CommPrefixBytes = 64;
// /proc/PID/stat: some fifty numbers after a name of at most 16 bytes.
constexpr qint64 StatPrefixBytes = 1024;

// Calls a reentrant user or group database lookup, growing its buffer as it asks.
template <typename Entry, typename Lookup>
std::optional<Entry> LookUp(Lookup lookup, std::vector<char>& buffer)
{
    Entry entry{};
    Entry* result = nullptr;
    buffer.resize(4096);
    int rc = 0;
    while ((rc = lookup(&entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || result == nullptr)
        return std::nullopt;
    return entry;
}

std::optional<passwd> UserEntry(uid_t uid, std::vector<char>& buffer)
{
    return LookUp<passwd>(
        [uid](passwd* entry, char* data, size_t size, passwd** result) {
            return ::getpwuid_r(uid, entry, data, size, result);
        },
        buffer);
}

GroupEntry ToGroupEntry(const group& entry)
{
    GroupEntry result{QString::fromLocal8Bit(entry.gr_name), uint(entry.gr_gid), {}};
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
        result.Members << QString::fromLocal8Bit(*member);
    return result;
}

QByteArray ReadPrefix(const QString& path, qint64 bytes)
{
    const std::optional<SmallFile> file = ReadSmallFile(path, bytes);
    return file ? file->Bytes : QByteArray();
}

// Whether the process whose fd folder this is has the target open; none when the folder cannot be
// read.
std::optional<bool> HoldsFile(const QByteArray& fdDir, const QByteArray& target)
{
    DIR* dir = ::opendir(fdDir.constData());
    if (dir == nullptr)
        return std::nullopt;
    bool holds = false;
    char link[PATH_MAX];
    while (!holds) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray fdPath = fdDir + '/' + entry->d_name;
        const ssize_t length = ::readlink(fdPath.constData(), link, sizeof link);
        holds = length > 0 && QByteArray(link, length) == target;
    }
    ::closedir(dir);
    return holds;
}

QByteArray DeviceTarget(const QString& devicePath)
{
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    return QFile::encodeName(resolved.isEmpty() ? devicePath : resolved);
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

ProcessEntry ProcessFacts(qint64 pid, const QByteArray& processDir, const QByteArray& target)
{
    ProcessEntry process;
    process.Pid = pid;
    process.Name = QString::fromLocal8Bit(
        ReadPrefix(QFile::decodeName(processDir + "/comm"), CommPrefixBytes).trimmed());
    const std::optional<bool> holds =
        target.isEmpty() ? std::optional(false) : HoldsFile(processDir + "/fd", target);
    process.HoldsDevice = holds.value_or(false);
    process.OpenFilesSeen = holds.has_value();
    process.StartedMs = StartedMs(processDir);
    return process;
}

} // namespace

std::optional<DeviceFacts> Device(const QString& path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    DeviceFacts facts{path, uint(info.st_uid), {}, uint(info.st_gid), uint(info.st_mode & 07777)};
    std::vector<char> buffer;
    if (const std::optional<passwd> owner = UserEntry(info.st_uid, buffer))
        facts.OwnerName = QString::fromLocal8Bit(owner->pw_name);
    return facts;
}

UserFacts User()
{
    UserFacts facts;
    facts.Uid = uint(::getuid());
    facts.PrimaryGid = uint(::getgid());
    std::vector<char> buffer;
    if (const std::optional<passwd> entry = UserEntry(::getuid(), buffer)) {
        facts.Name = QString::fromLocal8Bit(entry->pw_name);
        facts.PrimaryGid = uint(entry->pw_gid);
    }
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> ids(static_cast<size_t>(count));
        const int got = ::getgroups(count, ids.data());
        for (int i = 0; i < got; ++i)
            facts.ProcessGroups << uint(ids[size_t(i)]);
    }
    facts.ProcessGroups << uint(::getegid());
    return facts;
}

QList<GroupEntry> Groups()
{
    // A bound for databases that enumerate without end (a directory service, say).
    constexpr int MaxGroups = 100000;
    QList<GroupEntry> groups;
    ::setgrent();
    while (groups.size() < MaxGroups) {
        const group* entry = ::getgrent();
        if (entry == nullptr)
            break;
        groups << ToGroupEntry(*entry);
    }
    ::endgrent();
    return groups;
}

std::optional<GroupEntry> Group(uint gid)
{
    std::vector<char> buffer;
    const std::optional<group> entry = LookUp<group>(
        [gid](group* found, char* data, size_t size, group** result) {
            return ::getgrgid_r(gid_t(gid), found, data, size, result);
        },
        buffer);
    if (!entry)
        return std::nullopt;
    return ToGroupEntry(*entry);
}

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

std::optional<LockFile> ReadLockFile(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const std::optional<SmallFile> file = ReadSmallFile(path, LockPrefixBytes);
    // Gone between the look and the read, or a regular file that went and another came as it was
    // read: no lock to speak of now.
    if (!file && (::lstat(QFile::encodeName(path).constData(), &info) != 0 ? errno == ENOENT
                                                                           : S_ISREG(info.st_mode)))
        return std::nullopt;
    if (!file)
        return LockFile{path, std::nullopt};
    return LockFile{path, ParseLockPid(file->Bytes), file->WrittenMs};
}

QList<LockFile> LockFiles(const QString& devicePath, const QString& lockDir,
                          const QStringList& aliasDirs)
{
    QStringList names = PortLock::DeviceLockNames(devicePath, devicePath, aliasDirs);
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    if (!resolved.isEmpty())
        names << PortLock::DeviceLockNames(resolved, devicePath, aliasDirs);
    names.removeDuplicates();

    QList<LockFile> locks;
    for (const QString& name : names) {
        if (const std::optional<LockFile> lock = ReadLockFile(QDir(lockDir).filePath(name)))
            locks << *lock;
    }
    return locks;
}

QList<ProcessEntry> Processes(const QString& devicePath, const QString& procDir)
{
    const QByteArray target = DeviceTarget(devicePath);
    const QByteArray procPath = QFile::encodeName(procDir);

    QList<ProcessEntry> processes;
    DIR* dir = ::opendir(procPath.constData());
    if (dir == nullptr)
        return processes;
    while (const dirent* entry = ::readdir(dir)) {
        bool isPid = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        processes << ProcessFacts(pid, procPath + '/' + entry->d_name, target);
    }
    ::closedir(dir);
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.Pid < b.Pid; });
    return processes;
}

std::optional<ProcessEntry> Process(qint64 pid, const QString& devicePath)
{
    if (!ProcessExists(pid))
        return std::nullopt;
    return ProcessFacts(pid, "/proc/" + QByteArray::number(pid), DeviceTarget(devicePath));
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

qint64 OwnPid()
{
    return qint64(::getpid());
}

#else

std::optional<DeviceFacts> Device(const QString& path)
{
    Q_UNUSED(path);
    return std::nullopt;
}

UserFacts User()
{
    return {};
}

QList<GroupEntry> Groups()
{
    return {};
}

std::optional<GroupEntry> Group(uint gid)
{
    Q_UNUSED(gid);
    return std::nullopt;
}

std::optional<SmallFile> ReadSmallFile(const QString& path, qint64 maxBytes)
{
    Q_UNUSED(path);
    Q_UNUSED(maxBytes);
    return std::nullopt;
}

std::optional<LockFile> ReadLockFile(const QString& path)
{
    Q_UNUSED(path);
    return std::nullopt;
}

QList<LockFile> LockFiles(const QString& devicePath, const QString& lockDir,
                          const QStringList& aliasDirs)
{
    Q_UNUSED(devicePath);
    Q_UNUSED(lockDir);
    Q_UNUSED(aliasDirs);
    return {};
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

QList<ProcessEntry> Processes(const QString& devicePath, const QString& procDir)
{
    Q_UNUSED(devicePath);
    Q_UNUSED(procDir);
    return {};
}

bool ProcessExists(qint64 pid)
{
    Q_UNUSED(pid);
    return false;
}

qint64 OwnPid()
{
    return QCoreApplication::applicationPid();
}

#endif

} // namespace SystemAccessFacts
