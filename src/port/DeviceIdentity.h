#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

// A process by PID and start time, so that a PID the system gives out again is not taken for it.
struct ProcessIdentity
{
    qint64 Pid = 0;
    qint64 StartTicks = 0; // clock ticks after boot, as /proc gives them
    QString Name;

    bool operator==(const ProcessIdentity& other) const
    {
        return Pid == other.Pid && StartTicks == other.StartTicks;
    }
};

// What a device is, beyond the names that lead to it: its device number and, for a
// pseudo-terminal, the processes that hold its master, the program that serves it. A
// pseudo-terminal's number goes to the next terminal opened, which may be anybody's: only the
// processes serving it tell one terminal from another under the same number.
class DeviceIdentity
{
public:
    // The device open on `fd`, or the one `path` leads to; none when it cannot be seen.
    static std::optional<DeviceIdentity> OfOpen(int fd);
    static std::optional<DeviceIdentity> OfPath(const QString& path);

    // The device's own path, as the system names it ("/dev/pts/3"); empty when unknown.
    const QString& Path() const { return m_path; }
    dev_t Number() const { return m_number; }
    bool PseudoTerminal() const { return m_pseudoTerminal; }
    // The processes holding a pseudo-terminal's master, as far as /proc shows them (another
    // user's are hidden from a user); none for any other device.
    const QList<ProcessIdentity>& Servers() const { return m_servers; }

    // Whether a process that served it still runs.
    bool ServedStill() const;
    // Whether the other device is a pseudo-terminal served by a process that served this one.
    bool SameServer(const DeviceIdentity& other) const;

    // Whether a process with this identity runs, a zombie not counted; and a running process's
    // identity.
    static bool Runs(const ProcessIdentity& process);
    static std::optional<ProcessIdentity> Process(qint64 pid);

private:
    static std::optional<DeviceIdentity> Of(dev_t number, mode_t mode, QString path);

    QString m_path;
    dev_t m_number = 0;
    bool m_pseudoTerminal = false;
    QList<ProcessIdentity> m_servers;
};
