// What a running link test costs: on the platform users have (an Xvfb of the benchmark's own,
// Verbanel on xcb), two Verbanels on two simulators with the same seed, all channels moving at a
// real interface's rate, each on an X server of its own so that neither covers the other. In the
// second the Test link window is opened from the View menu and a 120 s test started, by keys sent
// with xdotool as a user presses them; then both are measured side by side. CPU shares come from
// the scheduler's own count of all of a process's threads; each figure is the median of the runs,
// with the least and the most.
#include "ProgramRuns.h"
#include "support/Programs.h"
#include "support/SettingsFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// View > Test link... in the main window, then 120 s chosen and Start pressed in the window.
bool StartLinkTest(qint64 pid, const QString& display)
{
    const QString main = WaitForWindow(pid, display, QStringLiteral("^Verbanel$"), 30);
    if (main.isEmpty())
        return false;
    Xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
    Xdotool(display, {QStringLiteral("key"), QStringLiteral("alt+v"), QStringLiteral("t")});
    const QString test = WaitForWindow(pid, display, QStringLiteral("^Test link - Verbanel$"), 30);
    if (test.isEmpty())
        return false;
    Xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), test});
    Xdotool(display, {QStringLiteral("key"), QStringLiteral("alt+l"), QStringLiteral("Down"),
                      QStringLiteral("alt+s")});
    return true;
}

struct Run
{
    double Closed = 0;
    std::optional<double> Testing;
};

Run RunOnce(const QString& closedDisplay, const QString& testDisplay, int seconds)
{
    const QStringList moving = {QStringLiteral("--seed"), QStringLiteral("1")};
    SimProcess simClosed(moving);
    SimProcess simTest(moving);
    SettingsFolder closedConfig;
    SettingsFolder testConfig;
    QProcess* closed =
        StartVerbanel(closedConfig, simClosed.Device(), QStringLiteral("xcb"), closedDisplay);
    QProcess* testing =
        StartVerbanel(testConfig, simTest.Device(), QStringLiteral("xcb"), testDisplay);
    QThread::msleep(3000); // past the splash
    const bool started = StartLinkTest(testing->processId(), testDisplay);
    if (!started)
        std::fprintf(stderr, "test_bench: the link test did not start\n");
    QThread::msleep(1000); // its first paints
    const qint64 pids[] = {closed->processId(), testing->processId()};
    const long long before[] = {CpuNanoseconds(pids[0]), CpuNanoseconds(pids[1])};
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const double elapsed = static_cast<double>(clock.nsecsElapsed());
    Run run;
    run.Closed = double(CpuNanoseconds(pids[0]) - before[0]) / elapsed * 100;
    if (started)
        run.Testing = double(CpuNanoseconds(pids[1]) - before[1]) / elapsed * 100;
    Stop(closed);
    Stop(testing);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    QProcess xvfbClosed;
    QProcess xvfbTest;
    const QString closedDisplay = StartXvfb(xvfbClosed, QStringLiteral("2560x1080x24"));
    const QString testDisplay = StartXvfb(xvfbTest, QStringLiteral("2560x1080x24"));
    if (closedDisplay.isEmpty() || testDisplay.isEmpty()) {
        std::fprintf(stderr, "test_bench: Xvfb did not start (is xvfb installed?)\n");
        return 1;
    }
    std::vector<double> closed, testing, ratio;
    for (int i = 0; i < runs; ++i) {
        const Run run = RunOnce(closedDisplay, testDisplay, seconds);
        std::printf("run %d: closed %.2f %%, testing %s\n", i + 1, run.Closed,
                    run.Testing ? qPrintable(QStringLiteral("%1 %").arg(*run.Testing, 0, 'f', 2))
                                : "n/a");
        closed.push_back(run.Closed);
        if (run.Testing) {
            testing.push_back(*run.Testing);
            ratio.push_back(*run.Testing / run.Closed);
        }
    }
    for (QProcess* server : {&xvfbClosed, &xvfbTest}) {
        server->kill();
        server->waitForFinished(3000);
    }
    const Spread c = SpreadOf(closed);
    const Spread t = SpreadOf(testing);
    const Spread r = SpreadOf(ratio);
    std::printf("xcb under Xvfb, all channels moving, %d runs of %d s side by side:\n", runs,
                seconds);
    std::printf("verbanel: %.2f %% of one core (least %.2f %%, most %.2f %%)\n", c.Median, c.Least,
                c.Most);
    if (testing.empty()) {
        std::printf("verbanel, link test running: n/a (it did not start)\n");
        return 1;
    }
    std::printf("verbanel, link test running: %.2f %% of one core (least %.2f %%, most %.2f %%)\n",
                t.Median, t.Least, t.Most);
    std::printf("link test running to none: %.2f (least %.2f, most %.2f)\n", r.Median, r.Least,
                r.Most);
    return 0;
}
