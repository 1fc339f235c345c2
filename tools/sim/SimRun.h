#pragma once

#include "SimOptions.h"
#include "SimPort.h"
#include "SimStream.h"
#include "capture/CaptureReader.h"
#include "process/StopSignals.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What a first pass through a capture found: its reads up to its first damaged line.
struct CaptureSummary
{
    long long Reads = 0;
    long long Bytes = 0;
    std::int64_t LastMicros = 0;
    std::optional<CaptureReader::Damage> Damage;

    // Reads the whole capture once, keeping nothing but the figures, so that a replay knows what
    // it will send before it starts and sends the same on every pass.
    static CaptureSummary Of(CaptureReader& capture);
};

// One run of the simulator: paced frames, a flood or a capture's reads, sent to the port until
// the run is done, a stop signal comes or a write fails; and what it sent, for the summary and
// the exit status.
class SimRun
{
public:
    using Clock = std::chrono::steady_clock;

    SimRun(const SimOptions& options, SimStream& stream, SimPort& port, const StopSignals& stop);

    // Frames at the options' period, each at its time; what the line cannot take is dropped, as a
    // real line loses what nobody listens to.
    void Paced();
    // Frames as fast as the reader takes them, with the rate on stderr every second.
    void Flood();
    // The capture's reads, each at its time divided by the speed, counted from when a reader
    // came; with --loop pass after pass. Drops nothing.
    void Replay(CaptureReader& capture, const CaptureSummary& summary);
    // At a natural end, gives the reader a moment to take the last frames before the hang-up.
    void LetReaderCatchUp() const;

    // A frame takes at least its bytes' time on the line: 10 bits a byte at 8N1.
    static double FramePeriodSeconds(const SimOptions& options, std::size_t bytes);

    // A stop signal came, or a write failed.
    bool Stopped() const { return m_stop.Received() != 0 || !m_failure.empty(); }
    // Why the run failed; empty when it did not.
    const std::string& Failure() const { return m_failure; }
    Clock::time_point Start() const { return m_start; }

    long long Frames() const { return m_frames; } // a replay's reads
    long long Bytes() const { return m_bytes; }
    long long DroppedBytes() const { return m_droppedBytes; }
    long long Dropouts() const { return m_dropouts; }
    long long GarbageBursts() const { return m_garbageBursts; }
    long long SyncInChannel() const { return m_syncInChannel; }
    long long Spikes() const { return m_spikes; }
    long long Passes() const { return m_passes; } // a replay's passes through the whole capture

private:
    bool FramesDone() const { return m_options.Frames && m_frames >= *m_options.Frames; }
    bool TimeUp(double seconds) const
    {
        return m_options.DurationSeconds && seconds >= *m_options.DurationSeconds;
    }
    void NoteFaults(const SimFrameInfo& info);
    void Fail(const char* what);
    bool WaitUntil(Clock::time_point until, int writeFd = -1) const;
    std::optional<double> WaitOutDropout(double seconds);
    bool WriteAll(const std::uint8_t* bytes, std::size_t count);

    const SimOptions& m_options;
    SimStream& m_stream;
    SimPort& m_port;
    const StopSignals& m_stop;

    Clock::time_point m_start = Clock::now();
    long long m_frames = 0;
    long long m_bytes = 0;
    long long m_droppedBytes = 0;
    long long m_dropouts = 0;
    long long m_garbageBursts = 0;
    long long m_syncInChannel = 0;
    long long m_spikes = 0;
    long long m_passes = 0;
    std::string m_failure;
};
