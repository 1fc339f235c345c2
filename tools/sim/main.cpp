#include "SimOptions.h"
#include "SimPort.h"
#include "SimStream.h"
#include "capture/CaptureReader.h"
#include "process/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

Clock::time_point At(Clock::time_point start, double seconds)
{
    return start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

double SecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return Seconds(to - from).count();
}

// What one run did, for the summary and the exit status.
struct Run
{
    Run(const SimOptions& options, SimStream& stream, SimPort& port, const StopSignals& stop)
        : Options(options), Stream(stream), Port(port), Stop(stop)
    {
    }

    const SimOptions& Options;
    SimStream& Stream;
    SimPort& Port;
    const StopSignals& Stop;

    Clock::time_point Start = Clock::now();
    long long Frames = 0;
    long long Bytes = 0;
    long long DroppedBytes = 0;
    long long Dropouts = 0;
    long long GarbageBursts = 0;
    long long SyncInChannel = 0;
    long long Passes = 0; // a replay's passes through the whole capture
    std::string Failure;

    bool Stopped() const { return Stop.Received() != 0 || !Failure.empty(); }
    bool FramesDone() const { return Options.Frames && Frames >= *Options.Frames; }
    bool TimeUp(double seconds) const
    {
        return Options.DurationSeconds && seconds >= *Options.DurationSeconds;
    }
    void NoteFaults(const SimFrameInfo& info)
    {
        GarbageBursts += info.GarbageBytes > 0;
        SyncInChannel += info.SyncInChannel > 0;
    }
    void Fail(const char* what) { Failure = std::string(what) + ": " + std::strerror(errno); }
};

// Until `until`, or until `writeFd` (when given) takes bytes again. False on a stop signal.
bool WaitUntil(const Run& run, Clock::time_point until, int writeFd = -1)
{
    for (;;) {
        if (run.Stopped())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return true;
        // Rounded up to whole milliseconds: a frame leaves up to 1 ms late, never early, and the
        // absolute deadlines keep those milliseconds from adding up.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (run.Stop.WaitFor(writeFd, POLLOUT, wait) == StopSignals::Wait::Ready && writeFd >= 0)
            return true;
    }
}

// Inside a dropout at `seconds`: counts it, waits for its end or the run's, whichever comes
// first, and gives that time; nothing outside a dropout. A stop cuts the wait short, and the
// callers' loops then end.
std::optional<double> WaitOutDropout(Run& run, double seconds)
{
    const std::optional<double> end = run.Stream.DropoutEndsAt(seconds);
    if (!end)
        return std::nullopt;
    ++run.Dropouts;
    const double resume = std::min(*end, run.Options.DurationSeconds.value_or(*end));
    WaitUntil(run, At(run.Start, resume));
    return resume;
}

// A frame takes at least its bytes' time on the line: 10 bits a byte at 8N1.
double FramePeriodSeconds(const SimOptions& options, std::size_t bytes)
{
    return std::max(options.PeriodMs / 1000, static_cast<double>(bytes) * 10 / options.Baud);
}

void RunPaced(Run& run)
{
    std::vector<std::uint8_t> frame;
    double t = 0; // the current frame's time since the start
    while (!run.Stopped() && !run.FramesDone()) {
        if (run.TimeUp(t))
            break;
        if (const std::optional<double> resume = WaitOutDropout(run, t)) {
            t = *resume;
            continue;
        }
        if (!WaitUntil(run, At(run.Start, t)))
            break;

        frame.clear();
        run.NoteFaults(run.Stream.AppendFrame(t, frame));
        ++run.Frames;
        const ssize_t written = ::write(run.Port.WriteFd(), frame.data(), frame.size());
        if (written < 0 && errno != EAGAIN) {
            run.Fail("write failed");
            break;
        }
        // A real line loses what nobody listens to; blocking here would stall the clock.
        const std::size_t sent = written < 0 ? 0 : static_cast<std::size_t>(written);
        run.Bytes += static_cast<long long>(sent);
        run.DroppedBytes += static_cast<long long>(frame.size() - sent);

        t += FramePeriodSeconds(run.Options, frame.size());
        // After a stall (a stopped process, a suspended machine) go on from now rather than
        // sending the missed frames in one burst.
        const double late = SecondsBetween(run.Start, Clock::now()) - t;
        if (late > 1)
            t += late;
    }
}

void RunFlood(Run& run)
{
    // Several frames per write: one system call per 9 bytes would measure the calls, not the
    // reader.
    constexpr std::size_t BatchBytes = 4096;
    std::vector<std::uint8_t> batch;
    std::vector<std::size_t> frameEnds;
    Clock::time_point lastReport = run.Start;
    long long bytesAtLastReport = 0;
    const auto reportIfDue = [&] {
        const Clock::time_point now = Clock::now();
        const double interval = SecondsBetween(lastReport, now);
        if (interval < 1)
            return;
        std::fprintf(stderr, "flood: %.0f bytes/s\n",
                     static_cast<double>(run.Bytes - bytesAtLastReport) / interval);
        lastReport = now;
        bytesAtLastReport = run.Bytes;
    };

    while (!run.Stopped() && !run.FramesDone()) {
        const double t = SecondsBetween(run.Start, Clock::now());
        if (run.TimeUp(t))
            break;
        if (WaitOutDropout(run, t))
            continue;

        batch.clear();
        frameEnds.clear();
        long long batchFrames = 0;
        while (batch.size() < BatchBytes &&
               !(run.Options.Frames && run.Frames + batchFrames >= *run.Options.Frames)) {
            run.NoteFaults(run.Stream.AppendFrame(t, batch));
            frameEnds.push_back(batch.size());
            ++batchFrames;
        }

        std::size_t offset = 0;
        while (offset < batch.size()) {
            const ssize_t written =
                ::write(run.Port.WriteFd(), batch.data() + offset, batch.size() - offset);
            if (written > 0) {
                offset += static_cast<std::size_t>(written);
                run.Bytes += written;
            } else if (written < 0 && errno != EAGAIN) {
                run.Fail("write failed");
                break;
            } else if (!WaitUntil(run, lastReport + std::chrono::seconds(1), run.Port.WriteFd())) {
                break;
            }
            reportIfDue();
        }
        run.Frames += std::count_if(frameEnds.begin(), frameEnds.end(),
                                    [offset](std::size_t end) { return end <= offset; });
    }

    const double elapsed = SecondsBetween(run.Start, Clock::now());
    std::fprintf(stderr, "flood: %lld bytes in %.2f s = %.0f bytes/s\n", run.Bytes, elapsed,
                 elapsed > 0 ? static_cast<double>(run.Bytes) / elapsed : 0.0);
}

// Every byte, waiting for room while the line is full: a replay drops nothing. False on a stop,
// at the end of --duration, or on a failed write.
bool WriteAll(Run& run, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(run.Port.WriteFd(), bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            run.Bytes += written;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            run.Fail("write failed");
            return false;
        } else if (run.TimeUp(SecondsBetween(run.Start, Clock::now())) ||
                   !WaitUntil(run, Clock::now() + std::chrono::seconds(1), run.Port.WriteFd())) {
            return false;
        }
    }
    return true;
}

constexpr std::chrono::milliseconds ReaderSettles{100};

// What a first pass through a capture found: its reads up to its first damaged line.
struct CaptureSummary
{
    long long Reads = 0;
    long long Bytes = 0;
    std::int64_t LastMicros = 0;
    std::optional<CaptureReader::Damage> Damage;
};

// Reads the whole capture once, keeping nothing but the figures, so that a replay knows what it
// will send before it starts and sends the same on every pass.
CaptureSummary Summarize(CaptureReader& capture)
{
    CaptureSummary summary;
    while (const std::optional<CaptureReader::Read> read = capture.Next()) {
        ++summary.Reads;
        summary.Bytes += static_cast<long long>(read->Count);
        summary.LastMicros = read->Micros;
    }
    summary.Damage = capture.Damaged();
    return summary;
}

// Sends a capture's reads, each at its time divided by the speed, counted from when a reader
// came; with --loop pass after pass, each beginning as the one before ends. Each pass reads the
// file afresh, the reads the summary counted and no more.
void RunReplay(Run& run, CaptureReader& capture, const CaptureSummary& summary)
{
    // A reader that opens a port sets its line up and drops what waited in it: bytes sent in
    // that moment would be lost.
    const bool waitsForReader = run.Port.WatchesForReader();
    if (!run.Port.WaitForReader(run.Stop.WakeFd()) ||
        (waitsForReader && !WaitUntil(run, Clock::now() + ReaderSettles)))
        return;
    run.Start = Clock::now();
    const auto scaled = [&run](std::int64_t micros) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::micro>(static_cast<double>(micros) /
                                                      run.Options.Speed));
    };
    Clock::time_point passStart = run.Start;
    do {
        if (!capture.Rewind()) {
            run.Fail("cannot read the capture again");
            return;
        }
        for (long long sent = 0; sent < summary.Reads; ++sent) {
            const std::optional<CaptureReader::Read> read = capture.Next();
            if (!read) {
                run.Failure = !capture.Error().empty()
                                  ? capture.Error()
                                  : std::string("the capture changed while it was replayed");
                return;
            }
            const Clock::time_point due = passStart + scaled(read->Micros);
            if (run.TimeUp(SecondsBetween(run.Start, due)) || !WaitUntil(run, due) ||
                !WriteAll(run, read->Bytes, read->Count))
                return;
            ++run.Frames;
            // After a stall (a reader that fell behind, a stopped process) go on from now rather
            // than sending what is overdue in one burst.
            const Clock::duration late = Clock::now() - due;
            if (late > std::chrono::seconds(1))
                passStart += late;
        }
        ++run.Passes;
        passStart += scaled(summary.LastMicros);
    } while (run.Options.Loop && summary.Reads > 0 && !summary.Damage && !run.Stopped());
}

// A damaged capture's line and what is wrong with it, for the last word of a replay.
void ReportDamage(const SimOptions& options, const CaptureReader::Damage& damage)
{
    std::fprintf(stderr,
                 "verbanel-sim: damaged capture %s, line %zu: %s. Nothing from line %zu on was "
                 "sent.\n",
                 options.ReplayPath.c_str(), damage.Line, damage.What.c_str(), damage.Line);
}

// At a natural end, gives the reader a moment to take the last frames before the hang-up.
void LetReaderCatchUp(const Run& run)
{
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(500);
    do {
        if (!WaitUntil(run, std::min(giveUp, Clock::now() + std::chrono::milliseconds(10))))
            return;
    } while (run.Port.Unread() > 0 && Clock::now() < giveUp);
}

} // namespace

int main(int argc, char** argv)
{
    const ParsedOptions parsed = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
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

    // A capture that cannot be replayed at all fails before anything else happens.
    std::unique_ptr<CaptureReader> capture;
    CaptureSummary summary;
    if (!options.ReplayPath.empty()) {
        std::string error;
        capture = CaptureReader::Open(options.ReplayPath, error);
        if (capture) {
            summary = Summarize(*capture);
            error = capture->Error();
        }
        if (!error.empty()) {
            std::fprintf(stderr, "verbanel-sim: cannot read the capture: %s\n", error.c_str());
            return 1;
        }
        if (summary.Damage && summary.Reads == 0) {
            ReportDamage(options, *summary.Damage);
            return 1;
        }
    }

    // Caught before the pseudo-terminal is made, so that a stop always ends in its hang-up.
    const StopSignals stop;
    if (!stop.Catching()) {
        std::fprintf(stderr, "verbanel-sim: cannot catch signals: %s\n", std::strerror(errno));
        return 1;
    }
    // A device that is a pipe without a reader must fail a write, not kill us.
    ::signal(SIGPIPE, SIG_IGN);
    std::string error;
    const std::unique_ptr<SimPort> port =
        options.Device.empty() ? SimPort::CreatePty(options.Baud, error)
                               : SimPort::OpenDevice(options.Device, options.Baud, error);
    if (!port) {
        std::fprintf(stderr, "verbanel-sim: %s\n", error.c_str());
        return 1;
    }
    if (capture)
        port->WatchForReader();
    // First and alone on standard output, so a script can read it before anything else happens.
    std::printf("%s\n", port->Path().c_str());
    std::fflush(stdout);

    SimStream stream(options);
    if (capture) {
        std::fprintf(stderr, "verbanel-sim: replay of %s: %lld reads, %lld bytes over %.3f s%s",
                     options.ReplayPath.c_str(), summary.Reads, summary.Bytes,
                     static_cast<double>(summary.LastMicros) / 1e6,
                     summary.Damage ? " (the lines before its damaged one)" : "");
        std::fprintf(stderr, ", at speed %g%s%s\n", options.Speed, options.Loop ? ", looping" : "",
                     port->WatchesForReader() ? "; starts when a reader opens the device" : "");
    } else if (options.Flood) {
        std::fprintf(stderr, "verbanel-sim: %s, %d channels, flood, seed %llu\n",
                     FrameFormatName(options.Format), options.Channels,
                     static_cast<unsigned long long>(*options.Seed));
    } else {
        std::fprintf(stderr,
                     "verbanel-sim: %s, %d channels, a frame every %g ms at %d baud, seed %llu\n",
                     FrameFormatName(options.Format), options.Channels,
                     FramePeriodSeconds(options, stream.FrameBytes()) * 1000, options.Baud,
                     static_cast<unsigned long long>(*options.Seed));
    }

    Run run(options, stream, *port, stop);
    if (capture)
        RunReplay(run, *capture, summary);
    else if (options.Flood)
        RunFlood(run);
    else
        RunPaced(run);
    if (!run.Stopped())
        LetReaderCatchUp(run);
    port->Close();

    const double elapsed = SecondsBetween(run.Start, Clock::now());
    const char* const ending = !run.Failure.empty()   ? "failed"
                               : stop.Received() != 0 ? strsignal(stop.Received())
                                                      : "done";
    if (capture) {
        std::fprintf(stderr,
                     "verbanel-sim: %s after %lld reads, %lld bytes in %.2f s (the whole capture "
                     "%lld %s)\n",
                     ending, run.Frames, run.Bytes, elapsed, run.Passes,
                     run.Passes == 1 ? "time" : "times");
    } else {
        std::fprintf(
            stderr,
            "verbanel-sim: %s after %lld frames, %lld bytes in %.2f s (%lld dropped unread, "
            "%lld dropouts, %lld garbage bursts, %lld sync-in-channel)\n",
            ending, run.Frames, run.Bytes, elapsed, run.DroppedBytes, run.Dropouts,
            run.GarbageBursts, run.SyncInChannel);
    }
    if (!run.Failure.empty()) {
        std::fprintf(stderr, "verbanel-sim: %s\n", run.Failure.c_str());
        return 1;
    }
    if (summary.Damage) {
        ReportDamage(options, *summary.Damage);
        return 1;
    }
    return 0;
}
