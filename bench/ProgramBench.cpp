// The whole program at a real interface's rate: verbanel fed by verbanel-sim (a frame every
// 22.5 ms at 19200 baud) for a while; its CPU share and resident memory, read from /proc.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// User plus system time of a process, in clock ticks.
long long CpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;

    QProcess sim;
    const QByteArray device = StartSimulator(sim, {});
    if (device.isEmpty())
        return 1;

    QTemporaryDir config;
    QFile file(config.filePath(QStringLiteral("Verbanel.ini")));
    file.open(QIODevice::WriteOnly);
    file.write("[Port Devices]\n1=" + device + "\n");
    file.close();

    QProcess verbanel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config.path());
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() && env.value(QStringLiteral("DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    verbanel.setProcessEnvironment(env);
    verbanel.setStandardErrorFile(QProcess::nullDevice());
    verbanel.start(QStringLiteral(VERBANEL_PATH), {});
    verbanel.waitForStarted();
    const qint64 pid = verbanel.processId();

    // Past the splash, then measure.
    QThread::msleep(3000);
    const long long ticks0 = CpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const long long ticks1 = CpuTicks(pid);
    const double cpu = (ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / (clock.nsecsElapsed() / 1e9) * 100;
    std::printf("at the real rate: %.2f %% of one core over %d s; resident %.1f MB after %d s\n", cpu, seconds,
                ResidentKiB(pid) / 1024.0, seconds + 3);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    verbanel.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}
