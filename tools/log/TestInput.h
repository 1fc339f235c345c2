#pragma once

#include "capture/CaptureReader.h"
#include "link/LinkCheckResult.h"
#include "process/StopSignals.h"

#include <cstdint>
#include <optional>
#include <string>

// A file or a pipe read whole into a link test, as verbanel-log --test reads one: a capture with
// the times it holds, anything else as a stream that came all at once, its frames counted at the
// interface's period.
struct TestInput
{
    LinkCheckResult Result;
    bool Capture = false;
    std::uint64_t Bytes = 0; // of the stream, or of the capture's reads
    // A capture's first line that is not as the format says: the test covers the lines before.
    std::optional<CaptureReader::Damage> Damage;
    std::string Error; // why reading failed, one line; empty when it did not
    bool Stopped = false;

    // Reads `fd` to its end, or until a stop signal; the test starts at `start`.
    static TestInput Read(int fd, bool mode2, LinkStats::TimePoint start, const StopSignals& stop);
};
