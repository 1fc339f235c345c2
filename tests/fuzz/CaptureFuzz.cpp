// Any text through the capture reader, as a file gives it, in pieces of any size: what it reads
// never depends on how the text arrives, no read is empty or longer than a line may hold, and
// times never go back. Then reads made from the same bytes, written by the capture writer, must
// read back exactly as they were recorded.
#include "capture/CaptureFormat.h"
#include "capture/CaptureReader.h"
#include "capture/CaptureWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "capture_fuzz: %s\n", what);
        std::abort();
    }
}

struct Contents
{
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> Reads;
    std::optional<CaptureReader::Damage> Damage;
};

Contents ReadAll(CaptureReader& reader)
{
    Contents contents;
    while (const std::optional<CaptureReader::Read> read = reader.Next()) {
        Check(read->Count > 0, "an empty read");
        Check(read->Count <= CaptureFormat::MaxReadBytes, "a read longer than a line may hold");
        Check(contents.Reads.empty() || read->Micros >= contents.Reads.back().first,
              "time going back");
        contents.Reads.emplace_back(
            read->Micros, std::vector<std::uint8_t>(read->Bytes, read->Bytes + read->Count));
    }
    Check(reader.Error().empty(), "a read failed");
    contents.Damage = reader.Damaged();
    return contents;
}

// The text handed out `piece` bytes at a time at most.
Contents ReadInPieces(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    std::size_t at = 0;
    CaptureReader reader([&](char* buffer, std::size_t room) -> long {
        const std::size_t count = std::min({size - at, room, piece});
        std::memcpy(buffer, data + at, count);
        at += count;
        return static_cast<long>(count);
    });
    return ReadAll(reader);
}

bool Same(const Contents& a, const Contents& b)
{
    if (a.Reads != b.Reads || a.Damage.has_value() != b.Damage.has_value())
        return false;
    return !a.Damage || (a.Damage->Line == b.Damage->Line && a.Damage->What == b.Damage->What);
}

// Reads shaped by the input, through the writer into a file and back.
void CheckRoundTrip(const std::uint8_t* data, std::size_t size)
{
    // A plain file of our own: the writer refuses links, and /proc/self/fd's names are links.
    static char folder[] = "/tmp/capture_fuzz.XXXXXX";
    static char file[sizeof folder + 12];
    if (file[0] == '\0') {
        Check(::mkdtemp(folder) != nullptr, "no folder for the capture");
        std::snprintf(file, sizeof file, "%s/capture.txt", folder);
        std::atexit([] {
            ::unlink(file);
            ::rmdir(folder);
        });
    }
    const std::string path = file;
    ::unlink(path.c_str());
    const CaptureWriter::Clock::time_point start{};
    std::string error;
    std::unique_ptr<CaptureWriter> writer = CaptureWriter::Create(path, start, error);
    Check(writer != nullptr, "the writer would not start");

    Contents recorded;
    std::int64_t micros = 0;
    for (std::size_t at = 0; at < size;) {
        // A byte for the gap to this read and one for its length, then its bytes.
        micros += data[at] * 997;
        const std::size_t count =
            at + 1 < size ? std::min<std::size_t>(data[at + 1], size - at - 2) : 0;
        const std::uint8_t* bytes = data + std::min(at + 2, size);
        writer->Record(start + std::chrono::microseconds(micros), bytes, count);
        if (count > 0)
            recorded.Reads.emplace_back(micros, std::vector<std::uint8_t>(bytes, bytes + count));
        at += 2 + count;
    }
    Check(writer->Close(), "the writer failed");

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "the capture written cannot be read");
    CaptureReader reader([fd](char* buffer, std::size_t room) -> long {
        return static_cast<long>(::read(fd, buffer, room));
    });
    const Contents read = ReadAll(reader);
    ::close(fd);
    Check(Same(read, recorded), "a written capture reads back otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Contents whole = ReadInPieces(data, size, std::size_t(1) << 20);
    const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64;
    Check(Same(whole, ReadInPieces(data, size, piece)), "the pieces' sizes change what is read");
    Check(whole.Damage || (size > 0 && data[size - 1] == '\n'),
          "a capture without a last line end read as whole");
    Check(!whole.Damage || whole.Damage->Line >= 1, "damage before the first line");
    CheckRoundTrip(data, size);
    return 0;
}
