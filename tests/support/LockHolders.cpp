/*
 * Test helpers for serial-port lock files. A LockHolder forks a child that may open the device,
 * then either pauses forever or execs `sleep`; its destructor kills and reaps the child. GonePid
 * forks a child that exits at once and reaps it, leaving a PID that no process has.
 * LockFileContent writes a PID in each lock layout, and SystemLockFile looks for the device's lock
 * file in PortLock's system directories.
 */
#include "LockHolders.h"

#include "EventLoop.h"
#include "Files.h"

#include "port/PortLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSysInfo>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

LockHolder::LockHolder(Program program, const QString& device)
{
    // Encoded before the fork, so the child does no Qt work.
    const QByteArray devicePath = QFile::encodeName(device);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only what is safe after fork in a threaded process. The device stays open across exec.
        if (!devicePath.isEmpty() &&
            ::open(devicePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0)
            ::_exit(1);
        if (program == Program::Other)
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        for (;;)
            ::pause();
    }
    m_pid = pid;
    // Until exec finishes, /proc still names the child after the test program, so the check waits
    // for `sleep`.
    if (program == Program::Other &&
        !WaitUntil([this] { return ProcessName(m_pid) == QLatin1String("sleep"); }))
        throw std::runtime_error("sleep did not start");
}

LockHolder::~LockHolder()
{
    ::kill(pid_t(m_pid), SIGKILL);
    ::waitpid(pid_t(m_pid), nullptr, 0);
}

qint64 LockHolder::GonePid()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

QString ProcessName(qint64 pid)
{
    return QString::fromLocal8Bit(
        ReadFileBytes(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
}

QByteArray LockFileContent(LockLayout layout, qint64 pid, const QString& name)
{
    const QByteArray number = QByteArray::number(pid);
    switch (layout) {
    case LockLayout::TenCharacters:
        // For PID 1234 this gives six spaces, "1234" and a newline: 11 bytes.
        return number.rightJustified(10, ' ') + '\n';
    case LockLayout::Binary: {
        const int value = static_cast<int>(pid);
        // Native byte order, sizeof(int) bytes, with no newline.
        return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
    }
    case LockLayout::PidNameUser:
        return number.rightJustified(10, ' ') + ' ' + name.toLocal8Bit() + " root\n";
    case LockLayout::Qt:
        return number + '\n' + name.toLocal8Bit() + '\n' + QSysInfo::machineHostName().toUtf8() +
               '\n';
    }
    return {};
}

const char* LayoutName(LockLayout layout)
{
    switch (layout) {
    case LockLayout::TenCharacters:
        return "TenCharacters";
    case LockLayout::Binary:
        return "Binary";
    case LockLayout::PidNameUser:
        return "PidNameUser";
    case LockLayout::Qt:
        return "Qt";
    }
    return "";
}

QString SystemLockFile(const QString& device)
{
    for (const QString& directory : PortLock::SystemDirectories()) {
        // Only the first of LockNames is tried, and the first directory that has it wins.
        const QString path = QDir(directory).filePath(PortLock::LockNames(device).front());
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}
