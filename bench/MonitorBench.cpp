// Every frame reaches the Link monitor's trace: on the platform users have (xcb, under an Xvfb
// of the benchmark's own), the window with its monitor open is fed by the simulator's replay of
// a capture made here, all channels moving at a real interface's rate (a frame every 22.5 ms)
// with a one-frame spike now and then, and the frames the trace then holds are compared with
// the frames sent, by position and value. The monitor opens by its menu item, as Ctrl+L opens
// it, before the port does, so that it sees the replay from its first frame.
#include "capture/CaptureWriter.h"
#include "settings/ProfileFile.h"
#include "support/Controls.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Programs.h"
#include "support/SettingsFolder.h"
#include "ui/Form1.h"
#include "ui/LinkTraceView.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Values = std::array<std::uint8_t, 8>;

// A capture of `seconds` of frames, and the frames' values in order.
std::vector<Values> WriteCapture(const QString& path, int seconds)
{
    std::vector<Values> frames;
    std::string error;
    const auto start = CaptureWriter::Clock::time_point();
    auto writer = CaptureWriter::Create(path.toStdString(), start, error);
    if (!writer)
        return frames;
    const int count = seconds * 1000000 / 22500;
    for (int n = 0; n < count; ++n) {
        Values values{};
        for (int k = 0; k < 8; ++k)
            values[static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(120 + 100 * std::sin(2 * M_PI * n / (60.0 + 13 * k)) +
                                          (n % 97 == 50 && n / 97 % 8 == k ? 15 : 0));
        frames.push_back(values);
        std::uint8_t bytes[9] = {255};
        std::copy(values.begin(), values.end(), bytes + 1);
        writer->Record(start + std::chrono::microseconds(40000 + 22500LL * n), bytes, 9);
    }
    // The sync byte after the last frame, which decodes it.
    const std::uint8_t sync = 255;
    writer->Record(start + std::chrono::microseconds(40000 + 22500LL * count), &sync, 1);
    writer->Close();
    return frames;
}

struct Run
{
    std::size_t Sent = 0;
    std::size_t Traced = 0;
    std::size_t Matching = 0; // in the trace at the sent frame's position, with its values
};

Run RunOnce(int seconds)
{
    Run run;
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    const std::vector<Values> sent = WriteCapture(capture, seconds);
    run.Sent = sent.size();
    SimProcess sim({QStringLiteral("--replay"), capture});
    if (sim.Device().isEmpty())
        return run;

    SettingsFolder config;
    WriteFileBytes(config.FilePath(), "[Port Devices]\n1=" + sim.Device().toLocal8Bit() + "\n");
    ProfileFile settings(config.FilePath());
    Form1 form(settings, DesktopActions{.Beep = [] {}, .EndProgram = [] {}});
    Control<QAction>(&form, QStringLiteral("LMenu"))->trigger();
    form.Form_Load();
    form.show();
    const LinkTraceView* trace = Control<LinkTraceView>(&form, QStringLiteral("Trace"));
    // The replay's end hangs the port up.
    WaitUntil(
        [&] {
            return !Control<SerialPort>(&form, QStringLiteral("MSComm1"))->PortOpen() ||
                   trace->Shown().FrameCount() >= sent.size();
        },
        (seconds + 10) * 1000);
    RunEventsFor(200);
    const LinkTrace& shown = trace->Shown();
    run.Traced = shown.FrameCount();
    for (std::size_t i = 0; i < std::min(run.Traced, sent.size()); ++i) {
        const LinkTrace::Frame& frame = shown.FrameAt(i);
        if (frame.PresentCount == 8 && frame.Values == sent[i])
            ++run.Matching;
    }
    return run;
}

int OnDisplay(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> shares;
    for (int i = 0; i < runs; ++i) {
        const Run run = RunOnce(seconds);
        const double share =
            run.Sent ? 100.0 * static_cast<double>(run.Matching) / static_cast<double>(run.Sent)
                     : 0;
        std::printf("run %d: %zu frames sent, %zu in the trace, %zu of them in place with their "
                    "values\n",
                    i + 1, run.Sent, run.Traced, run.Matching);
        shares.push_back(run.Traced == run.Sent ? share : std::min(share, 99.99));
    }
    std::sort(shares.begin(), shares.end());
    std::printf("frames reaching the trace: %.2f %% (median of %d runs of %d s; least %.2f %%)\n",
                shares[shares.size() / 2], runs, seconds, shares.front());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Run again by itself on an X server of its own.
    if (qEnvironmentVariableIsSet("VERBANEL_MONITOR_BENCH_DISPLAY"))
        return OnDisplay(argc, argv);
    QCoreApplication app(argc, argv);
    QProcess xvfb;
    const QString display = StartXvfb(xvfb, QStringLiteral("1280x1024x24"));
    if (display.isEmpty()) {
        std::fprintf(stderr, "monitor_bench: Xvfb did not start (is xvfb installed?)\n");
        return 1;
    }
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VERBANEL_MONITOR_BENCH_DISPLAY"), display);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // As the program itself runs on X11.
    env.insert(QStringLiteral("QT_XCB_NO_MITSHM"), QStringLiteral("1"));
    self.setProcessEnvironment(env);
    self.setProcessChannelMode(QProcess::ForwardedChannels);
    self.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    self.waitForFinished(-1);
    xvfb.kill();
    xvfb.waitForFinished(3000);
    return self.exitStatus() == QProcess::NormalExit ? self.exitCode() : 1;
}
