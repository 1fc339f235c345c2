// The whole program at a real interface's rate (a frame every 22.5 ms at 19200 baud), beside a
// peer on the same stream in the same run. On the platform users have: an Xvfb of this
// program's own, Verbanel on xcb. Each run starts three simulators with the same seed, so that
// all readers get the same stream: one for Verbanel, one for CuteCom (Debian's serial terminal,
// port open, hex output) and one for cat. CPU shares come from the scheduler's own count of all
// of a process's threads; each figure is the median of the runs, with the least and the most.
// The offscreen platform's figures follow, labelled as such: they leave out what X11 costs.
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

// The median, the least and the most of the runs' figures.
struct Spread
{
    double Median = 0;
    double Least = 0;
    double Most = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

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

QProcess* StartVerbanel(const SettingsFolder& config, const QString& device,
                        const QString& platform, const QString& display)
{
    WriteFileBytes(config.FilePath(), "[Port Devices]\n1=" + device.toLocal8Bit() + "\n");
    auto* verbanel = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config.Dir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    verbanel->setProcessEnvironment(env);
    verbanel->setStandardErrorFile(QProcess::nullDevice());
    verbanel->start(QStringLiteral(VERBANEL_PATH), {});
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

bool HoldsDevice(qint64 pid, const QString& device)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == device)
            return true;
    }
    return false;
}

struct XcbRun
{
    double Verbanel = 0;
    std::optional<double> CuteCom;
    double Cat = 0;
    double ResidentMB = 0;
};

XcbRun RunOnX11(const QString& display, int seconds)
{
    SimProcess simVerbanel(MovingArgs);
    SimProcess simCuteCom(MovingArgs);
    SimProcess simCat(MovingArgs);
    SettingsFolder config;
    SettingsFolder cuteComHome;
    QProcess* verbanel =
        StartVerbanel(config, simVerbanel.Device(), QStringLiteral("xcb"), display);
    QProcess* cutecom = StartCuteCom(cuteComHome.Dir(), simCuteCom.Device(), display);
    const bool cuteComReads = cutecom && HoldsDevice(cutecom->processId(), simCuteCom.Device());
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("sh"),
              {QStringLiteral("-c"),
               QStringLiteral("stty -F %1 raw -echo && exec cat %1").arg(simCat.Device())});
    QThread::msleep(1500); // past Verbanel's splash (started 2.5 s ago)

    const qint64 pids[] = {verbanel->processId(), cutecom ? cutecom->processId() : 0,
                           cat.processId()};
    long long before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = pids[i] ? CpuNanoseconds(pids[i]) : 0;
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const double elapsed = static_cast<double>(clock.nsecsElapsed());
    auto share = [&](int i) { return double(CpuNanoseconds(pids[i]) - before[i]) / elapsed * 100; };
    XcbRun run{share(0), std::nullopt, share(2), ResidentKiB(pids[0]) / 1024.0};
    if (cuteComReads)
        run.CuteCom = share(1);
    Stop(verbanel);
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

    QProcess xvfb;
    const QString display = StartXvfb(xvfb, QStringLiteral("1280x1024x24"));
    if (display.isEmpty()) {
        std::fprintf(stderr, "program_bench: Xvfb did not start (is xvfb installed?)\n");
        return 1;
    }
    const bool peer = !QStandardPaths::findExecutable(QStringLiteral("cutecom")).isEmpty() &&
                      !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    if (!peer)
        std::fprintf(stderr, "program_bench: cutecom or xdotool missing: no peer figures\n");

    std::vector<double> verbanel, cutecom, cat, ratio, resident;
    for (int i = 0; i < runs; ++i) {
        const XcbRun run = RunOnX11(display, seconds);
        verbanel.push_back(run.Verbanel);
        cat.push_back(run.Cat);
        resident.push_back(run.ResidentMB);
        if (run.CuteCom) {
            cutecom.push_back(*run.CuteCom);
            ratio.push_back(run.Verbanel / *run.CuteCom);
        }
    }
    xvfb.kill();
    xvfb.waitForFinished(3000);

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

    std::vector<double> rest, moving;
    for (int i = 0; i < runs; ++i) {
        rest.push_back(RunOffscreen(AtRestArgs(), seconds));
        moving.push_back(RunOffscreen(MovingArgs, seconds));
    }
    Print("offscreen, sticks at rest", SpreadOf(rest));
    Print("offscreen, all channels moving", SpreadOf(moving));
    return 0;
}
