// The whole program at a real interface's rate: verbanel fed by verbanel-sim (a frame every
// 22.5 ms at 19200 baud), with the sticks at rest and with all eight channels moving; its CPU
// share over several runs (the median, since a virtual machine's accounting is noisy) and its
// resident memory, read from /proc.
#include "support/Files.h"
#include "support/Programs.h"
#include "support/SettingsFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// Time all of a process's threads have run, in nanoseconds: the scheduler's own count, finer
// than the clock ticks of /proc/PID/stat.
long long CpuNanoseconds(qint64 pid)
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

struct Run
{
    double CpuPercent;
    double ResidentMB;
};

Run RunOnce(const QStringList& simArgs, int seconds)
{
    SimProcess sim(simArgs);
    SettingsFolder config;
    WriteFileBytes(config.FilePath(), "[Port Devices]\n1=" + sim.Device().toLocal8Bit() + "\n");

    QProcess verbanel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config.Dir());
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() &&
        env.value(QStringLiteral("DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    verbanel.setProcessEnvironment(env);
    verbanel.setStandardErrorFile(QProcess::nullDevice());
    verbanel.start(QStringLiteral(VERBANEL_PATH), {});
    verbanel.waitForStarted();
    const qint64 pid = verbanel.processId();

    QThread::msleep(3000); // past the splash
    const long long cpu0 = CpuNanoseconds(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const long long cpu1 = CpuNanoseconds(pid);
    const Run run{double(cpu1 - cpu0) / double(clock.nsecsElapsed()) * 100,
                  ResidentKiB(pid) / 1024.0};
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    verbanel.waitForFinished(5000);
    return run;
}

// The runs sorted by CPU share: the first is the least disturbed, the middle one the median.
std::vector<Run> Runs(const QStringList& simArgs, int seconds, int runs)
{
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(RunOnce(simArgs, seconds));
    std::sort(all.begin(), all.end(),
              [](const Run& a, const Run& b) { return a.CpuPercent < b.CpuPercent; });
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);

    QStringList atRest;
    for (int channel = 1; channel <= 8; ++channel)
        atRest << QStringLiteral("--channel")
               << QStringLiteral("%1=fixed:%2").arg(channel).arg(90 + 10 * channel);
    const std::vector<Run> rest = Runs(atRest, seconds, runs);
    const std::vector<Run> moving = Runs({}, seconds, runs);
    const std::size_t median = static_cast<std::size_t>(runs / 2);
    std::printf("at the real rate, sticks at rest: %.2f %% of one core (median of %d runs of %d s; "
                "least %.2f %%)\n",
                rest[median].CpuPercent, runs, seconds, rest.front().CpuPercent);
    std::printf("at the real rate, all channels moving: %.2f %% of one core (median of %d runs of "
                "%d s; least "
                "%.2f %%); resident %.1f MB after %d s\n",
                moving[median].CpuPercent, runs, seconds, moving.front().CpuPercent,
                moving[median].ResidentMB, seconds + 3);
    return 0;
}
