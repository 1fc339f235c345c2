/*
 * Guards a serial device against other programs before and while QSerialPort has it open, in the
 * order Take, Hold, Release. Take scans each distinct lock directory for lock files under every
 * name of the device and of the path it was given. It refuses when a live process holds one,
 * removes one whose process is gone and notes it, then opens the device itself and takes an
 * exclusive non-blocking flock. Hold, once QSerialPort is open, sets the device's exclusive mode
 * and rewrites QSerialPort's lock file with our PID, or makes one. Release undoes all three, and a
 * process-wide set of held devices lets Take tell our own live lock from a stale one with our PID.
 * On other systems Take only clears the notes and the rest does nothing.
 */
#include "serial/PortLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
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
// Linux never hands out a PID above 2^22; the bound also keeps four bytes of text ("123\n") from
// passing for a binary int.
constexpr qint64 MaxPid = 1 << 22;

// The devices this process holds, so that a lock naming our own PID is told from one a former
// process with the same PID left behind.
QSet<QString>& HeldDevices()
{
    // One set for the whole process, shared by every PortLock: Take inserts the device once it
    // holds the flock, and Release removes it.
    static QSet<QString> devices;
    return devices;
}

bool AllDigits(const QByteArray& text)
{
    // Empty text is not all digits, so an empty first field falls through to the binary-int check
    // in ReadLock.
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<qint64> PlausiblePid(qint64 pid)
{
    // Zero, negative values and anything above MaxPid give no PID; for example 5000000 gives none,
    // and Take then reports that the file names no process.
    return pid > 0 && pid <= MaxPid ? std::optional<qint64>(pid) : std::nullopt;
}

#ifdef Q_OS_UNIX

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A regular file's first bytes, read without following a link and without waiting: a FIFO or a
// device put in place of a lock file gives nothing.
std::optional<QByteArray> ReadRegularPrefix(const QString& path, qint64 bytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOFOLLOW makes a
    // symbolic link fail the open, so both yield nullopt.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<QByteArray> content;
    // A single read of at most `bytes` bytes; a short read keeps only what came.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        QByteArray data(bytes, Qt::Uninitialized);
        const ssize_t count = ::read(fd, data.data(), static_cast<size_t>(bytes));
        // A failed read leaves nullopt, which Take turns into empty content and so into a lock
        // that names no process.
        if (count >= 0)
            content = data.left(count);
    }
    ::close(fd);
    return content;
}

bool ProcessAlive(qint64 pid)
{
    // Signal 0 only checks that the process exists; EPERM means it exists under another user, so
    // it counts as alive. errno is read only when kill fails.
    return pid > 0 && pid <= MaxPid && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString ProcessName(qint64 pid)
{
    // Without /proc the name is empty, and Take falls back to the name written in the lock file.
    const std::optional<QByteArray> comm =
        ReadRegularPrefix(QStringLiteral("/proc/%1/comm").arg(pid), 64);
    return comm ? QString::fromLocal8Bit(comm->trimmed()) : QString();
}

CommError InUse(const QString& text, const QString& holder = QString())
{
    CommError error{CommError::Kind::PortInUse, text, {}};
    error.Holder = holder;
    return error;
}

#endif

} // namespace

QStringList PortLock::SystemDirectories()
{
    // The order matters because Hold uses the first usable entry; where the temp location is the
    // same directory as /tmp, Take skips it by its canonical path.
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

PortLock::PortLock(QStringList directories) : m_directories(std::move(directories)) {}

PortLock::~PortLock()
{
    Release();
}

void PortLock::SetDirectories(QStringList directories)
{
    m_directories = std::move(directories);
}

LockContent PortLock::ReadLock(const QByteArray& content)
{
    LockContent lock;
    // Only the first line decides the layout; further lines matter only for the program name in
    // Qt's layout.
    const QList<QByteArray> lines = content.split('\n');
    const QList<QByteArray> fields = lines.value(0).simplified().split(' ');
    const QByteArray first = fields.value(0);
    if (AllDigits(first)) {
        // More than ten digits matches no layout read here; the result has no PID and Take refuses
        // the port.
        if (first.size() > 10)
            return lock;
        // A second field that is a number as well makes no layout.
        if (fields.size() > 1 && AllDigits(fields[1]))
            return lock;
        // For "      1234\n" the first line simplifies to "1234", giving PID 1234 with an empty
        // name; for "1234 minicom root" the name is "minicom"; for Qt's "1234\nprog\nhost\n" it is
        // "prog".
        lock.Pid = PlausiblePid(first.toLongLong());
        if (fields.size() > 1)
            lock.Name = QString::fromLocal8Bit(fields[1]);
        else if (lines.size() > 1)
            lock.Name = QFileInfo(QString::fromLocal8Bit(lines[1].trimmed())).fileName();
        return lock;
    }
    // A binary PID is accepted only when the whole content is exactly one native int in size; any
    // other content without leading digits yields no PID.
    if (content.size() == qsizetype(sizeof(int))) {
        int pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        lock.Pid = PlausiblePid(pid);
    }
    return lock;
}

QByteArray PortLock::StandardLock(qint64 pid)
{
    // For example 1234 becomes "      1234\n", eleven bytes.
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QStringList PortLock::LockNames(const QString& devicePath)
{
    // "/dev/serial/by-id/x" gives "LCK..serial_by-id_x" and "LCK..x"; "/dev/ttyUSB0" gives
    // "LCK..ttyUSB0" twice, and the duplicate is dropped.
    const QString below =
        devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    QStringList names{QStringLiteral("LCK..") + QString(below).replace(u'/', u'_'),
                      QStringLiteral("LCK..") + QFileInfo(devicePath).fileName()};
    names.removeDuplicates();
    return names;
}

#ifdef Q_OS_UNIX

std::optional<CommError> PortLock::Take(const QString& device, const QString& givenPath,
                                        const QString& label)
{
    // Release first so a reused PortLock lets go of its former device, and notes are cleared so
    // Notes() tells only of this call.
    Release();
    m_notes.clear();
    const qint64 ownPid = qint64(::getpid());
    QStringList names = LockNames(device) + LockNames(givenPath);
    names.removeDuplicates();

    QStringList seen;
    for (const QString& directory : m_directories) {
        // A directory that does not exist has an empty canonical path and is skipped; `seen` skips
        // a directory reached again through a link.
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        for (const QString& name : names) {
            const QString path = QDir(directory).filePath(name);
            struct stat info
            {
            };
            // lstat, so a link or a special file under a lock name still counts as present;
            // reading it then gives nothing, and the port is refused rather than the entry
            // removed.
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                continue;
            const LockContent lock =
                ReadLock(ReadRegularPrefix(path, LockPrefixBytes).value_or(""));
            if (!lock.Pid)
                return InUse(QStringLiteral("%1 is locked by %2, which names no process; if no "
                                            "program uses the port, remove it")
                                 .arg(label, path));
            const qint64 pid = *lock.Pid;
            // A lock with our own PID is alive only while this process holds this device;
            // otherwise it was left by an earlier process that had the same PID, and it is
            // removed.
            const bool alive = pid == ownPid ? HeldDevices().contains(device) : ProcessAlive(pid);
            if (alive) {
                QString processName = ProcessName(pid);
                if (processName.isEmpty())
                    processName = lock.Name;
                const QString holder =
                    processName.isEmpty()
                        ? QStringLiteral("PID %1").arg(pid)
                        : QStringLiteral("PID %1 (%2)").arg(QString::number(pid), processName);
                return InUse(QStringLiteral("%1 is in use by %2, whose lock file is %3")
                                 .arg(label, holder, path),
                             holder);
            }
            // ENOENT means the file went away between the check and the unlink, which is the
            // outcome wanted.
            if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
                return InUse(QStringLiteral("%1: the lock file %2 of PID %3, which no longer runs, "
                                            "cannot be removed: %4")
                                 .arg(label, path, QString::number(pid), SystemError(errno)));
            m_notes << QStringLiteral("Removed the lock file %1 of PID %2, which no longer runs.")
                           .arg(path, QString::number(pid));
        }
    }

    // Our own descriptor for the flock, so that it is held before QSerialPort touches the line.
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EBUSY)
            return InUse(QStringLiteral("%1 is in use by another program, which opened it for "
                                        "itself alone")
                             .arg(label));
        return CommError{
            CommError::Kind::Failed, QStringLiteral("%1: %2").arg(label, SystemError(error)), {}};
    }
    // Only EWOULDBLOCK refuses the port; any other flock failure still keeps the descriptor and
    // goes on.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return InUse(QStringLiteral("%1 is in use by another program, which holds an flock() on it")
                         .arg(label));
    }
    // From here the device counts as held: a non-empty m_device is what Hold and Release look for.
    m_flockFd = fd;
    m_device = device;
    HeldDevices().insert(device);
    return std::nullopt;
}

void PortLock::Hold(int fd)
{
    if (m_device.isEmpty())
        return;
    // Recorded so that Release clears the exclusive mode only when this call set it.
    m_exclusive = ::ioctl(fd, TIOCEXCL) == 0;

    // QSerialPort's lock file, where it put it: the first directory that is readable and holds
    // the file or may take it.
    const QString name = LockNames(m_device).front();
    QString path;
    for (const QString& directory : m_directories) {
        const QFileInfo info(directory);
        const QString candidate = QDir(directory).filePath(name);
        if (info.isDir() && info.isReadable() &&
            (QFileInfo::exists(candidate) || info.isWritable())) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return;

    const QByteArray lock = StandardLock(qint64(::getpid()));
    const QByteArray encoded = QFile::encodeName(path);
    // An existing file is opened without O_CREAT, and O_NOFOLLOW refuses a link put in its place.
    int lockFd = ::open(encoded.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lockFd >= 0) {
        // QSerialPort's lock file, held by it (it goes on close): rewritten in place, the PID line
        // first, so that a reader never finds it without our PID.
        struct stat info
        {
        };
        char head[LockPrefixBytes];
        const ssize_t count = ::pread(lockFd, head, sizeof head, 0);
        // Only a regular file that already names our PID is rewritten; one naming anyone else is
        // left alone and m_ownLock stays empty.
        const bool ours = ::fstat(lockFd, &info) == 0 && S_ISREG(info.st_mode) && count > 0 &&
                          ReadLock(QByteArray(head, count)).Pid == qint64(::getpid());
        // The write at offset 0 comes before the truncation, so Qt's "1234\nprog\nhost\n" briefly
        // keeps its tail after "      1234\n" and is then cut to those eleven bytes; the first
        // line names us throughout.
        if (!ours || ::pwrite(lockFd, lock.constData(), size_t(lock.size()), 0) != lock.size() ||
            ::ftruncate(lockFd, lock.size()) != 0) {
            ::close(lockFd);
            return;
        }
    } else {
        // O_EXCL makes creation fail if a file appeared since the first open; such a file is not
        // overwritten.
        lockFd = ::open(encoded.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (lockFd < 0)
            return;
        // A short write removes the file so that no partial lock is left behind.
        if (::write(lockFd, lock.constData(), size_t(lock.size())) != lock.size()) {
            ::close(lockFd);
            ::unlink(encoded.constData());
            return;
        }
    }
    ::close(lockFd);
    // Set only once the file holds our lock, which is what lets Release remove it.
    m_ownLock = path;
}

void PortLock::Release()
{
    if (!m_ownLock.isEmpty()) {
        // QSerialPort has removed its lock file on close; one that still names us goes now.
        const std::optional<QByteArray> content = ReadRegularPrefix(m_ownLock, LockPrefixBytes);
        // A file that now names another process, or cannot be read, is left in place.
        if (content && ReadLock(*content).Pid == qint64(::getpid()))
            ::unlink(QFile::encodeName(m_ownLock).constData());
        m_ownLock.clear();
    }
    if (m_flockFd >= 0) {
        // The exclusive mode outlives the descriptors on a pseudo-terminal.
        if (m_exclusive)
            ::ioctl(m_flockFd, TIOCNXCL);
        m_exclusive = false;
        ::close(m_flockFd);
        m_flockFd = -1;
    }
    if (!m_device.isEmpty()) {
        // Once removed, a later Take in this process treats a leftover lock with our PID as stale.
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
    // Without these locks Take always succeeds, with no notes.
    m_notes.clear();
    return std::nullopt;
}

void PortLock::Hold(int fd)
{
    Q_UNUSED(fd);
}

void PortLock::Release() {}

#endif
