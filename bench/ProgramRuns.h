#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

class SettingsFolder;

// What the benchmarks that run the whole program share: Verbanel started on a platform and an X
// server of the benchmark's own, keys sent and windows found with xdotool as a user meets them,
// the CPU time a process took and the spread of the runs' figures.

// Time all of a process's threads have run, in nanoseconds: the scheduler's own count, finer
// than the clock ticks of /proc/PID/stat.
long long CpuNanoseconds(qint64 pid);

// The median, the least and the most of the runs' figures.
struct Spread
{
    double Median = 0;
    double Least = 0;
    double Most = 0;
};
Spread SpreadOf(std::vector<double> values);

// `program` with a settings folder of its own whose port 1 is `device` (`moreSettings` after
// it), on `platform` and, where given, `display`; its standard error dropped.
QProcess* StartVerbanel(const SettingsFolder& config, const QString& device,
                        const QString& platform, const QString& display,
                        const QString& program = QStringLiteral(VERBANEL_PATH),
                        const QByteArray& moreSettings = {});
// Kills it and waits for its end; nothing for none.
void Stop(QProcess* process);

// xdotool on the display; its first line of output.
QString Xdotool(const QString& display, const QStringList& args);
// The program's visible window whose title matches, looked for `tries` times 100 ms apart; empty
// when it does not show.
QString WaitForWindow(qint64 pid, const QString& display, const QString& title, int tries);
