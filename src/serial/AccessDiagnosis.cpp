/*
 * Turns a serial port that would not open into advice text for a tooltip. AccessAdvice reads facts
 * from the running Linux system through SystemAccessFacts: stat of the device, the user and group
 * databases, lock files in PortLock's directories, and /proc. It then passes them to
 * PermissionAdvice or BusyAdvice, which only build lines of text from the records they are given.
 * On the permission path the group list is enumerated first, and the device's group is looked up
 * by number only if enumeration missed it. On the busy path, lock files are gathered before
 * processes, and lock PIDs that exist but are hidden from /proc are added before BusyAdvice runs.
 * Other systems keep the same functions, which find nothing.
 */
#include "serial/AccessDiagnosis.h"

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

namespace {

// Each mode triple has its read and write bits at 06 once shifted down: 6 for the owner's triple,
// 3 for the group's.
constexpr uint ReadWrite = 06;
constexpr int OwnerShift = 6;
constexpr int GroupShift = 3;

// Both read and write are needed. Mode 0660 shifted by 3 gives 066, masked 06: granted. Mode 0640
// gives 064, masked 04: not granted.
bool Grants(uint mode, int shift)
{
    return ((mode >> shift) & ReadWrite) == ReadWrite;
}

// The permission bits as ls shows them: "rw-rw----".
QString ModeText(uint mode)
{
    QString text;
    // Shifts 6, 3 and 0 give the owner, group and other triples, so 0640 becomes "rw-r-----". Bits
    // above 0777, such as setgid, are not shown.
    for (int shift = OwnerShift; shift >= 0; shift -= 3) {
        text += (mode >> shift) & 4 ? QLatin1Char('r') : QLatin1Char('-');
        text += (mode >> shift) & 2 ? QLatin1Char('w') : QLatin1Char('-');
        text += (mode >> shift) & 1 ? QLatin1Char('x') : QLatin1Char('-');
    }
    return text;
}

// The first entry with this gid and a name wins. With no such entry the number itself is shown,
// e.g. "20".
QString GroupName(uint gid, const QList<GroupEntry>& groups)
{
    for (const GroupEntry& group : groups)
        if (group.Gid == gid && !group.Name.isEmpty())
            return group.Name;
    return QString::number(gid);
}

// The primary group counts without any database entry. Supplementary membership is found only by
// the user's name in a group's member list, so an unnamed user matches only by primary gid.
bool IsMember(const UserFacts& user, uint gid, const QList<GroupEntry>& groups)
{
    if (user.PrimaryGid == gid)
        return true;
    if (user.Name.isEmpty())
        return false;
    return std::any_of(groups.begin(), groups.end(), [&](const GroupEntry& group) {
        return group.Gid == gid && group.Members.contains(user.Name);
    });
}

// Built once and shared by reference across calls.
const QString& OtherReason()
{
    static const QString text = QStringLiteral(
        "Something other than its mode refuses access, such as an access list or a security "
        "module (AppArmor, SELinux).");
    return text;
}

QString ProcessLabel(const ProcessEntry& process)
{
    return process.Name.isEmpty()
               ? QStringLiteral("Process %1").arg(process.Pid)
               : QStringLiteral("Process %1 (%2)").arg(QString::number(process.Pid), process.Name);
}

} // namespace

// The first line always names the device's group and mode. The branches follow the kernel's order
// of checks: root, then owner, then whether the group bits grant access at all, then database
// membership, then whether this process has the group. Example: uid 1000, not the owner, mode 0600
// owned by uid 500 gives "Only its owner … and root can open it."
QString PermissionAdvice(const DeviceFacts& device, const UserFacts& user,
                         const QList<GroupEntry>& groups)
{
    const QString group = GroupName(device.Gid, groups);
    const QString userName = user.Name.isEmpty() ? QStringLiteral("This user") : user.Name;
    QStringList lines{QStringLiteral("%1 belongs to group %2 (mode %3).")
                          .arg(device.Path, group, ModeText(device.Mode))};

    // The system checks the owner's bits for the owner, the group's bits for its members and
    // ignores both for root, so the group is only the answer for everyone else.
    if (user.Uid == 0) {
        lines << OtherReason();
    } else if (user.Uid == device.OwnerUid) {
        // An owner whose bits grant access must be refused by something other than the mode, since
        // the group bits are never consulted for the owner.
        if (Grants(device.Mode, OwnerShift))
            lines << QStringLiteral("%1 owns it.").arg(userName) << OtherReason();
        else
            lines << QStringLiteral("%1 owns it, but its mode does not let the owner read and "
                                    "write it: chmod u+rw %2")
                         .arg(userName, device.Path);
    } else if (!Grants(device.Mode, GroupShift)) {
        // The owner's uid is shown when the user database has no name for it.
        const QString owner =
            device.OwnerName.isEmpty() ? QString::number(device.OwnerUid) : device.OwnerName;
        lines << QStringLiteral(
                     "Its group may not read and write it, so joining %1 would not help.")
                     .arg(group);
        // If the owner bits lack read and write, or the owner is root, nobody but root gets in by
        // mode.
        if (Grants(device.Mode, OwnerShift) && device.OwnerUid != 0)
            lines << QStringLiteral("Only its owner %1 and root can open it.").arg(owner);
        else
            lines << QStringLiteral("Only root can open it.");
    } else if (!IsMember(user, device.Gid, groups)) {
        // Without a known name, the command keeps $USER for the shell to fill in.
        const QString commandUser = user.Name.isEmpty() ? QStringLiteral("$USER") : user.Name;
        lines << QStringLiteral("%1 is not in group %2. Join it with:").arg(userName, group)
              << QStringLiteral("sudo usermod -aG %1 %2").arg(group, commandUser)
              << QStringLiteral("then log out and in again.");
    } else if (!user.ProcessGroups.contains(device.Gid)) {
        // The database lists the user, but this process's groups were fixed before the user
        // joined.
        lines << QStringLiteral("%1 joined group %2 after this session started: log out and in "
                                "again.")
                     .arg(userName, group);
    } else {
        // The mode, membership and session all allow access, so the cause lies elsewhere.
        lines << QStringLiteral("%1 is in group %2 and this session has it.").arg(userName, group)
              << OtherReason();
    }
    return lines.join(QLatin1Char('\n'));
}

// Lock files are reported first, then other processes holding the device that no lock named, then
// ModemManager. The own PID is skipped throughout, so the program never blames itself.
QString BusyAdvice(const QString& devicePath, const QList<LockFile>& locks,
                   const QList<ProcessEntry>& processes, qint64 ownPid)
{
    // Returns a pointer into processes, which stays valid only while that list is unchanged.
    const auto findProcess = [&](qint64 pid) -> const ProcessEntry* {
        for (const ProcessEntry& process : processes)
            if (process.Pid == pid)
                return &process;
        return nullptr;
    };

    QStringList lines;
    // PIDs already reported, so a process that both holds a lock and has the device open is listed
    // once.
    QSet<qint64> named;
    for (const LockFile& lock : locks) {
        if (lock.Pid == ownPid)
            continue;
        // The lock file's content gave no PID.
        if (!lock.Pid) {
            lines << QStringLiteral("The lock file %1 names no process; if no program uses the "
                                    "port, it can be removed.")
                         .arg(lock.Path);
        } else if (const ProcessEntry* holder = findProcess(*lock.Pid)) {
            lines << QStringLiteral("%1 holds the lock file %2.")
                         .arg(ProcessLabel(*holder), lock.Path);
            named.insert(holder->Pid);
        } else {
            // A PID missing from processes counts as gone. AccessAdvice adds PIDs that still
            // exist, so they are not called stale here.
            lines << QStringLiteral("The lock file %1 is stale (process %2 no longer runs) and "
                                    "can be removed: sudo rm %1")
                         .arg(lock.Path, QString::number(*lock.Pid));
        }
    }
    for (const ProcessEntry& process : processes) {
        if (process.HoldsDevice && process.Pid != ownPid && !named.contains(process.Pid)) {
            lines << QStringLiteral("%1 has %2 open.").arg(ProcessLabel(process), devicePath);
            named.insert(process.Pid);
        }
    }

    // Any ModemManager process counts, whether or not it was seen holding the device.
    const bool modemManager =
        std::any_of(processes.begin(), processes.end(), [&](const ProcessEntry& process) {
            return process.Pid != ownPid && process.Name == QLatin1String("ModemManager");
        });
    // ModemManager advice is added after the other lines. The "nothing found" line appears only
    // when no other line was produced.
    if (modemManager) {
        lines << QStringLiteral("ModemManager is running; it opens new serial devices for a few "
                                "seconds to probe them.")
              << QStringLiteral("Wait a few seconds and retry, or stop it (sudo systemctl disable "
                                "--now ModemManager), or make it ignore the device with a udev "
                                "rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\".");
    } else if (lines.isEmpty()) {
        lines << QStringLiteral("No lock file and no other process using %1 was found; a process "
                                "of another user may hold it unseen.")
                     .arg(devicePath);
    }
    return lines.join(QLatin1Char('\n'));
}

// Uses the same reader as PortLock, so both agree on what a lock file says.
std::optional<qint64> ParseLockPid(const QByteArray& content)
{
    return PortLock::ReadLock(content).Pid;
}

QString AccessAdvice(const CommError& error)
{
#ifdef Q_OS_LINUX
    // Without a device path there is nothing to inspect.
    if (error.Device.isEmpty())
        return {};
    // The advice only adds to an error already reported; failing to gather it must not take the
    // report down with it.
    try {
        switch (error.Code) {
        case CommError::Kind::PermissionDenied: {
            const std::optional<DeviceFacts> device = SystemAccessFacts::Device(error.Device);
            if (!device)
                return {};
            // Enumeration can omit groups, for example from a directory service. The device's
            // group is then fetched by number so its name and members are known.
            QList<GroupEntry> groups = SystemAccessFacts::Groups();
            const bool listed =
                std::any_of(groups.begin(), groups.end(),
                            [&](const GroupEntry& group) { return group.Gid == device->Gid; });
            if (!listed)
                if (const std::optional<GroupEntry> group = SystemAccessFacts::Group(device->Gid))
                    groups << *group;
            return PermissionAdvice(*device, SystemAccessFacts::User(), groups);
        }
        case CommError::Kind::PortInUse: {
            QList<LockFile> locks;
            QStringList seenDirs;
            // Directories are compared after resolving symbolic links, so two names for one
            // directory are searched once. A directory that does not exist resolves to an empty
            // path and is skipped.
            for (const QString& dir : PortLock::SystemDirectories()) {
                const QString canonical = QFileInfo(dir).canonicalFilePath();
                if (canonical.isEmpty() || seenDirs.contains(canonical))
                    continue;
                seenDirs << canonical;
                locks << SystemAccessFacts::LockFiles(error.Device, dir);
            }
            QList<ProcessEntry> processes = SystemAccessFacts::Processes(error.Device);
            // /proc may hide other users' processes; a lock's PID that still exists is not stale.
            for (const LockFile& lock : locks) {
                if (!lock.Pid)
                    continue;
                const bool listed = std::any_of(
                    processes.begin(), processes.end(),
                    [&](const ProcessEntry& process) { return process.Pid == *lock.Pid; });
                // Added with no name and HoldsDevice false, so BusyAdvice reports it as holding
                // the lock rather than as stale.
                if (!listed && SystemAccessFacts::ProcessExists(*lock.Pid))
                    processes << ProcessEntry{*lock.Pid, {}, false};
            }
            return BusyAdvice(error.Device, locks, processes, SystemAccessFacts::OwnPid());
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

namespace SystemAccessFacts {

#ifdef Q_OS_LINUX

namespace {

// Lock files hold a PID of a few bytes and comm a name of at most 16; anything longer is not one.
constexpr qint64 LockPrefixBytes = 64;
constexpr qint64 CommPrefixBytes = 64;

// Calls a reentrant user or group database lookup, growing its buffer as it asks.
template <typename Entry, typename Lookup>
std::optional<Entry> LookUp(Lookup lookup, std::vector<char>& buffer)
{
    // Starts at 4096 bytes and doubles on ERANGE up to 1 MiB. A lookup still short of room at that
    // size returns none. The entry's strings point into the caller's buffer, which must outlive
    // their use.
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

// Copies every string out, so the result no longer depends on the lookup buffer or getgrent's
// storage.
GroupEntry ToGroupEntry(const group& entry)
{
    GroupEntry result{QString::fromLocal8Bit(entry.gr_name), uint(entry.gr_gid), {}};
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
        result.Members << QString::fromLocal8Bit(*member);
    return result;
}

// At most the given number of bytes is read, so an oversized file cannot inflate the result.
QByteArray ReadPrefix(const QString& path, qint64 bytes)
{
    QFile file(path);
    // Only regular files: a FIFO or device at this path would block or have side effects.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(bytes);
}

// Reads each symbolic link in a /proc/PID/fd directory and stops at the first one naming the
// target. readlink does not NUL-terminate, so its returned length bounds the comparison. A
// directory this user may not open yields false.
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
        // Skips "." and "..", which are not descriptors.
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray fdPath = fdDir + '/' + entry->d_name;
        const ssize_t length = ::readlink(fdPath.constData(), link, sizeof link);
        holds = length > 0 && QByteArray(link, length) == target;
    }
    ::closedir(dir);
    return holds;
}

} // namespace

// stat follows symbolic links, and masking with 07777 drops the file-type bits. The owner's name
// is read while the buffer its string points into is still alive.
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

// The primary gid starts from getgid and is replaced by the database's value when the user is
// known.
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
    // The first call only counts the groups. The second may return fewer, and a failing call (-1)
    // adds none.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> ids(static_cast<size_t>(count));
        const int got = ::getgroups(count, ids.data());
        for (int i = 0; i < got; ++i)
            facts.ProcessGroups << uint(ids[size_t(i)]);
    }
    // The effective group is added separately, because getgroups may leave it out.
    facts.ProcessGroups << uint(::getegid());
    return facts;
}

QList<GroupEntry> Groups()
{
    // A bound for databases that enumerate without end (a directory service, say).
    constexpr int MaxGroups = 100000;
    QList<GroupEntry> groups;
    ::setgrent();
    // getgrent reuses its storage, so each entry is copied before the next call. setgrent and
    // endgrent bracket the walk.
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

// Lock names come from the path as given and from its resolved target, e.g. a by-id link and
// ttyUSB0. Duplicates are dropped. A lock file that exists but cannot be read is still listed,
// with no PID.
QList<LockFile> LockFiles(const QString& devicePath, const QString& lockDir)
{
    QStringList names = PortLock::LockNames(devicePath);
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    if (!resolved.isEmpty())
        names << PortLock::LockNames(resolved);
    names.removeDuplicates();

    QList<LockFile> locks;
    for (const QString& name : names) {
        const QString path = QDir(lockDir).filePath(name);
        if (QFileInfo::exists(path))
            locks << LockFile{path, ParseLockPid(ReadPrefix(path, LockPrefixBytes))};
    }
    return locks;
}

QList<ProcessEntry> Processes(const QString& devicePath, const QString& procDir)
{
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    const QByteArray target = QFile::encodeName(resolved.isEmpty() ? devicePath : resolved);
    const QByteArray procPath = QFile::encodeName(procDir);

    QList<ProcessEntry> processes;
    DIR* dir = ::opendir(procPath.constData());
    if (dir == nullptr)
        return processes;
    // Only all-digit, positive names are process directories. trimmed() drops comm's trailing
    // newline.
    while (const dirent* entry = ::readdir(dir)) {
        bool isPid = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        const QByteArray processDir = procPath + '/' + entry->d_name;
        const QString name = QString::fromLocal8Bit(
            ReadPrefix(QFile::decodeName(processDir + "/comm"), CommPrefixBytes).trimmed());
        processes << ProcessEntry{pid, name,
                                  !target.isEmpty() && HoldsFile(processDir + "/fd", target)};
    }
    ::closedir(dir);
    // readdir order is arbitrary, and sorting by PID keeps the advice in a stable order.
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.Pid < b.Pid; });
    return processes;
}

// Signal 0 only tests existence. EPERM means the process exists but belongs to another user. The
// upper bound keeps the value intact when cast to pid_t.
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

// Outside Linux these readers find nothing. Only OwnPid, through Qt, gives a real value.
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

qint64 OwnPid()
{
    return QCoreApplication::applicationPid();
}

#endif

} // namespace SystemAccessFacts
