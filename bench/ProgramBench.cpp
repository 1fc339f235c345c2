// The whole program at a real interface's rate (a frame every 22.5 ms at 19200 baud), beside a
// peer on the same stream in the same run. On the platform users have: an Xvfb of this
// program's own, Verbanel on xcb. Each run starts three simulators with the same seed, so that
// all readers get the same stream: one for Verbanel, one for CuteCom (Debian's serial terminal,
// port open, hex output) and one for cat. CPU shares come from the scheduler's own count of all
// of a process's threads; each figure is the median of the runs, with the least and the most.
// A second Verbanel on a stream and an X server of its own has its Link monitor open (Ctrl+L
// sent with xdotool, as a user presses it), placed beside the main window, so that the
// monitor's cost shows beside the closed one in the same run (VERBANEL_BENCH_MONITOR_VIEW=bytes
// shows its Bytes view instead of its events); VERBANEL_BENCH_BASELINE names
// another build's program to run beside them on a third X server (the commit before a change,
// say). Each Verbanel, and CuteCom, has a server of its own, alike but for the monitor's wider
// screen: a window that another covers is not painted at all. The offscreen platform's figures
// follow, labelled as such: they leave out what X11 costs.
#include "ProgramRuns.h"
#include "support/Files.h"
#include "support/Programs.h"
#include "support/SettingsFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

void Print(const char* what, const Spread& s)
{
    std::printf("%s: %.2f %% of one core (least %.2f %%, most %.2f %%)\n", what, s.Median, s.Least,
                s.Most);
}

const QStringList MovingArgs = {QStringLiteral("--seed"), QStringLiteral("1")};

QStringList AtRestArgs()
{
    QStringList args = MovingArgs;
    for (int channel = 1; channel <= 8; ++channel)
        args << QStringLiteral("--channel")
             << QStringLiteral("%1=fixed:%2").arg(channel).arg(90 + 10 * channel);
    return args;
}

// CuteCom on the device, its port opened and hex output on by clicks where a user clicks.
QProcess* StartCuteCom(const QString& home, const QString& device, const QString& display)
{
    QDir().mkpath(home + QStringLiteral("/.config/CuteCom"));
    WriteFileBytes(
        home + QStringLiteral("/.config/CuteCom/CuteCom5.conf"),
        "[sessions]\n1\\BaudRate=19200\n1\\DataBits=8\n1\\Device=" + device.toLocal8Bit() +
            "\n1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
            "1\\name=Default\nsize=1\n");
    auto* cutecom = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A pseudo-terminal has no modem-control lines, and CuteCom closes a port without them.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VERBANEL_PTY_MODEM_LINES));
    cutecom->setProcessEnvironment(env);
    cutecom->setStandardOutputFile(QProcess::nullDevice());
    cutecom->setStandardErrorFile(QProcess::nullDevice());
    cutecom->start(QStringLiteral("cutecom"), {});
    if (!cutecom->waitForStarted()) {
        delete cutecom;
        return nullptr;
    }
    QThread::msleep(2500);
    auto click = [&](int x, int y) {
        QProcess::execute(QStringLiteral("env"),
                          {QStringLiteral("DISPLAY=") + display, QStringLiteral("xdotool"),
                           QStringLiteral("search"), QStringLiteral("--sync"),
                           QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(cutecom->processId()), QStringLiteral("--name"),
                           QStringLiteral("CuteCom"), QStringLiteral("mousemove"),
                           QStringLiteral("--window"), QStringLiteral("%1"), QString::number(x),
                           QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    };
    click(50, 43);   // Open
    click(101, 640); // Hex output
    return cutecom;
}

// Presses Ctrl+L in the program's main window and waits for its Link monitor to show.
bool OpenLinkMonitor(qint64 pid, const QString& display)
{
    // The main window shows once the splash is over.
    const QString main = WaitForWindow(pid, display, QStringLiteral("^Verbanel$"), 50);
    if (main.isEmpty())
        return false;
    Xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
    Xdotool(display, {QStringLiteral("key"), QStringLiteral("ctrl+l")});
    const QString monitor = WaitForWindow(pid, display, QStringLiteral("^Link monitor"), 20);
    if (monitor.isEmpty())
        return false;
    // The Bytes view instead of the events, where asked: Alt+B as a user presses it.
    if (qEnvironmentVariable("VERBANEL_BENCH_MONITOR_VIEW") == QLatin1String("bytes")) {
        Xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), monitor});
        Xdotool(display, {QStringLiteral("key"), QStringLiteral("alt+b")});
    }
    return true;
}

struct XcbRun
{
    double Verbanel = 0;
    std::optional<double> CuteCom;
    double Cat = 0;
    double ResidentMB = 0;
    std::optional<double> MonitorOpen;
    double MonitorResidentMB = 0;
    std::optional<double> Baseline;
};

// The X servers of a run: the closed Verbanel's, CuteCom's, the one with the Link monitor, and
// the baseline's.
struct Displays
{
    QString Closed;
    QString CuteCom;
    QString Monitor;
    QString Baseline;
};

// Right of the main window, which stands in the middle of the monitor's wide screen.
const QByteArray MonitorPlace = "[Link Monitor]\nLeft=1500\nTop=40\nWidth=1000\nHeight=650\n";

XcbRun RunOnX11(const Displays& displays, int seconds, const QString& baselineProgram)
{
    const QString& display = displays.Closed;
    SimProcess simVerbanel(MovingArgs);
    SimProcess simMonitor(MovingArgs);
    SimProcess simCuteCom(MovingArgs);
    SimProcess simCat(MovingArgs);
    std::optional<SimProcess> simBaseline;
    SettingsFolder config;
    SettingsFolder monitorConfig;
    SettingsFolder baselineConfig;
    SettingsFolder cuteComHome;
    QProcess* verbanel =
        StartVerbanel(config, simVerbanel.Device(), QStringLiteral("xcb"), display);
    QProcess* monitor =
        StartVerbanel(monitorConfig, simMonitor.Device(), QStringLiteral("xcb"), displays.Monitor,
                      QStringLiteral(VERBANEL_PATH), MonitorPlace);
    QProcess* baseline = nullptr;
    if (!baselineProgram.isEmpty()) {
        simBaseline.emplace(MovingArgs);
        baseline = StartVerbanel(baselineConfig, simBaseline->Device(), QStringLiteral("xcb"),
                                 displays.Baseline, baselineProgram);
    }
    QProcess* cutecom = StartCuteCom(cuteComHome.Dir(), simCuteCom.Device(), displays.CuteCom);
    const bool cuteComReads = cutecom && HoldsDevice(cutecom->processId(), simCuteCom.Device());
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("sh"),
              {QStringLiteral("-c"),
               QStringLiteral("stty -F %1 raw -echo && exec cat %1").arg(simCat.Device())});
    QThread::msleep(1500); // past Verbanel's splash (started 2.5 s ago)
    const bool monitorOpen = OpenLinkMonitor(monitor->processId(), displays.Monitor);
    if (!monitorOpen)
        std::fprintf(stderr, "program_bench: the Link monitor did not open\n");
    QThread::msleep(1000); // its first paints

    const qint64 pids[] = {verbanel->processId(), cutecom ? cutecom->processId() : 0,
                           cat.processId(), monitor->processId(),
                           baseline ? baseline->processId() : 0};
    long long before[5];
    for (int i = 0; i < 5; ++i)
        before[i] = pids[i] ? CpuNanoseconds(pids[i]) : 0;
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const double elapsed = static_cast<double>(clock.nsecsElapsed());
    auto share = [&](int i) { return double(CpuNanoseconds(pids[i]) - before[i]) / elapsed * 100; };
    XcbRun run;
    run.Verbanel = share(0);
    run.Cat = share(2);
    run.ResidentMB = ResidentKiB(pids[0]) / 1024.0;
    if (cuteComReads)
        run.CuteCom = share(1);
    if (monitorOpen) {
        run.MonitorOpen = share(3);
        run.MonitorResidentMB = ResidentKiB(pids[3]) / 1024.0;
    }
    if (baseline)
        run.Baseline = share(4);
    Stop(verbanel);
    Stop(monitor);
    Stop(baseline);
    Stop(cutecom);
    cat.kill();
    cat.waitForFinished(3000);
    return run;
}

double RunOffscreen(const QStringList& simArgs, int seconds)
{
    SimProcess sim(simArgs);
    SettingsFolder config;
    QProcess* verbanel = StartVerbanel(config, sim.Device(), QStringLiteral("offscreen"), {});
    const qint64 pid = verbanel->processId();
    QThread::msleep(3000); // past the splash
    const long long cpu0 = CpuNanoseconds(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const double share =
        double(CpuNanoseconds(pid) - cpu0) / static_cast<double>(clock.nsecsElapsed()) * 100;
    Stop(verbanel);
    return share;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);

    const QString baselineProgram = qEnvironmentVariable("VERBANEL_BENCH_BASELINE");
    QProcess xvfb;
    QProcess xvfbCuteCom;
    QProcess xvfbMonitor;
    QProcess xvfbBaseline;
    Displays displays;
    displays.Closed = StartXvfb(xvfb, QStringLiteral("1280x1024x24"));
    displays.CuteCom = StartXvfb(xvfbCuteCom, QStringLiteral("1280x1024x24"));
    displays.Monitor = StartXvfb(xvfbMonitor, QStringLiteral("2560x1080x24"));
    if (!baselineProgram.isEmpty())
        displays.Baseline = StartXvfb(xvfbBaseline, QStringLiteral("1280x1024x24"));
    if (displays.Closed.isEmpty() || displays.CuteCom.isEmpty() || displays.Monitor.isEmpty() ||
        (!baselineProgram.isEmpty() && displays.Baseline.isEmpty())) {
        std::fprintf(stderr, "program_bench: Xvfb did not start (is xvfb installed?)\n");
        return 1;
    }
    const bool peer = !QStandardPaths::findExecutable(QStringLiteral("cutecom")).isEmpty() &&
                      !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    if (!peer)
        std::fprintf(stderr, "program_bench: cutecom or xdotool missing: no peer figures\n");

    std::vector<double> verbanel, cutecom, cat, ratio, resident;
    std::vector<double> monitor, monitorRatio, monitorResident, baseline, baselineRatio;
    for (int i = 0; i < runs; ++i) {
        const XcbRun run = RunOnX11(displays, seconds, baselineProgram);
        verbanel.push_back(run.Verbanel);
        cat.push_back(run.Cat);
        resident.push_back(run.ResidentMB);
        if (run.CuteCom) {
            cutecom.push_back(*run.CuteCom);
            ratio.push_back(run.Verbanel / *run.CuteCom);
        }
        if (run.MonitorOpen) {
            monitor.push_back(*run.MonitorOpen);
            monitorRatio.push_back(*run.MonitorOpen / run.Verbanel);
            monitorResident.push_back(run.MonitorResidentMB);
        }
        if (run.Baseline) {
            baseline.push_back(*run.Baseline);
            baselineRatio.push_back(run.Verbanel / *run.Baseline);
        }
    }
    for (QProcess* server : {&xvfb, &xvfbCuteCom, &xvfbMonitor, &xvfbBaseline}) {
        server->kill();
        server->waitForFinished(3000);
    }

    std::printf("xcb under Xvfb, all channels moving, %d runs of %d s, the three side by side:\n",
                runs, seconds);
    Print("verbanel", SpreadOf(verbanel));
    if (!cutecom.empty()) {
        Print("cutecom", SpreadOf(cutecom));
    } else {
        std::printf("cutecom: n/a (did not read the port)\n");
    }
    Print("cat", SpreadOf(cat));
    if (!ratio.empty()) {
        const Spread r = SpreadOf(ratio);
        std::printf("verbanel to cutecom: %.3f (least %.3f, most %.3f)\n", r.Median, r.Least,
                    r.Most);
    }
    std::printf("verbanel resident: %.1f MB (most %.1f MB) after %d s\n", SpreadOf(resident).Median,
                SpreadOf(resident).Most, seconds + 2);
    if (!monitor.empty()) {
        Print("verbanel, Link monitor open at 10 s", SpreadOf(monitor));
        const Spread r = SpreadOf(monitorRatio);
        std::printf("Link monitor open to closed: %.2f (least %.2f, most %.2f)\n", r.Median,
                    r.Least, r.Most);
        std::printf("verbanel resident, Link monitor open: %.1f MB (most %.1f MB)\n",
                    SpreadOf(monitorResident).Median, SpreadOf(monitorResident).Most);
    } else {
        std::printf("Link monitor: n/a (it did not open)\n");
    }
    if (!baseline.empty()) {
        Print(qPrintable(QStringLiteral("baseline %1").arg(baselineProgram)), SpreadOf(baseline));
        const Spread r = SpreadOf(baselineRatio);
        std::printf("closed to baseline: %.2f (least %.2f, most %.2f)\n", r.Median, r.Least,
                    r.Most);
    }

    std::vector<double> rest, moving;
    for (int i = 0; i < runs; ++i) {
        rest.push_back(RunOffscreen(AtRestArgs(), seconds));
        moving.push_back(RunOffscreen(MovingArgs, seconds));
    }
    Print("offscreen, sticks at rest", SpreadOf(rest));
    Print("offscreen, all channels moving", SpreadOf(moving));
    return 0;
}
