/*
 * Gathers facts from the running system to explain a failed port open. For PermissionDenied it
 * collects the device's owner, group and mode, the user and their groups, and the group database.
 * For PortInUse it collects the device's lock files in each lock directory and the processes seen
 * in /proc, with whether each has the device open. PermissionAdvice, BusyAdvice and
 * PortFailureReason turn these facts into advice text. User and group lookups share LookUp, which
 * grows a caller-owned buffer. Off Linux every lookup comes back empty, and no advice is given.
 */
#include "port/SystemAccessFacts.h"

#include "port/ProcessFacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace SystemAccessFacts {

PortAdvice Advice(const CommError& error, const QStringList& lockDirs, const QStringList& aliasDirs)
{
#ifdef Q_OS_LINUX
    // Without a device path no facts can be looked up, so the advice is empty.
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
            // When enumerating the group database misses the device's group, that group is looked
            // up by its GID and appended, so the advice can still name it and its members.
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
            // Lock files come from each distinct lock directory, under all the device's names.
            for (const QString& dir : PortLock::DistinctDirectories(lockDirs))
                locks << LockFiles(error.Device, dir, aliasDirs);
            QList<ProcessEntry> processes = Processes(error.Device);
            // /proc may hide other users' processes; a lock's PID that still exists is not stale,
            // though what it has open is not seen.
            for (const LockFile& lock : locks) {
                if (!lock.Pid)
                    continue;
                const bool listed = std::any_of(
                    processes.begin(), processes.end(),
                    [&](const ProcessEntry& process) { return process.Pid == *lock.Pid; });
                if (!listed && ProcessFacts::ProcessExists(*lock.Pid))
                    processes << ProcessEntry{*lock.Pid, {}, false, false};
            }
            return BusyAdvice(error.Device, locks, processes, OwnPid(), ProcessFacts::NowMs());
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

// Lock files hold a PID of a few bytes; anything longer is not one.
constexpr qint64 LockPrefixBytes = 64;

// Calls a reentrant user or group database lookup, growing its buffer as it asks.
template <typename Entry, typename Lookup>
std::optional<Entry> LookUp(Lookup lookup, std::vector<char>& buffer)
{
    // The buffer starts at 4096 bytes and doubles on ERANGE: 8192, 16384 and so on up to 1048576.
    // An ERANGE at that size, any other error, or no matching entry (result null) gives none.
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
    // The passwd returned has strings that point into buffer, so callers keep the buffer alive
    // while they read them, as Device and User do.
    return LookUp<passwd>(
        [uid](passwd* entry, char* data, size_t size, passwd** result) {
            return ::getpwuid_r(uid, entry, data, size, result);
        },
        buffer);
}

GroupEntry ToGroupEntry(const group& entry)
{
    GroupEntry result{QString::fromLocal8Bit(entry.gr_name), uint(entry.gr_gid), {}};
    // gr_mem is a null-terminated list whose names are copied out here before the database storage
    // is reused.
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
        result.Members << QString::fromLocal8Bit(*member);
    return result;
}

} // namespace

std::optional<DeviceFacts> Device(const QString& path)
{
    struct stat info
    {
    };
    // stat follows links, so a by-id name yields the real node's owner, group and mode. The mask
    // keeps the permission, set-id and sticky bits and drops the file type.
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
    // The real GID stands in when the user has no passwd entry; when the entry exists, its primary
    // group replaces it.
    facts.PrimaryGid = uint(::getgid());
    std::vector<char> buffer;
    if (const std::optional<passwd> entry = UserEntry(::getuid(), buffer)) {
        facts.Name = QString::fromLocal8Bit(entry->pw_name);
        facts.PrimaryGid = uint(entry->pw_gid);
    }
    // getgroups(0, nullptr) asks only for the count. The effective GID is appended because the
    // supplementary list need not include it, so a group may appear twice.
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

std::optional<LockFile> ReadLockFile(const QString& path)
{
    struct stat info
    {
    };
    // When nothing is at the path, there is no lock. lstat does not follow a link, so a link still
    // counts as present.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const std::optional<ProcessFacts::SmallFile> file =
        ProcessFacts::ReadSmallFile(path, LockPrefixBytes);
    // Gone between the look and the read, or a regular file that went and another came as it was
    // read: no lock to speak of now.
    if (!file && (::lstat(QFile::encodeName(path).constData(), &info) != 0 ? errno == ENOENT
                                                                           : S_ISREG(info.st_mode)))
        return std::nullopt;
    // A lock file that exists but cannot be read as a small regular file (a link, a FIFO, an
    // unreadable file) is still reported, without a PID.
    if (!file)
        return LockFile{path, std::nullopt};
    return LockFile{path, LockContent::Of(file->Bytes).Pid, file->WrittenMs};
}

QList<LockFile> LockFiles(const QString& devicePath, const QString& lockDir,
                          const QStringList& aliasDirs)
{
    // Names come from the path as given and from its resolved form, so a link name and the node it
    // leads to are both searched. Duplicates are dropped so that each file is read once.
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
    const QByteArray target = ProcessFacts::OpenedPath(devicePath);
    const QByteArray procPath = QFile::encodeName(procDir);

    QList<ProcessEntry> processes;
    DIR* dir = ::opendir(procPath.constData());
    if (dir == nullptr)
        return processes;
    while (const dirent* entry = ::readdir(dir)) {
        bool isPid = false;
        // Only numeric entries are processes; names such as self fail the conversion and are
        // skipped.
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        processes << ProcessFacts::ProcessIn(procPath + '/' + entry->d_name, pid, target);
    }
    ::closedir(dir);
    // readdir order is unspecified, so entries are sorted by PID to keep the listing stable.
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.Pid < b.Pid; });
    return processes;
}

qint64 OwnPid()
{
    return qint64(::getpid());
}

#else

// Off Linux no facts are gathered: each lookup reports none or an empty list.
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

QList<ProcessEntry> Processes(const QString& devicePath, const QString& procDir)
{
    Q_UNUSED(devicePath);
    Q_UNUSED(procDir);
    return {};
}

qint64 OwnPid()
{
    // Here Qt supplies the process's own PID.
    return QCoreApplication::applicationPid();
}

#endif

} // namespace SystemAccessFacts
