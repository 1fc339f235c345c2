#include "SimRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = SimRun::Clock;
using Seconds = std::chrono::duration<double>;

Clock::time_point At(Clock::time_point start, double seconds)
{
    return start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

double SecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return Seconds(to - from).count();
}

constexpr std::chrono::milliseconds ReaderSettles{100};

} // namespace

CaptureSummary CaptureSummary::Of(CaptureReader& capture)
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

SimRun::SimRun(const SimOptions& options, SimStream& stream, SimPort& port, const StopSignals& stop)
    : m_options(options), m_stream(stream), m_port(port), m_stop(stop)
{
}

void SimRun::NoteFaults(const SimFrameInfo& info)
{
    m_garbageBursts += info.GarbageBytes > 0;
    m_syncInChannel += info.SyncInChannel > 0;
    m_spikes += info.Spike > 0;
}

void SimRun::Fail(const char* what)
{
    m_failure = std::string(what) + ": " + std::strerror(errno);
}

double SimRun::FramePeriodSeconds(const SimOptions& options, std::size_t bytes)
{
    return std::max(options.PeriodMs / 1000, static_cast<double>(bytes) * 10 / options.Baud);
}

// Until `until`, or until `writeFd` (when given) takes bytes again. False on a stop signal.
bool SimRun::WaitUntil(Clock::time_point until, int writeFd) const
{
    for (;;) {
        if (Stopped())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return true;
        // Rounded up to whole milliseconds: a frame leaves up to 1 ms late, never early, and the
        // absolute deadlines keep those milliseconds from adding up.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (m_stop.WaitFor(writeFd, POLLOUT, wait) == StopSignals::Wait::Ready && writeFd >= 0)
            return true;
    }
}

// Inside a dropout at `seconds`: counts it, waits for its end or the run's, whichever comes
// first, and gives that time; nothing outside a dropout. A stop cuts the wait short, and the
// callers' loops then end.
std::optional<double> SimRun::WaitOutDropout(double seconds)
{
    const std::optional<double> end = m_stream.DropoutEndsAt(seconds);
    if (!end)
        return std::nullopt;
    ++m_dropouts;
    const double resume = std::min(*end, m_options.DurationSeconds.value_or(*end));
    WaitUntil(At(m_start, resume));
    return resume;
}

void SimRun::Paced()
{
    std::vector<std::uint8_t> frame;
    double t = 0; // the current frame's time since the start
    while (!Stopped() && !FramesDone()) {
        if (TimeUp(t))
            break;
        if (const std::optional<double> resume = WaitOutDropout(t)) {
            t = *resume;
            continue;
        }
        if (!WaitUntil(At(m_start, t)))
            break;

        frame.clear();
        NoteFaults(m_stream.AppendFrame(t, frame));
        ++m_frames;
        const ssize_t written = ::write(m_port.WriteFd(), frame.data(), frame.size());
        if (written < 0 && errno != EAGAIN) {
            Fail("write failed");
            break;
        }
        // A real line loses what nobody listens to; blocking here would stall the clock.
        const std::size_t sent = written < 0 ? 0 : static_cast<std::size_t>(written);
        m_bytes += static_cast<long long>(sent);
        m_droppedBytes += static_cast<long long>(frame.size() - sent);

        t += FramePeriodSeconds(m_options, frame.size());
        // After a stall (a stopped process, a suspended machine) go on from now rather than
        // sending the missed frames in one burst.
        const double late = SecondsBetween(m_start, Clock::now()) - t;
        if (late > 1)
            t += late;
    }
}

void SimRun::Flood()
{
    // Several frames per write: one system call per 9 bytes would measure the calls, not the
    // reader.
    constexpr std::size_t BatchBytes = 4096;
    std::vector<std::uint8_t> batch;
    std::vector<std::size_t> frameEnds;
    Clock::time_point lastReport = m_start;
    long long bytesAtLastReport = 0;
    const auto reportIfDue = [&] {
        const Clock::time_point now = Clock::now();
        const double interval = SecondsBetween(lastReport, now);
        if (interval < 1)
            return;
        std::fprintf(stderr, "flood: %.0f bytes/s\n",
                     static_cast<double>(m_bytes - bytesAtLastReport) / interval);
        lastReport = now;
        bytesAtLastReport = m_bytes;
    };

    while (!Stopped() && !FramesDone()) {
        const double t = SecondsBetween(m_start, Clock::now());
        if (TimeUp(t))
            break;
        if (WaitOutDropout(t))
            continue;

        batch.clear();
        frameEnds.clear();
        long long batchFrames = 0;
        while (batch.size() < BatchBytes &&
               !(m_options.Frames && m_frames + batchFrames >= *m_options.Frames)) {
            NoteFaults(m_stream.AppendFrame(t, batch));
            frameEnds.push_back(batch.size());
            ++batchFrames;
        }

        std::size_t offset = 0;
        while (offset < batch.size()) {
            const ssize_t written =
                ::write(m_port.WriteFd(), batch.data() + offset, batch.size() - offset);
            if (written > 0) {
                offset += static_cast<std::size_t>(written);
                m_bytes += written;
            } else if (written < 0 && errno != EAGAIN) {
                Fail("write failed");
                break;
            } else if (!WaitUntil(lastReport + std::chrono::seconds(1), m_port.WriteFd())) {
                break;
            }
            reportIfDue();
        }
        m_frames += std::count_if(frameEnds.begin(), frameEnds.end(),
                                  [offset](std::size_t end) { return end <= offset; });
    }

    const double elapsed = SecondsBetween(m_start, Clock::now());
    std::fprintf(stderr, "flood: %lld bytes in %.2f s = %.0f bytes/s\n", m_bytes, elapsed,
                 elapsed > 0 ? static_cast<double>(m_bytes) / elapsed : 0.0);
}

// Every byte, waiting for room while the line is full: a replay drops nothing. False on a stop,
// at the end of --duration, or on a failed write.
bool SimRun::WriteAll(const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(m_port.WriteFd(), bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            m_bytes += written;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            Fail("write failed");
            return false;
        } else if (TimeUp(SecondsBetween(m_start, Clock::now())) ||
                   !WaitUntil(Clock::now() + std::chrono::seconds(1), m_port.WriteFd())) {
            return false;
        }
    }
    return true;
}

// Sends a capture's reads, each at its time divided by the speed, counted from when a reader
// came; with --loop pass after pass, each beginning as the one before ends. Each pass reads the
// file afresh, the reads the summary counted and no more.
void SimRun::Replay(CaptureReader& capture, const CaptureSummary& summary)
{
    // A reader that opens a port sets its line up and drops what waited in it: bytes sent in
    // that moment would be lost.
    const bool waitsForReader = m_port.WatchesForReader();
    if (!m_port.WaitForReader(m_stop.WakeFd()) ||
        (waitsForReader && !WaitUntil(Clock::now() + ReaderSettles)))
        return;
    m_start = Clock::now();
    const auto scaled = [this](std::int64_t micros) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::micro>(static_cast<double>(micros) /
                                                      m_options.Speed));
    };
    Clock::time_point passStart = m_start;
    do {
        if (!capture.Rewind()) {
            Fail("cannot read the capture again");
            return;
        }
        for (long long sent = 0; sent < summary.Reads; ++sent) {
            const std::optional<CaptureReader::Read> read = capture.Next();
            if (!read) {
                m_failure = !capture.Error().empty()
                                ? capture.Error()
                                : std::string("the capture changed while it was replayed");
                return;
            }
            const Clock::time_point due = passStart + scaled(read->Micros);
            if (TimeUp(SecondsBetween(m_start, due)) || !WaitUntil(due) ||
                !WriteAll(read->Bytes, read->Count))
                return;
            ++m_frames;
            // After a stall (a reader that fell behind, a stopped process) go on from now rather
            // than sending what is overdue in one burst.
            const Clock::duration late = Clock::now() - due;
            if (late > std::chrono::seconds(1))
                passStart += late;
        }
        ++m_passes;
        passStart += scaled(summary.LastMicros);
    } while (m_options.Loop && summary.Reads > 0 && !summary.Damage && !Stopped());
}

void SimRun::LetReaderCatchUp() const
{
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(500);
    do {
        if (!WaitUntil(std::min(giveUp, Clock::now() + std::chrono::milliseconds(10))))
            return;
    } while (m_port.Unread() > 0 && Clock::now() < giveUp);
}
