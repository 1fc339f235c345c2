#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a capture file (CaptureFormat.h) as a stream, a read at a time, up to the first line
// that is not as the format says. Its memory is bounded by the longest line the format allows,
// whatever the input: the version line is checked before anything else, and a longer line is
// damage at that line.
class CaptureReader
{
public:
    // One line: when the read came, in microseconds since the start, and its bytes, which stay
    // valid until the next call of Next or Rewind.
    struct Read
    {
        std::int64_t Micros = 0;
        const std::uint8_t* Bytes = nullptr;
        std::size_t Count = 0;
    };

    // The first line that is not as the format says, counted from 1.
    struct Damage
    {
        std::size_t Line = 0;
        std::string What; // one line
    };

    // Where the text comes from: fills up to `size` bytes, giving their count, 0 at its end and
    // -1 when it fails (errno says why).
    using Source = std::function<long(char* buffer, std::size_t size)>;

    explicit CaptureReader(Source source);
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // A capture file, which must be a regular file (or a symbolic link to one): a FIFO or a device
    // could give bytes without end, or none. Nothing, with `error` set to one line, when it is
    // anything else or cannot be opened.
    static std::unique_ptr<CaptureReader> Open(const std::string& path, std::string& error);

    // The next read; nothing at the capture's end, at its first damaged line (Damaged() says
    // which) or when reading fails (Error() says why).
    std::optional<Read> Next();
    // From the first line again, for another pass: a file's only. False when it cannot.
    bool Rewind();

    const std::optional<Damage>& Damaged() const { return m_damage; }
    // Why reading failed, one line; empty while it has not.
    const std::string& Error() const { return m_error; }

private:
    // The next line without its line end; nothing at the end or when it cannot be had.
    std::optional<std::string_view> NextLine();
    // The line's read into m_bytes, or what is wrong with it.
    std::optional<std::string> ParseRead(std::string_view line, std::int64_t& micros);
    void Reset();

    Source m_source;
    int m_fd = -1; // a file's, for Rewind
    std::string m_path;
    std::unique_ptr<char[]> m_text;
    std::size_t m_capacity = 0;
    std::size_t m_start = 0;   // of the next line in m_text
    std::size_t m_size = 0;    // of the text held
    std::size_t m_scanned = 0; // searched for a line end up to here
    bool m_ended = false;      // the source has given all it has
    std::size_t m_line = 0;    // lines taken so far
    std::optional<std::int64_t> m_lastMicros;
    std::vector<std::uint8_t> m_bytes;
    std::optional<Damage> m_damage;
    std::string m_error;
};
