#include "port/PortLock.h"

#include "port/LockJudgement.h"
#include "port/ProcessFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Lock files hold a PID and a few names; Qt's first three lines fit well within this.
constexpr qint64 LockPrefixBytes = 128;

// The devices this process holds, so that a lock naming our own PID is told from one a former
// process with the same PID left behind.
QSet<QString>& HeldDevices()
{
    static QSet<QString> devices;
    return devices;
}

#ifdef Q_OS_UNIX

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

CommError InUse(const QString& text, const QString& holder = QString())
{
    CommError error{CommError::Kind::PortInUse, text, {}};
    error.Holder = holder;
    return error;
}

// The same file as the descriptor, and not something put in its place since.
bool SameFile(int fd, const QString& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

#endif

} // namespace

QStringList PortLock::SystemDirectories()
{
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

QStringList PortLock::SystemAliasDirectories()
{
    return {QStringLiteral("/dev/serial/by-id"), QStringLiteral("/dev/serial/by-path")};
}

PortLock::PortLock(QStringList directories, QStringList aliasDirectories)
    : m_directories(std::move(directories)), m_aliasDirectories(std::move(aliasDirectories))
{
}

PortLock::~PortLock()
{
    Release();
}

QStringList PortLock::DistinctDirectories(const QStringList& directories)
{
    QStringList distinct;
    QStringList seen;
    for (const QString& directory : directories) {
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        distinct << directory;
    }
    return distinct;
}

QString PortLock::DeviceBehind(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

void PortLock::SetDirectories(QStringList directories)
{
    m_directories = std::move(directories);
}

void PortLock::SetAliasDirectories(QStringList directories)
{
    m_aliasDirectories = std::move(directories);
}

QByteArray PortLock::StandardLock(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QStringList PortLock::LockNames(const QString& devicePath)
{
    const QString below =
        devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    QStringList names{QStringLiteral("LCK..") + QString(below).replace(u'/', u'_'),
                      QStringLiteral("LCK..") + QFileInfo(devicePath).fileName()};
    names.removeDuplicates();
    return names;
}

QStringList PortLock::DeviceLockNames(const QString& device, const QString& givenPath,
                                      const QStringList& aliasDirectories)
{
    QStringList names = LockNames(device) + LockNames(givenPath);
    const QString target = QFileInfo(device).canonicalFilePath();
    for (const QString& directory : aliasDirectories) {
        if (target.isEmpty())
            break;
        const QFileInfoList links =
            QDir(directory).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& link : links) {
            if (link.isSymLink() && link.canonicalFilePath() == target)
                names << LockNames(link.absoluteFilePath());
        }
    }
    names.removeDuplicates();
    return names;
}

#ifdef Q_OS_UNIX

std::optional<CommError> PortLock::Take(const QString& device, const QString& givenPath,
                                        const QString& label)
{
    Release();
    m_notes.clear();
    const QStringList names = DeviceLockNames(device, givenPath, m_aliasDirectories);
    const QStringList directories = DistinctDirectories(m_directories);
    for (const QString& directory : directories) {
        for (const QString& name : names) {
            const QString path = QDir(directory).filePath(name);
            struct stat info
            {
            };
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                continue;
            if (std::optional<CommError> refused = JudgeLockFile(path, device, label))
                return refused;
        }
    }
    return CreateOwnLock(directories, device, label);
}

std::optional<CommError> PortLock::JudgeLockFile(const QString& path, const QString& device,
                                                 const QString& label)
{
    // Anything but a regular file there (a FIFO, a link, a folder) names no process.
    const std::optional<ProcessFacts::SmallFile> file =
        ProcessFacts::ReadSmallFile(path, LockPrefixBytes);
    struct stat info
    {
    };
    // Gone between the look and the read (its program let go of it), or a regular file that
    // could not be read whole because it went and another came: nothing is there to judge now.
    if (!file && (::lstat(QFile::encodeName(path).constData(), &info) != 0 ? errno == ENOENT
                                                                           : S_ISREG(info.st_mode)))
        return std::nullopt;
    const LockContent content = LockContent::Of(file ? file->Bytes : QByteArray());
    if (!content.Pid)
        return InUse(QStringLiteral("%1 is locked by %2, which names no process; if no program "
                                    "uses the port, remove it")
                         .arg(label, path));
    const LockFile lock{path, content.Pid, file->WrittenMs};
    const qint64 pid = *content.Pid;
    std::optional<ProcessEntry> process = ProcessFacts::Process(pid, device);
    // Our own PID: held by this process, or left by a former one that had it.
    const LockHolding holding =
        pid == qint64(::getpid())
            ? (HeldDevices().contains(device) ? LockHolding::Holds : LockHolding::Gone)
            : JudgeLock(lock, process ? &*process : nullptr, ProcessFacts::NowMs());
    const QString who =
        PidLabel(pid, process && !process->Name.isEmpty() ? process->Name : content.Name);
    if (holding == LockHolding::Holds) {
        CommError error = InUse(
            QStringLiteral("%1 is in use by %2, whose lock file is %3").arg(label, who, path), who);
        error.HolderPid = pid;
        error.HolderName = process && !process->Name.isEmpty() ? process->Name : content.Name;
        return error;
    }
    if (holding == LockHolding::Unproven)
        return InUse(QStringLiteral("%1: the lock file %2 names %3, which does not seem to use "
                                    "the port: remove %2 if nothing else does")
                         .arg(label, path, who));
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return InUse(QStringLiteral("%1: the lock file %2 of %3 is stale but cannot be removed: %4")
                         .arg(label, path, who, SystemError(errno)));
    if (holding == LockHolding::Gone)
        m_notes << QStringLiteral("Removed the lock file %1 of PID %2, which no longer runs.")
                       .arg(path, QString::number(pid));
    else
        m_notes << QStringLiteral("Removed the lock file %1: it names %2, %3.")
                       .arg(path, who, NotItsLockReason(lock, *process));
    return std::nullopt;
}

// Ours, made in one step where no file of that name is: a file, link or FIFO put there in the
// meantime makes the creation fail rather than be followed or read.
std::optional<CommError> PortLock::CreateOwnLock(const QStringList& directories,
                                                 const QString& device, const QString& label)
{
    const QByteArray lock = StandardLock(qint64(::getpid()));
    const QString name = LockNames(device).front();
    for (const QString& directory : directories) {
        const QString path = QDir(directory).filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        const int fd =
            ::open(encoded.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                return InUse(QStringLiteral("%1 is being locked by another program at this "
                                            "moment: %2 appeared")
                                 .arg(label, path));
            // A folder that does not take files (not ours to write, read-only): the next one.
            continue;
        }
        // Readable by everyone, whatever the umask, as other programs must read it; flocked for as
        // long as it is ours, which Qt programs take as the sign of a live lock.
        ::fchmod(fd, 0644);
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (::write(fd, lock.constData(), size_t(lock.size())) != lock.size()) {
            ::close(fd);
            ::unlink(encoded.constData());
            continue;
        }
        m_ownLock = path;
        m_ownLockFd = fd;
        m_device = device;
        HeldDevices().insert(device);
        return std::nullopt;
    }
    // No lock folder takes files: the flock and the exclusive mode still hold the device.
    m_device = device;
    HeldDevices().insert(device);
    return std::nullopt;
}

std::optional<CommError> PortLock::Hold(int fd, const QString& label)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return InUse(QStringLiteral("%1 is in use by another program, which holds an flock() on it")
                         .arg(label));
    m_deviceFd = fd;
    m_exclusive = ::ioctl(fd, TIOCEXCL) == 0;
    return std::nullopt;
}

void PortLock::Release()
{
    if (m_ownLockFd >= 0) {
        // Only our own file goes: one put in its place stays.
        if (SameFile(m_ownLockFd, m_ownLock))
            ::unlink(QFile::encodeName(m_ownLock).constData());
        ::close(m_ownLockFd);
        m_ownLockFd = -1;
    }
    m_ownLock.clear();
    if (m_deviceFd >= 0) {
        // The exclusive mode outlives the descriptors on a pseudo-terminal. The descriptor is the
        // port's: it closes it.
        if (m_exclusive)
            ::ioctl(m_deviceFd, TIOCNXCL);
        ::flock(m_deviceFd, LOCK_UN);
        m_exclusive = false;
        m_deviceFd = -1;
    }
    if (!m_device.isEmpty()) {
        HeldDevices().remove(m_device);
        m_device.clear();
    }
}

#else

std::optional<CommError> PortLock::Take(const QString& device, const QString& givenPath,
                                        const QString& label)
{
    Q_UNUSED(device);
    Q_UNUSED(givenPath);
    Q_UNUSED(label);
    m_notes.clear();
    return std::nullopt;
}

std::optional<CommError> PortLock::CreateOwnLock(const QStringList& directories,
                                                 const QString& device, const QString& label)
{
    Q_UNUSED(directories);
    Q_UNUSED(device);
    Q_UNUSED(label);
    return std::nullopt;
}

std::optional<CommError> PortLock::Hold(int fd, const QString& label)
{
    Q_UNUSED(fd);
    Q_UNUSED(label);
    return std::nullopt;
}

void PortLock::Release() {}

#endif
