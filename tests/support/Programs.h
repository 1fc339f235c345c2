#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// verbanel-sim on a pseudo-terminal of its own, killed when this goes.
class SimProcess
{
public:
    explicit SimProcess(const QStringList& args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal it sends on; empty when it did not start.
    const QString& Device() const { return m_device; }
    // Ends it now rather than when this goes.
    void Stop();

private:
    QProcess m_process;
    QString m_device;
};

// The program itself with a settings folder of the test's own, in the test's environment (on the
// offscreen platform, which CTest sets); killed when this goes, if still running.
class ProgramProcess
{
public:
    // `prefix` runs it under another command (setpriv, say).
    explicit ProgramProcess(const QString& configDir, const QStringList& prefix = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    qint64 Pid() const { return m_process.processId(); }
    bool Running() const { return m_process.state() == QProcess::Running; }
    // SIGTERM, as a desktop session ending sends it: the same shutdown as File > Exit. The exit
    // code, or -1 when it crashed or did not end.
    int Terminate();

private:
    QProcess m_process;
};

// A process's resident memory in KiB, from /proc; 0 is this process, -1 unknown.
long ResidentKiB(qint64 pid = 0);

// How many file descriptors a process holds open.
qsizetype OpenDescriptors(qint64 pid);

// Whether the process has the device open.
bool HoldsDevice(qint64 pid, const QString& device);

// The bytes a terminal or a pipe holds that no reader has taken yet (a process's standard input
// as /proc/PID/fd/0, say); -1 when it cannot be asked.
int UnreadBytes(const QString& path);

// An X server of the caller's own (Xvfb, screen as "WIDTHxHEIGHTxDEPTH", no TCP), for measuring on
// the platform users have: its display (":N"), or empty when it did not start.
QString StartXvfb(QProcess& xvfb, const QString& screen);

// Whether the process has a handler of its own for the signal: until then the signal's default
// ends it, so a test that stops a program by a signal waits for this first.
bool CatchesSignal(qint64 pid, int signal);
