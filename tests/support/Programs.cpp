/*
 * Runs the simulator and the program as children of a test, and reads process state from /proc:
 * resident memory, open descriptors, devices held and signals caught, plus bytes queued on a
 * terminal and an Xvfb display of the test's own. Both process wrappers SIGKILL a child that is
 * still running when they are destroyed, while Terminate sends SIGTERM and reports how the program
 * ended.
 */
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

SimProcess::SimProcess(const QStringList& args)
{
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral(VERBANEL_SIM_PATH), args);
    // The simulator's first line of output is taken as its device path; with nothing printed
    // within five seconds, m_device stays empty.
    if (m_process.waitForReadyRead(5000))
        m_device = QString::fromLocal8Bit(m_process.readLine().trimmed());
}

SimProcess::~SimProcess()
{
    Stop();
}

void SimProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}

ProgramProcess::ProgramProcess(const QString& configDir, const QStringList& prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both XDG folders point at the test's folder, so the child's settings and runtime files land
    // there.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), configDir);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = prefix;
    command << QStringLiteral(VERBANEL_PATH);
    // A prefix's first word becomes the command and the program's path its last argument; with an
    // empty prefix the program runs with no arguments.
    m_process.start(command.takeFirst(), command);
    m_process.waitForStarted();
}

ProgramProcess::~ProgramProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

int ProgramProcess::Terminate()
{
    ::kill(static_cast<pid_t>(Pid()), SIGTERM);
    // -1 covers both a program still running after ten seconds and one ended by a signal.
    if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

long ResidentKiB(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   5120 kB" yields 5120; a status without it gives -1.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

qsizetype OpenDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

bool HoldsDevice(qint64 pid, const QString& device)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // Each descriptor entry is a link whose target is compared as a string, so the device must
        // be named by the path the link resolves to.
        if (fd.symLinkTarget() == device)
            return true;
    }
    return false;
}

int UnreadBytes(const QString& path)
{
    // Non-blocking, so a FIFO with no writer opens at once; O_NOCTTY keeps a terminal from
    // becoming this process's controlling terminal.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int unread = -1;
    if (fd >= 0 && ::ioctl(fd, FIONREAD, &unread) != 0)
        unread = -1;
    if (fd >= 0)
        ::close(fd);
    return unread;
}

QString StartXvfb(QProcess& xvfb, const QString& screen)
{
    // -displayfd: the server picks a free display and says which once it is ready.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForReadyRead(10000))
        return {};
    return QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
}

bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}
