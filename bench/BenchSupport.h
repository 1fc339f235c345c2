#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

// Starts verbanel-sim with the arguments and returns the device it prints (empty on failure).
inline QByteArray StartSimulator(QProcess& sim, const QStringList& args)
{
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(VERBANEL_SIM_PATH), args);
    if (!sim.waitForReadyRead(5000))
        return {};
    return sim.readLine().trimmed();
}

// A process's resident memory, from /proc; 0 is this process.
inline long ResidentKiB(qint64 pid = 0)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
