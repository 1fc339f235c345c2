/*
 * Finds what a device is from its stat data and, for a Linux pseudo-terminal, which processes
 * serve it by holding its master. OfOpen and OfPath hand the device number, mode and path to Of.
 * For a pseudo-terminal with an index, Of walks /proc and asks HoldsMaster whether one of each
 * process's ptmx descriptors names that index in its fdinfo. Process reads a PID's start ticks and
 * name, which Runs, ServedStill and SameServer compare later.
 */
#include "port/DeviceIdentity.h"
#include "port/ProcessFacts.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Pseudo-terminal slaves: the numbers Linux gives them, and the BSD-style ones of old.
constexpr unsigned int FirstPtyMajor = 136;
constexpr unsigned int LastPtyMajor = 143;
constexpr unsigned int LegacyPtyMajor = 3;

// A small /proc file's bytes, read without waiting; empty when it cannot be read.
QByteArray ReadProcFile(const QByteArray& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last component and O_NONBLOCK keeps the open from
    // waiting; a single read of at most 1024 bytes is taken, so longer content is cut there.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return count > 0 ? QByteArray(buffer, count) : QByteArray();
}

// The pseudo-terminal's index, as the master's fdinfo gives it; none for a legacy one.
std::optional<long long> PtyIndex(dev_t number)
{
    const unsigned int major = ::major(number);
    if (major < FirstPtyMajor || major > LastPtyMajor)
        return std::nullopt;
    // Each major covers 256 minors, so major 137, minor 5 gives (137 - 136) * 256 + 5 = 261.
    return static_cast<long long>(major - FirstPtyMajor) * 256 + ::minor(number);
}

// Whether one of the process's descriptors is the master of the pseudo-terminal `index`.
bool HoldsMaster(const QByteArray& processDir, long long index)
{
    const auto isMaster = [&](const char* name, const QByteArray& shown) {
        // /dev/ptmx, or the ptmx of a devpts of its own.
        if (!shown.endsWith("ptmx"))
            return false;
        // The fdinfo entry of the same descriptor name carries the tty-index line that ties a ptmx
        // descriptor to one terminal.
        const QByteArray info = ReadProcFile(processDir + "/fdinfo/" + name);
        const qsizetype at = info.indexOf("tty-index:");
        if (at < 0)
            return false;
        const qsizetype end = info.indexOf('\n', at);
        bool ok = false;
        const long long found =
            info.mid(at + 10, end < 0 ? -1 : end - at - 10).trimmed().toLongLong(&ok);
        return ok && found == index;
    };
    // An absent answer from AnyDescriptor counts as not holding the master.
    return ProcessFacts::AnyDescriptor(processDir + "/fd", isMaster).value_or(false);
}

} // namespace

std::optional<DeviceIdentity> DeviceIdentity::OfOpen(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    char path[PATH_MAX];
    // readlink writes no terminating zero, so only `length` bytes are taken; a failed readlink
    // leaves the path empty while the identity is still returned.
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path);
    return Of(info.st_rdev, info.st_mode,
              length > 0 ? QFile::decodeName(QByteArray(path, length)) : QString());
}

std::optional<DeviceIdentity> DeviceIdentity::OfPath(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // canonicalFilePath resolves symbolic links, so two names of one device give the same path; it
    // is empty if the file vanished since the stat.
    return Of(info.st_rdev, info.st_mode, QFileInfo(path).canonicalFilePath());
}

std::optional<DeviceIdentity> DeviceIdentity::Of(dev_t number, mode_t mode, QString path)
{
    DeviceIdentity identity;
    identity.m_path = std::move(path);
    // Anything but a character device keeps number 0, is no pseudo-terminal and has no servers.
    if (!S_ISCHR(mode))
        return identity;
    identity.m_number = number;
    const unsigned int major = ::major(number);
    identity.m_pseudoTerminal =
        major == LegacyPtyMajor || (major >= FirstPtyMajor && major <= LastPtyMajor);
    const std::optional<long long> index = PtyIndex(number);
    // A legacy pseudo-terminal is marked as one but has no index, so no servers are looked for.
    if (!index)
        return identity;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return identity;
    while (const dirent* entry = ::readdir(proc)) {
        bool ok = false;
        // Entries of /proc that are not numbers, such as "self", fail the conversion and are
        // skipped.
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&ok);
        if (!ok || !HoldsMaster(QByteArray("/proc/") + entry->d_name, *index))
            continue;
        // A process that ended between the scan and this read yields no identity and is left out.
        if (const std::optional<ProcessIdentity> server = Process(pid))
            identity.m_servers << *server;
    }
    ::closedir(proc);
    return identity;
}

std::optional<ProcessIdentity> DeviceIdentity::Process(qint64 pid)
{
    const QByteArray dir = "/proc/" + QByteArray::number(pid);
    const QByteArray stat = ReadProcFile(dir + "/stat");
    // The name in parentheses may hold blanks and parentheses; after its last ")" come the state
    // (the third field) and, nineteen further on, the start time (the 22nd).
    const qsizetype close = stat.lastIndexOf(')');
    const qsizetype open = stat.indexOf('(');
    if (close < 0 || open < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    // A zombie ("Z") or dead ("X") process, or a line too short to hold the start time, gives no
    // identity.
    if (!ok || fields.value(0) == "Z" || fields.value(0) == "X")
        return std::nullopt;
    return ProcessIdentity{pid, ticks,
                           QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1))};
}

bool DeviceIdentity::Runs(const ProcessIdentity& process)
{
    const std::optional<ProcessIdentity> now = Process(process.Pid);
    // Equality compares PID and start ticks only, so a PID given out again to a later process
    // fails here, while a process that changed its name still passes.
    return now && *now == process;
}

bool DeviceIdentity::ServedStill() const
{
    return std::any_of(m_servers.begin(), m_servers.end(), &DeviceIdentity::Runs);
}

bool DeviceIdentity::SameServer(const DeviceIdentity& other) const
{
    // False when this device has no servers or the other is no pseudo-terminal; true as soon as
    // one of this device's serving identities appears among the other's.
    return other.m_pseudoTerminal &&
           std::any_of(m_servers.begin(), m_servers.end(),
                       [&other](const ProcessIdentity& p) { return other.m_servers.contains(p); });
}
