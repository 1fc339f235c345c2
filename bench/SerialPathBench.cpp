// The whole per-byte path, from SerialPort's receive event to a decoded frame and its
// statistics, fed by the simulator's flood through a pseudo-terminal. Prints bytes/s and the
// resident memory at the start and end of the run, which stays flat when no backlog grows.
#include "link/ChannelStats.h"
#include "link/FrameDecoder.h"
#include "port/SerialPort.h"

#include "support/Programs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    SimProcess sim({QStringLiteral("--flood")});
    const QString device = sim.Device();
    if (device.isEmpty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    SerialPort port;
    port.SetDeviceLookup([device](int) { return device; });
    (void)port.SetRThreshold(1);
    (void)port.SetInputLen(1);
    (void)port.SetSettings(QStringLiteral("19200,N,8,1"));
    if (!port.SetPortOpen(true)) {
        std::fprintf(stderr, "%s\n", qPrintable(port.LastError().Text));
        return 1;
    }

    FrameDecoder decoder;
    ChannelStats stats;
    long long bytes = 0;
    long long frames = 0;
    port.SetOnComm([&] {
        if (port.CommEvent() != SerialPort::CommEvReceive)
            return;
        ++bytes;
        for (const FrameDecoder::Decoded& decoded :
             decoder.PushByte(static_cast<std::uint8_t>(ReceivedValue(port)), false)) {
            stats.UpdateExtremes(decoded.Frame);
            ++frames;
        }
    });

    // Measure after a warm-up second, so that start-up does not count.
    long long startBytes = 0;
    long rssStart = 0;
    QElapsedTimer clock;
    QTimer::singleShot(1000, [&] {
        startBytes = bytes;
        rssStart = ResidentKiB();
        clock.start();
    });
    QTimer::singleShot(1000 + seconds * 1000, [&] { app.quit(); });
    app.exec();

    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double rate = (bytes - startBytes) / elapsed;
    std::printf(
        "per-byte path: %.1f MB/s (%lld bytes, %lld frames, %.1f s); resident %ld KiB -> %ld KiB\n",
        rate / 1e6, bytes - startBytes, frames, elapsed, rssStart, ResidentKiB());
    (void)port.SetPortOpen(false);
    return 0;
}
