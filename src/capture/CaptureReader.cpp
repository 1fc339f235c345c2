/*
 * Turns a capture's text into reads. NextLine finds each newline-ended line in one buffer that
 * starts at a chunk and grows only for a long line. Next checks that the first line is the version
 * line, then hands each later line to ParseRead, which checks the time and hex and decodes the
 * bytes into m_bytes. The first damage or read failure is kept and ends the stream until Rewind
 * resets all state but the buffer.
 */
#include "capture/CaptureReader.h"

#include "capture/CaptureFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What a source gives at a time.
constexpr std::size_t ChunkBytes = 64 * 1024;
// The longest line: the longest time, a space, the most bytes of one read, and a CR.
constexpr std::size_t MaxLineBytes =
    CaptureFormat::MaxTimeDigits + 1 + 2 * CaptureFormat::MaxReadBytes + 1;
// Room for the longest line and a chunk after it; most captures never need more than a chunk.
constexpr std::size_t TextBytes = MaxLineBytes + ChunkBytes;

// A hex digit's value in either case, or -1 for any other character, which ParseRead takes as bad
// hex.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character for a message: itself when printable, else its code.
std::string Shown(char c)
{
    // Unsigned, so that a byte of 0x80 or above indexes the table by its high and low four bits,
    // giving for example "byte 0xff".
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("'") + c + "'";
    static constexpr char Hex[] = "0123456789abcdef";
    return std::string("byte 0x") + Hex[byte >> 4] + Hex[byte & 0xF];
}

} // namespace

// Starts with one chunk of room; NextLine grows it only when a single unfinished line fills it.
CaptureReader::CaptureReader(Source source)
    : m_source(std::move(source)), m_text(std::make_unique_for_overwrite<char[]>(ChunkBytes)),
      m_capacity(ChunkBytes)
{
}

CaptureReader::~CaptureReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<CaptureReader> CaptureReader::Open(const std::string& path, std::string& error)
{
    // stat follows a symbolic link, so a link to a regular file is taken, as the header allows.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = CaptureFormat::NotAFile(path, info.st_mode);
        return nullptr;
    }
    // Without waiting, and checked again once open: something else may have taken its place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = CaptureFormat::NotAFile(path, info.st_mode);
        ::close(fd);
        return nullptr;
    }
    // Retries a read cut short by a signal (EINTR) and otherwise passes read's count through: 0 at
    // the end, -1 with errno set on failure, as Source requires. The destructor closes the
    // descriptor through m_fd; the lambda never does.
    auto reader = std::make_unique<CaptureReader>([fd](char* buffer, std::size_t size) -> long {
        ssize_t count = 0;
        do {
            count = ::read(fd, buffer, size);
        } while (count < 0 && errno == EINTR);
        return static_cast<long>(count);
    });
    reader->m_fd = fd;
    reader->m_path = path;
    return reader;
}

bool CaptureReader::Rewind()
{
    // Only a reader made by Open has a descriptor, so one built on a bare Source cannot go back. A
    // seek that lands anywhere but 0 counts as failure.
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
        return false;
    Reset();
    return true;
}

void CaptureReader::Reset()
{
    // Everything but the buffer and its capacity returns to a fresh start, damage and error
    // included, so Next works again.
    m_start = m_size = m_scanned = 0;
    m_ended = false;
    m_line = 0;
    m_lastMicros.reset();
    m_damage.reset();
    m_error.clear();
}

std::optional<std::string_view> CaptureReader::NextLine()
{
    for (;;) {
        const char* const text = m_text.get();
        // Searches only text not searched before, so a long line that arrives over many reads is
        // scanned once rather than from its start after every read.
        const void* found = std::memchr(text + m_scanned, '\n', m_size - m_scanned);
        if (found != nullptr) {
            const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text);
            const std::string_view line(text + m_start, end - m_start);
            // The line is a view into m_text and stays valid only until the next refill moves or
            // replaces the buffer.
            m_start = m_scanned = end + 1;
            ++m_line;
            return line;
        }
        m_scanned = m_size;
        const std::size_t held = m_size - m_start;
        // MaxLineBytes is 12 + 1 + 131072 + 1 = 131086. Text with no line end beyond that can
        // never become a valid line, so reading stops here instead of growing memory.
        if (held > MaxLineBytes) {
            // No version line is that long; a read's line no writer makes.
            m_damage = Damage{m_line + 1,
                              m_line == 0 ? "not a capture: the first line is not \"" +
                                                std::string(CaptureFormat::VersionLine) + "\""
                                          : "a line of over " +
                                                std::to_string(2 * CaptureFormat::MaxReadBytes) +
                                                " hex digits, more than one read gives"};
            return std::nullopt;
        }
        if (m_ended) {
            // At the source's end, leftover text is a line without its end. With nothing left
            // over, it is a clean end, unless no line came at all, which means the file is empty.
            if (held > 0 || m_line == 0)
                m_damage =
                    Damage{m_line + 1, held == 0 ? "empty: no \"" +
                                                       std::string(CaptureFormat::VersionLine) +
                                                       "\" line, so not a capture"
                                                 : std::string("truncated last line: it has no "
                                                               "line end")};
            return std::nullopt;
        }
        // The unfinished line to the front, in more room when it fills what there is, then more
        // text after it.
        if (held == m_capacity) {
            // Doubles, capped at TextBytes (131086 + 65536 = 196622): 65536, then 131072, then
            // 196622. The check above stops any line before it can fill that.
            const std::size_t capacity = std::min(2 * m_capacity, TextBytes);
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), text + m_start, held);
            m_text = std::move(larger);
            m_capacity = capacity;
        } else {
            // Otherwise the partial line slides to the front, reusing the room that the lines
            // already returned took.
            std::memmove(m_text.get(), text + m_start, held);
        }
        m_size = m_scanned = held;
        m_start = 0;
        // Asks for a chunk at most, or less when the room left is smaller.
        const long count =
            m_source(m_text.get() + m_size, std::min(ChunkBytes, m_capacity - m_size));
        if (count < 0) {
            m_error = (m_path.empty() ? std::string("the capture") : m_path) + ": " +
                      std::strerror(errno);
            return std::nullopt;
        }
        m_size += static_cast<std::size_t>(count);
        // A count of 0 ends the source; the next turn of the loop either finds a line in what came
        // or reports the end.
        m_ended = count == 0;
    }
}

std::optional<CaptureReader::Read> CaptureReader::Next()
{
    // Damage and errors are sticky: once either is set, every call returns nothing until Rewind.
    if (m_damage || !m_error.empty())
        return std::nullopt;
    while (std::optional<std::string_view> line = NextLine()) {
        // A capture that went through a program that writes CR LF still reads.
        if (line->ends_with('\r'))
            line->remove_suffix(1);
        // NextLine has already counted this line, so 1 here means the first line, which must be
        // the version line and gives no read.
        if (m_line == 1) {
            if (*line == CaptureFormat::VersionLine)
                continue;
            m_damage =
                Damage{1, line->starts_with(CaptureFormat::VersionPrefix)
                              ? "capture format version \"" +
                                    std::string(line->substr(CaptureFormat::VersionPrefix.size())) +
                                    "\"; this program reads \"" +
                                    std::string(CaptureFormat::VersionLine) + "\""
                              : "not a capture: the first line is not \"" +
                                    std::string(CaptureFormat::VersionLine) + "\""};
            return std::nullopt;
        }
        std::int64_t micros = 0;
        // ParseRead returns a message only for a bad line; the damage carries this line's number.
        if (std::optional<std::string> what = ParseRead(*line, micros)) {
            m_damage = Damage{m_line, std::move(*what)};
            return std::nullopt;
        }
        // Kept only once the whole line is good, so the next line's time is compared with the last
        // good one.
        m_lastMicros = micros;
        // Bytes points into m_bytes, which the next ParseRead resizes and overwrites.
        return Read{micros, m_bytes.data(), m_bytes.size()};
    }
    return std::nullopt;
}

std::optional<std::string> CaptureReader::ParseRead(std::string_view line, std::int64_t& micros)
{
    const std::size_t space = line.find(' ');
    const std::string_view time = line.substr(0, space);
    constexpr const char* Wanted = "wants a time in microseconds, one space and the bytes in hex";
    if (space == std::string_view::npos || time.empty())
        return std::string(Wanted);
    if (time.size() > CaptureFormat::MaxTimeDigits)
        return "a time of over " + std::to_string(CaptureFormat::MaxTimeDigits) +
               " digits (11 days)";
    micros = 0;
    // At most 12 digits, so micros stays below 10^12 and cannot overflow an int64.
    for (const char c : time) {
        if (c < '0' || c > '9')
            return std::string(Wanted) + ", not " + Shown(c) + " in the time";
        micros = micros * 10 + (c - '0');
    }
    // Equal times pass, because the writer splits one long read into lines of the same time.
    if (m_lastMicros && micros < *m_lastMicros)
        return "time goes backwards: " + std::string(time) + " us after " +
               std::to_string(*m_lastMicros) + " us";

    const std::string_view hex = line.substr(space + 1);
    if (hex.empty())
        return std::string(Wanted) + ", and no bytes follow the time";
    for (std::size_t i = 0; i < hex.size(); ++i) {
        // Columns count from 1. In "12 zz" the space is at index 2, so the first z is column 2 + 2
        // + 0 = 4.
        if (HexValue(hex[i]) < 0)
            return "bad hex: " + Shown(hex[i]) + " at column " + std::to_string(space + 2 + i);
    }
    if (hex.size() % 2 != 0)
        return "bad hex: an odd number of digits (" + std::to_string(hex.size()) + ")";
    // NextLine bounds only text still waiting for its line end, so a line that arrives whole can
    // carry more digits than one read gives, for example a 1-digit time with 131074 hex digits.
    if (hex.size() > 2 * CaptureFormat::MaxReadBytes)
        return "a line of over " + std::to_string(2 * CaptureFormat::MaxReadBytes) +
               " hex digits, more than one read gives";
    // Two digits make a byte, high digit first: "ff7f" gives 0xff, then 0x7f.
    m_bytes.resize(hex.size() / 2);
    for (std::size_t i = 0; i < m_bytes.size(); ++i)
        m_bytes[i] =
            static_cast<std::uint8_t>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
    return std::nullopt;
}
