/*
 * Gathers facts from the running Linux system about a serial device that would not open: the
 * device's owner, group and mode, the process's user and groups, the group database, lock files
 * naming the device, and the processes that hold it. Advice picks the facts that fit the error's
 * kind and hands them to PermissionAdvice or BusyAdvice, and FailureReason turns that advice into
 * report text. Each gatherer leaves out entries it cannot read. Off Linux every gatherer returns
 * nothing except OwnPid.
 */
#include "serial/SystemAccessFacts.h"

#include "serial/PortLock.h"

#include <QCoreApplication>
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
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace SystemAccessFacts {

PortAdvice Advice(const CommError& error)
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
            // The full group list can miss the device's group when the database does not enumerate
            // every group, as with a directory service. That group is then looked up by number and
            // appended, so the advice can still name it and its members.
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
            // Several system lock directories may be links to one place. Comparing canonical paths
            // reads each real directory only once, so no lock file is counted twice. A directory
            // that does not exist has an empty canonical path and is skipped.
            for (const QString& dir : PortLock::SystemDirectories()) {
                const QString canonical = QFileInfo(dir).canonicalFilePath();
                if (canonical.isEmpty() || seenDirs.contains(canonical))
                    continue;
                seenDirs << canonical;
                locks << LockFiles(error.Device, dir);
            }
            QList<ProcessEntry> processes = Processes(error.Device);
            // /proc may hide other users' processes; a lock's PID that still exists is not stale.
            for (const LockFile& lock : locks) {
                // A lock file whose PID could not be parsed has nothing to match against the
                // process list.
                if (!lock.Pid)
                    continue;
                const bool listed = std::any_of(
                    processes.begin(), processes.end(),
                    [&](const ProcessEntry& process) { return process.Pid == *lock.Pid; });
                // A lock's PID that is not in the list but is still alive is added with no name
                // and without marking it as holding the device. A PID that is neither listed nor
                // alive is not added.
                if (!listed && ProcessExists(*lock.Pid))
                    processes << ProcessEntry{*lock.Pid, {}, false};
            }
            return BusyAdvice(error.Device, locks, processes, OwnPid());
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

// Advice returns empty advice for kinds it does not handle, so every error still yields its text.
QString FailureReason(const CommError& error)
{
    return PortFailureReason(error, Advice(error));
}

#ifdef Q_OS_LINUX

namespace {

// Lock files hold a PID of a few bytes and comm a name of at most 16; anything longer is not one.
constexpr qint64 LockPrefixBytes = 64;
constexpr qint64 CommPrefixBytes = 64;

// Calls a reentrant user or group database lookup, growing its buffer as it asks.
template <typename Entry, typename Lookup>
std::optional<Entry> LookUp(Lookup lookup, std::vector<char>& buffer)
{
    // The entry's string fields point into `buffer`, which is why the caller owns it. The returned
    // copy is usable only while that buffer lives unchanged.
    Entry entry{};
    Entry* result = nullptr;
    buffer.resize(4096);
    int rc = 0;
    // The reentrant lookups return ERANGE when the buffer is too small for the entry's strings.
    // The buffer then doubles (4096, 8192, and so on up to 1048576 bytes), and a lookup still
    // short at that size returns nothing.
    while ((rc = lookup(&entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A return code of 0 with a null result means no such entry exists.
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

// Copies the name, number and member names out of the C struct, so the result no longer depends on
// the lookup buffer or on getgrent's storage. A null member list gives no members.
GroupEntry ToGroupEntry(const group& entry)
{
    GroupEntry result{QString::fromLocal8Bit(entry.gr_name), uint(entry.gr_gid), {}};
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
        result.Members << QString::fromLocal8Bit(*member);
    return result;
}

QByteArray ReadPrefix(const QString& path, qint64 bytes)
{
    QFile file(path);
    // Only regular files: a FIFO or device at this path would block or have side effects.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(bytes);
}

// Reads each link under a process's fd directory and reports whether one names exactly `target`.
// An fd directory that cannot be opened, such as another user's process, counts as not holding the
// device.
bool HoldsFile(const QByteArray& fdDir, const QByteArray& target)
{
    DIR* dir = ::opendir(fdDir.constData());
    if (dir == nullptr)
        return false;
    bool holds = false;
    char link[PATH_MAX];
    while (!holds) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        // This skips the "." and ".." entries.
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray fdPath = fdDir + '/' + entry->d_name;
        const ssize_t length = ::readlink(fdPath.constData(), link, sizeof link);
        // readlink does not terminate its text, so only `length` bytes are compared.
        holds = length > 0 && QByteArray(link, length) == target;
    }
    ::closedir(dir);
    return holds;
}

} // namespace

std::optional<DeviceFacts> Device(const QString& path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Only the permission and special bits are kept. For example, a character device with mode
    // 020660 gives 0660. The owner's name stays empty when the uid has no passwd entry.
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
    // The real gid is the fallback; the passwd entry's primary group replaces it when one is
    // found.
    facts.PrimaryGid = uint(::getgid());
    std::vector<char> buffer;
    if (const std::optional<passwd> entry = UserEntry(::getuid(), buffer)) {
        facts.Name = QString::fromLocal8Bit(entry->pw_name);
        facts.PrimaryGid = uint(entry->pw_gid);
    }
    // Calling getgroups with 0 asks only for the count. The second call can return fewer ids, so
    // only `got` ids are read. Whether the effective gid is in that list is unspecified, so it is
    // appended and may appear twice.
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
    // setgrent rewinds the database and endgrent closes it, so each call walks the list from its
    // start.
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
    // The entry is converted while `buffer` still holds the strings it points to.
    if (!entry)
        return std::nullopt;
    return ToGroupEntry(*entry);
}

QList<LockFile> LockFiles(const QString& devicePath, const QString& lockDir)
{
    // Names are taken from both the given path and its resolved target. A lock another program
    // took under the real device name is then found even when the port was opened through a link.
    // Where there is no link, both give the same names, hence the deduplication.
    QStringList names = PortLock::LockNames(devicePath);
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    if (!resolved.isEmpty())
        names << PortLock::LockNames(resolved);
    names.removeDuplicates();

    QList<LockFile> locks;
    for (const QString& name : names) {
        const QString path = QDir(lockDir).filePath(name);
        // A lock file is listed even when no PID can be read from it; ParseLockPid decides what
        // its content yields.
        if (QFileInfo::exists(path))
            locks << LockFile{path, ParseLockPid(ReadPrefix(path, LockPrefixBytes))};
    }
    return locks;
}

QList<ProcessEntry> Processes(const QString& devicePath, const QString& procDir)
{
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    // A process's fd links name the resolved device, so the canonical path is matched. A path that
    // no longer resolves is matched as given.
    const QByteArray target = QFile::encodeName(resolved.isEmpty() ? devicePath : resolved);
    const QByteArray procPath = QFile::encodeName(procDir);

    QList<ProcessEntry> processes;
    DIR* dir = ::opendir(procPath.constData());
    if (dir == nullptr)
        return processes;
    while (const dirent* entry = ::readdir(dir)) {
        bool isPid = false;
        // Only numeric entries of the process directory are processes; names such as "self" fail
        // to parse and are skipped.
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        const QByteArray processDir = procPath + '/' + entry->d_name;
        const QString name = QString::fromLocal8Bit(
            ReadPrefix(QFile::decodeName(processDir + "/comm"), CommPrefixBytes).trimmed());
        // A process whose fd directory cannot be read is listed by name but not as holding the
        // device.
        processes << ProcessEntry{pid, name,
                                  !target.isEmpty() && HoldsFile(processDir + "/fd", target)};
    }
    ::closedir(dir);
    // The list is sorted by PID so that its order does not depend on the order readdir returns.
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.Pid < b.Pid; });
    return processes;
}

bool ProcessExists(qint64 pid)
{
    // kill() treats 0 and negative PIDs as process groups; only a single process is meant here.
    if (pid <= 0 || pid > INT_MAX)
        return false;
    // Signal 0 checks for existence without sending anything. EPERM means the process exists but
    // belongs to a user this one may not signal. errno is read only when kill has failed.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

qint64 OwnPid()
{
    return qint64(::getpid());
}

#else

// Off Linux these facts are not gathered, and each function returns the empty result.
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

QList<LockFile> LockFiles(const QString& devicePath, const QString& lockDir)
{
    Q_UNUSED(devicePath);
    Q_UNUSED(lockDir);
    return {};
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

// Off Linux the process id comes from Qt, the one fact still available.
qint64 OwnPid()
{
    return QCoreApplication::applicationPid();
}

#endif

} // namespace SystemAccessFacts
