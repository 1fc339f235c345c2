#pragma once

#include "serial/CommError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What a device's lock file says: the process that holds the device and, where the layout has
// one, its program's name.
struct LockContent
{
    std::optional<qint64> Pid; // none when the file names no process
    QString Name;
};

// A serial device held as terminal programs hold one, for as long as this program has it open: a
// lock file in the standard layout (the PID as ten characters and a newline), an exclusive flock()
// on the device and its exclusive mode (TIOCEXCL). Another program's hold is respected in every
// lock layout and lock directory in use; only the lock of a process that is gone is removed. The
// lock is named after the device itself, so that two names of one device share it.
class PortLock
{
public:
    // The lock directories in use, in the order QSerialPort tries them: its own lock file goes
    // into the first usable one, and so does ours.
    static QStringList SystemDirectories();

    explicit PortLock(QStringList directories = SystemDirectories());
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    void SetDirectories(QStringList directories);

    // Before the device (its path with symbolic links resolved) opens: takes its flock, or tells
    // who holds it; `label` names the port in the message. Lock files go by the device's names and
    // by those of `givenPath`, the name it was opened by (a program given a link names its lock
    // after the link). The lock files of processes that are gone are removed, and Notes() tells of
    // them.
    std::optional<CommError> Take(const QString& device, const QString& givenPath,
                                  const QString& label);
    // Once QSerialPort has the device open on `fd`, with its own lock file: the device's exclusive
    // mode, and that lock file rewritten in the standard layout (or ours made beside it).
    void Hold(int fd);
    // Lets go of the device: its exclusive mode, our lock file and the flock. Nothing when it is
    // not held.
    void Release();

    // What the last Take did beyond taking the device, one sentence a line.
    const QStringList& Notes() const { return m_notes; }

    // Reads the layouts in use: the PID in ASCII, alone on its line as UUCP and minicom write it
    // ("      1234\n") or followed by the program's and the user's names ("1234 minicom root");
    // Qt's "PID\nprogram\nhost\n..."; or the PID as a binary native int.
    static LockContent ReadLock(const QByteArray& content);
    // Our own layout: the PID as ten characters, right-aligned, and a newline.
    static QByteArray StandardLock(qint64 pid);
    // The names the lock files of a device go by: "LCK.." and its file name, as UUCP names them,
    // and "LCK.." and its path below /dev with "_" for "/", as QSerialPort names them.
    static QStringList LockNames(const QString& devicePath);

private:
    QStringList m_directories;
    QString m_device; // while held
    int m_flockFd = -1;
    bool m_exclusive = false; // we set the device's exclusive mode
    QString m_ownLock;        // our lock file while held
    QStringList m_notes;
};
