/*
 * Adds up a process's CPU time, picks the median, least and most of a run's figures, and starts,
 * stops and drives Verbanel and xdotool for the benchmarks. StartVerbanel writes the settings file
 * before it starts the program, so the program finds its port at start-up. WaitForWindow calls
 * Xdotool again and again until the window is found or its tries run out.
 */
#include "ProgramRuns.h"

#include "support/Files.h"
#include "support/SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>

long long CpuNanoseconds(qint64 pid)
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Each task directory is one thread, so threads that already ended no longer count; a process
    // that is gone gives 0.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

Spread SpreadOf(std::vector<double> values)
{
    // No runs gives all zeros.
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle: {1, 2, 3, 4} gives index 2, so the median is 3.
    return {values[values.size() / 2], values.front(), values.back()};
}

QProcess* StartVerbanel(const SettingsFolder& config, const QString& device,
                        const QString& platform, const QString& display, const QString& program,
                        const QByteArray& moreSettings)
{
    // Port 1 is the only key written; moreSettings follows it, so it can add sections such as the
    // Link Monitor's place.
    WriteFileBytes(config.FilePath(),
                   "[Port Devices]\n1=" + device.toLocal8Bit() + "\n" + moreSettings);
    auto* verbanel = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config.Dir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    verbanel->setProcessEnvironment(env);
    verbanel->setStandardErrorFile(QProcess::nullDevice());
    verbanel->start(program, {});
    verbanel->waitForStarted();
    return verbanel;
}

void Stop(QProcess* process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(3000);
    delete process;
}

QString Xdotool(const QString& display, const QStringList& args)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xdotool"), args);
    run.waitForFinished(5000);
    // An xdotool search that finds nothing prints nothing, which gives an empty string.
    return QString::fromLatin1(run.readAllStandardOutput()).split(QLatin1Char('\n')).value(0);
}

QString WaitForWindow(qint64 pid, const QString& display, const QString& title, int tries)
{
    for (int tried = 0; tried < tries; ++tried) {
        const QString id =
            Xdotool(display, {QStringLiteral("search"), QStringLiteral("--all"),
                              QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(pid), QStringLiteral("--name"), title});
        if (!id.isEmpty())
            return id;
        // 50 tries is about 5 s, plus the time xdotool itself takes.
        QThread::msleep(100);
    }
    return {};
}
