#pragma once

#include <QByteArray>
#include <QString>

// A process to name in a lock file, as a real holder: a child of the test that sleeps (the same
// program, as /proc names it) or the `sleep` program (another one), with the device open as a
// program that locked it has; killed and reaped when this goes.
class LockHolder
{
public:
    enum class Program
    {
        Same,
        Other,
    };

    // Without a device it has nothing open: a process that a lock names wrongly.
    explicit LockHolder(Program program, const QString& device = {});
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    qint64 Pid() const { return m_pid; }

    // The PID of a process that has run and been reaped: no process has it (until the system
    // hands it out again, which takes a while on a machine that does not start thousands).
    static qint64 GonePid();

private:
    qint64 m_pid = -1;
};

// The name /proc gives a process (its comm); empty when it cannot be read.
QString ProcessName(qint64 pid);

// A lock file in one of the layouts programs write, naming `pid` and, where the layout has one,
// the program `name`.
enum class LockLayout
{
    TenCharacters, // "      1234\n": UUCP, minicom and the other classic tools
    Binary,        // the PID as a native int
    PidNameUser,   // "1234 minicom root\n"
    Qt,            // QLockFile's "1234\nminicom\nhost\n"
};
QByteArray LockFileContent(LockLayout layout, qint64 pid, const QString& name);
const char* LayoutName(LockLayout layout);

// The device's lock file in the system's lock directories, where we put it; empty when there is
// none.
QString SystemLockFile(const QString& device);
