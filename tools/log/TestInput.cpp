/*
 * Reads a file descriptor whole into a link test, first reading just enough bytes to tell whether
 * the input starts with the capture format's version prefix. A capture is replayed through
 * CaptureReader, each read stamped at `start` plus its recorded microseconds; any other input goes
 * to the decoder all at `start` with counted timing. ReadSome is the one wait-and-read step both
 * paths use, and it sets `Stopped` so a stop is not mistaken for a failure.
 */
#include "TestInput.h"

#include "capture/CaptureFormat.h"
#include "link/LinkCheckDecoder.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Reads what `fd` has, waiting for it: a count, 0 at its end, -1 when it fails or a stop came.
long ReadSome(int fd, char* buffer, std::size_t size, const StopSignals& stop, bool& stopped)
{
    for (;;) {
        // Waiting before each read lets a stop signal end a read that would otherwise block; the
        // -1 it returns is then told apart from a failure by `stopped`.
        if (stop.WaitFor(fd, POLLIN) == StopSignals::Wait::Stopped) {
            stopped = true;
            return -1;
        }
        const ssize_t count = ::read(fd, buffer, size);
        // A read interrupted by a signal is retried; any other failure leaves errno for the
        // caller's message.
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

// The capture's reads at their times from `start`, its first `head` bytes read already.
void ReadCapture(int fd, std::vector<char> head, LinkStats::TimePoint start,
                 const StopSignals& stop, LinkCheckDecoder& decoder, TestInput& input, bool mode2)
{
    input.Capture = true;
    std::size_t given = 0;
    // The head already read is handed over first, in pieces no larger than asked for, so the
    // capture parses from its first byte: a 10-byte head with 4-byte requests gives 4, 4, 2, then
    // reads from `fd`.
    CaptureReader capture([&](char* buffer, std::size_t size) -> long {
        if (given < head.size()) {
            const std::size_t count = std::min(size, head.size() - given);
            std::copy_n(head.data() + given, count, buffer);
            given += count;
            return static_cast<long>(count);
        }
        return ReadSome(fd, buffer, size, stop, input.Stopped);
    });
    LinkStats::TimePoint end = start;
    while (const std::optional<CaptureReader::Read> read = capture.Next()) {
        end = start + std::chrono::microseconds(read->Micros);
        decoder.Take(end, read->Bytes, read->Count, mode2);
        input.Bytes += read->Count;
    }
    input.Damage = capture.Damaged();
    // After a stop, the reader's error would only echo the -1 ReadSome returned.
    if (!input.Stopped)
        input.Error = capture.Error();
    input.Result = decoder.Finish(end);
}

} // namespace

TestInput TestInput::Read(int fd, bool mode2, LinkStats::TimePoint start, const StopSignals& stop)
{
    TestInput input;
    std::vector<char> buffer(CaptureFormat::MaxReadBytes);
    // Enough of the start to tell a capture by its version line.
    std::size_t headSize = 0;
    long count = 1;
    // A pipe may deliver the prefix in several short reads; `count` starts at 1 only to enter the
    // loop, and end of input or a failure stops it early.
    while (headSize < CaptureFormat::VersionPrefix.size() && count > 0) {
        count =
            ReadSome(fd, buffer.data() + headSize, buffer.size() - headSize, stop, input.Stopped);
        headSize += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    const std::string_view head(buffer.data(), headSize);
    LinkCheckDecoder decoder;
    if (head.starts_with(CaptureFormat::VersionPrefix)) {
        decoder.Start(start);
        buffer.resize(headSize);
        ReadCapture(fd, std::move(buffer), start, stop, decoder, input, mode2);
        return input;
    }
    // Every byte of a plain stream is taken at `start`, so frames are counted rather than timed.
    decoder.Start(start, std::nullopt, LinkCheck::Timing::Counted);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    decoder.Take(start, bytes, headSize, mode2);
    while (count > 0) {
        count = ReadSome(fd, buffer.data(), buffer.size(), stop, input.Stopped);
        if (count > 0)
            decoder.Take(start, bytes, static_cast<std::size_t>(count), mode2);
    }
    // errno here still holds the last read's failure.
    if (count < 0 && !input.Stopped)
        input.Error = std::string("read failed: ") + std::strerror(errno);
    input.Bytes = decoder.Received();
    input.Result = decoder.Finish(start);
    return input;
}
