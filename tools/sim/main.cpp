#include "SimOptions.h"
#include "SimPort.h"
#include "SimRun.h"
#include "SimStream.h"
#include "capture/CaptureReader.h"
#include "port/PortLock.h"
#include "process/StopSignals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A damaged capture's line and what is wrong with it, for the last word of a replay.
void ReportDamage(const SimOptions& options, const CaptureReader::Damage& damage)
{
    std::fprintf(stderr,
                 "verbanel-sim: damaged capture %s, line %zu: %s. Nothing from line %zu on was "
                 "sent.\n",
                 options.ReplayPath.c_str(), damage.Line, damage.What.c_str(), damage.Line);
}

// DEVICE is not a terminal: most likely a capture given without --replay.
int NotATerminal(const std::string& device)
{
    std::fprintf(stderr,
                 "verbanel-sim: %s is not a terminal device, so nothing was written to it; to play "
                 "a capture back, use --replay %s\n",
                 device.c_str(), device.c_str());
    return 2;
}

// The capture to replay, read once through to check it and count it. False, said, when it cannot
// be replayed at all.
bool OpenCapture(const SimOptions& options, std::unique_ptr<CaptureReader>& capture,
                 CaptureSummary& summary)
{
    std::string error;
    capture = CaptureReader::Open(options.ReplayPath, error);
    if (capture) {
        summary = CaptureSummary::Of(*capture);
        error = capture->Error();
    }
    if (!error.empty()) {
        std::fprintf(stderr, "verbanel-sim: cannot read the capture: %s\n", error.c_str());
        return false;
    }
    if (summary.Damage && summary.Reads == 0) {
        ReportDamage(options, *summary.Damage);
        return false;
    }
    return true;
}

// A device is another program's while it holds it, as for Verbanel, and ours in turn while we
// write to it. False, said, when another program holds it.
bool TakeDevice(PortLock& lock, const QString& device)
{
    const std::optional<CommError> refused =
        lock.Take(PortLock::DeviceBehind(device), device, device);
    for (const QString& note : lock.Notes())
        std::fprintf(stderr, "verbanel-sim: %s\n", qPrintable(note));
    if (refused)
        std::fprintf(stderr, "verbanel-sim: %s\n", qPrintable(refused->Text));
    return !refused;
}

// Where the bytes go: a pseudo-terminal of our own, or DEVICE, held as Verbanel holds a port.
// Nothing, said, when it cannot be had; `exitCode` then says how to end.
std::unique_ptr<SimPort> OpenPort(const SimOptions& options, PortLock& lock, int& exitCode)
{
    exitCode = 1;
    if (options.Device.empty()) {
        std::string error;
        std::unique_ptr<SimPort> port = SimPort::CreatePty(options.Baud, error);
        if (!port)
            std::fprintf(stderr, "verbanel-sim: %s\n", error.c_str());
        return port;
    }
    const QString device = QString::fromLocal8Bit(options.Device.c_str());
    if (!TakeDevice(lock, device))
        return nullptr;
    std::string error;
    bool notATerminal = false;
    std::unique_ptr<SimPort> port =
        SimPort::OpenDevice(options.Device, options.Baud, error, notATerminal);
    if (notATerminal) {
        exitCode = NotATerminal(options.Device);
        return nullptr;
    }
    if (!port) {
        std::fprintf(stderr, "verbanel-sim: %s\n", error.c_str());
        return nullptr;
    }
    if (const std::optional<CommError> held = lock.Hold(port->WriteFd(), device)) {
        std::fprintf(stderr, "verbanel-sim: %s\n", qPrintable(held->Text));
        return nullptr;
    }
    return port;
}

// What goes out, on standard error, once the device is printed.
void SayWhatGoesOut(const SimOptions& options, const SimStream& stream, const SimPort& port,
                    const CaptureReader* capture, const CaptureSummary& summary)
{
    if (capture) {
        std::fprintf(stderr, "verbanel-sim: replay of %s: %lld reads, %lld bytes over %.3f s%s",
                     options.ReplayPath.c_str(), summary.Reads, summary.Bytes,
                     static_cast<double>(summary.LastMicros) / 1e6,
                     summary.Damage ? " (the lines before its damaged one)" : "");
        std::fprintf(stderr, ", at speed %g%s%s\n", options.Speed, options.Loop ? ", looping" : "",
                     port.WatchesForReader() ? "; starts when a reader opens the device" : "");
    } else if (options.Flood) {
        std::fprintf(stderr, "verbanel-sim: %s, %d channels, flood, seed %llu\n",
                     FrameFormatName(options.Format), options.Channels,
                     static_cast<unsigned long long>(*options.Seed));
    } else {
        std::fprintf(stderr,
                     "verbanel-sim: %s, %d channels, a frame every %g ms at %d baud, seed %llu\n",
                     FrameFormatName(options.Format), options.Channels,
                     SimRun::FramePeriodSeconds(options, stream.FrameBytes()) * 1000, options.Baud,
                     static_cast<unsigned long long>(*options.Seed));
    }
}

// How the run ended, on standard error; the exit code.
int ReportEnd(const SimOptions& options, const SimRun& run, const StopSignals& stop, bool replayed,
              const CaptureSummary& summary)
{
    const double elapsed =
        std::chrono::duration<double>(SimRun::Clock::now() - run.Start()).count();
    const char* const ending = !run.Failure().empty() ? "failed"
                               : stop.Received() != 0 ? strsignal(stop.Received())
                                                      : "done";
    if (replayed) {
        std::fprintf(stderr,
                     "verbanel-sim: %s after %lld reads, %lld bytes in %.2f s (the whole capture "
                     "%lld %s)\n",
                     ending, run.Frames(), run.Bytes(), elapsed, run.Passes(),
                     run.Passes() == 1 ? "time" : "times");
    } else {
        std::fprintf(
            stderr,
            "verbanel-sim: %s after %lld frames, %lld bytes in %.2f s (%lld dropped unread, "
            "%lld dropouts, %lld garbage bursts, %lld sync-in-channel, %lld spikes)\n",
            ending, run.Frames(), run.Bytes(), elapsed, run.DroppedBytes(), run.Dropouts(),
            run.GarbageBursts(), run.SyncInChannel(), run.Spikes());
    }
    if (!run.Failure().empty()) {
        std::fprintf(stderr, "verbanel-sim: %s\n", run.Failure().c_str());
        return 1;
    }
    if (summary.Damage) {
        ReportDamage(options, *summary.Damage);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const ParsedSimOptions parsed =
        ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Error.empty()) {
        std::fprintf(stderr, "verbanel-sim: %s (see --help)\n", parsed.Error.c_str());
        return 2;
    }
    if (parsed.Help) {
        std::fputs(SimHelpText().c_str(), stdout);
        return 0;
    }
    SimOptions options = parsed.Options;
    if (!options.Seed)
        options.Seed = std::random_device()();
    // A capture given as DEVICE (--replay forgotten) would have frames written over it.
    if (!options.Device.empty() && !SimPort::MayBeTerminal(options.Device))
        return NotATerminal(options.Device);
    // A capture that cannot be replayed at all fails before anything else happens.
    std::unique_ptr<CaptureReader> capture;
    CaptureSummary summary;
    if (!options.ReplayPath.empty() && !OpenCapture(options, capture, summary))
        return 1;

    // Caught before the pseudo-terminal is made, so that a stop always ends in its hang-up.
    const StopSignals stop;
    if (!stop.Catching()) {
        std::fprintf(stderr, "verbanel-sim: cannot catch signals: %s\n", std::strerror(errno));
        return 1;
    }
    // A device that is a pipe without a reader must fail a write, not kill us.
    ::signal(SIGPIPE, SIG_IGN);
    PortLock lock;
    int exitCode = 0;
    const std::unique_ptr<SimPort> port = OpenPort(options, lock, exitCode);
    if (!port)
        return exitCode;
    if (capture)
        port->WatchForReader();
    // First and alone on standard output, so a script can read it before anything else happens.
    std::printf("%s\n", port->Path().c_str());
    std::fflush(stdout);

    SimStream stream(options);
    SayWhatGoesOut(options, stream, *port, capture.get(), summary);
    SimRun run(options, stream, *port, stop);
    if (capture)
        run.Replay(*capture, summary);
    else if (options.Flood)
        run.Flood();
    else
        run.Paced();
    if (!run.Stopped())
        run.LetReaderCatchUp();
    lock.Release();
    port->Close();
    return ReportEnd(options, run, stop, capture != nullptr, summary);
}
