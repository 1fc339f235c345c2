#pragma once

#include "port/CommError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A serial device held as terminal programs hold one, for as long as this program has it open: a
// lock file in the standard layout (the PID as ten characters and a newline), an exclusive flock()
// on the device and its exclusive mode (TIOCEXCL). Another program's hold is respected in every
// lock layout and lock directory in use, under every name of the device; only the lock of a
// process that is gone, or that the facts show is not its, is removed. Ours is named after the
// device itself, so that two names of one device share it. No lock file is ever read in a way that
// could wait or grow: whatever sits at a lock path (a FIFO, a link to a device) gives a few bytes
// at most, or nothing.
class PortLock
{
public:
    // The lock directories in use; ours goes into the first that takes it.
    static QStringList SystemDirectories();
    // Where the system keeps other names of serial devices, as links to them.
    static QStringList SystemAliasDirectories();
    // Each of the folders once, by its canonical path (/var/lock is often /run/lock), in their
    // order and as given; those that are not there are left out.
    static QStringList DistinctDirectories(const QStringList& directories);
    // The device a path leads to, which its lock is named after: the path with its symbolic links
    // resolved, or the path itself where it leads nowhere.
    static QString DeviceBehind(const QString& path);

    explicit PortLock(QStringList directories = SystemDirectories(),
                      QStringList aliasDirectories = SystemAliasDirectories());
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    void SetDirectories(QStringList directories);
    const QStringList& Directories() const { return m_directories; }
    void SetAliasDirectories(QStringList directories);
    const QStringList& AliasDirectories() const { return m_aliasDirectories; }

    // Before the device (its path with symbolic links resolved) opens: looks for other programs'
    // lock files under every name of the device (DeviceLockNames) and makes ours, created afresh in
    // one step, or tells who holds it; `label` names the port in the message. The lock files of
    // processes that are gone, or not theirs, are removed, and Notes() tells of them.
    std::optional<CommError> Take(const QString& device, const QString& givenPath,
                                  const QString& label);
    // Once the device is open on `fd`: its flock and exclusive mode, or who holds it.
    std::optional<CommError> Hold(int fd, const QString& label);
    // Lets go of the device: its exclusive mode, our lock file and the flock. Nothing when it is
    // not held.
    void Release();

    // Our lock file while held; empty otherwise.
    const QString& OwnLock() const { return m_ownLock; }

    // What the last Take did beyond taking the device, one sentence a line.
    const QStringList& Notes() const { return m_notes; }

    // Our own layout: the PID as ten characters, right-aligned, and a newline.
    static QByteArray StandardLock(qint64 pid);
    // The names the lock files of a device go by: "LCK.." and its file name, as UUCP names them,
    // and "LCK.." and its path below /dev with "_" for "/", as Qt programs name them.
    static QStringList LockNames(const QString& devicePath);
    // Every name a program may have locked the device under: the device's own, the name it was
    // given by, and every link to it in `aliasDirectories` (a program that opened
    // /dev/serial/by-id/... may name its lock after that).
    static QStringList DeviceLockNames(const QString& device, const QString& givenPath,
                                       const QStringList& aliasDirectories);

private:
    // A lock file found under one of the device's names: respected, or removed as stale and noted.
    std::optional<CommError> JudgeLockFile(const QString& path, const QString& device,
                                           const QString& label);
    std::optional<CommError> CreateOwnLock(const QStringList& directories, const QString& device,
                                           const QString& label);

    QStringList m_directories;
    QStringList m_aliasDirectories;
    QString m_device; // while held
    int m_deviceFd = -1;
    bool m_exclusive = false; // we set the device's exclusive mode
    QString m_ownLock;        // our lock file while held
    int m_ownLockFd = -1;     // kept open to tell our file from one put in its place
    QStringList m_notes;
};
