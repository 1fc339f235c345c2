// The running main window: frames per second it absorbs from the simulator's flood (bytes
// through a pseudo-terminal, decoding, the table's captions, the dots, the watchdog, repaints
// coalesced by Qt), and the time from the splash's end to the window on screen.
#include "settings/ProfileFile.h"
#include "support/Clicks.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/Programs.h"
#include "support/SettingsFolder.h"
#include "ui/Form1.h"
#include "ui/Form3.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// Notes the first paint of the window.
class FirstPaint : public QObject
{
public:
    QElapsedTimer* Clock = nullptr;
    qint64 AtMs = -1;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && AtMs < 0)
            AtMs = Clock->elapsed();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    SimProcess sim({QStringLiteral("--flood")});
    if (sim.Device().isEmpty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    SettingsFolder config;
    WriteFileBytes(config.FilePath(), "[Port Devices]\n1=" + sim.Device().toLocal8Bit() + "\n");
    ProfileFile settings(config.FilePath());
    Form1 form(settings);
    long long bytes = 0;
    Control<SerialPort>(&form, QStringLiteral("MSComm1"))->SetOnComm([&] {
        ++bytes;
        form.MSComm1_OnComm();
    });

    // Start-up as the program runs it; the splash's end is when its box hides.
    qint64 splashEndMs = -1;
    QTimer watchSplash;
    QObject::connect(&watchSplash, &QTimer::timeout, [&] {
        const Form3* box = form.findChild<Form3*>();
        if (splashEndMs < 0 && box && box->isHidden())
            splashEndMs = sinceStart.elapsed();
    });
    watchSplash.start(1);
    form.Form_Load();
    if (splashEndMs < 0)
        splashEndMs = sinceStart.elapsed();
    watchSplash.stop();
    FirstPaint paint;
    paint.Clock = &sinceStart;
    form.installEventFilter(&paint);
    form.show();
    while (paint.AtMs < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // Warm up for a second, then count.
    long long startBytes = 0;
    QElapsedTimer clock;
    QTimer::singleShot(1000, [&] {
        startBytes = bytes;
        clock.start();
    });
    // A loop of its own: quitting the application would close the window, which runs shutdown.
    QEventLoop loop;
    QTimer::singleShot(1000 + seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double frames = (bytes - startBytes) / 9.0 / elapsed;

    // Clicks queued behind the flood, as the window system delivers them: the longest wait.
    qint64 longestClickMs = 0;
    QElapsedTimer clickClock;
    bool clicked = false;
    QPushButton* calibrate = Control<QPushButton>(form.centralWidget(), QStringLiteral("Command1"));
    QObject::connect(calibrate, &QPushButton::clicked, [&] { clicked = true; });
    for (int click = 0; click < 20; ++click) {
        clicked = false;
        clickClock.start();
        PostClick(calibrate);
        while (!clicked)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestClickMs = std::max(longestClickMs, clickClock.elapsed());
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }

    std::printf("window absorbs: %.0f frames/s (%.1f MB/s of Sync255 frames)\n", frames,
                frames * 9 / 1e6);
    std::printf("click under the flood: handled within %lld ms (longest of 20)\n",
                static_cast<long long>(longestClickMs));
    std::printf(
        "time to window: %lld ms from start (splash included), %lld ms after the splash closed\n",
        static_cast<long long>(paint.AtMs), static_cast<long long>(paint.AtMs - splashEndMs));
    sim.Stop();
    std::fflush(stdout);
    std::_Exit(0); // as the program itself ends
}
