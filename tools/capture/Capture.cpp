/*
 * Reads a capture file whole into memory and splits it into timed reads that share one byte
 * buffer. Load gets the file's text and hands it to Parse, which walks it line by line: the first
 * line must be the version line, and each later line goes to ParseRead, which appends its bytes
 * and a Read pointing at them. Parsing stops at the first line that is not as the format says and
 * records it as the damage. The reads kept are exactly those before that line, and Parse returns
 * the capture either way.
 */
#include "Capture.h"

#include "CaptureFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The value of one hex digit in either case, or -1 for any other character, which ParseRead
// reports as bad hex.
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
    const auto byte = static_cast<unsigned char>(c);
    // Characters 0x20 to 0x7E print quoted as themselves; a tab, for one, shows as byte 0x09.
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("'") + c + "'";
    static constexpr char Hex[] = "0123456789abcdef";
    return std::string("byte 0x") + Hex[byte >> 4] + Hex[byte & 0xF];
}

} // namespace

std::optional<Capture> Capture::Load(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    // Reads 64 KiB at a time until end of file. A read cut off by a signal (EINTR) is tried again;
    // any other failure closes the file and leaves the error text.
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return Parse(text);
}

Capture Capture::Parse(std::string_view text)
{
    Capture capture;
    // About 2.3 characters of text per byte: a line's time and line end are shared by its bytes.
    capture.m_bytes.reserve(text.size() / 2);
    std::size_t lineNumber = 0;
    // The lineNumber test lets empty text through once, so it is reported as empty instead of
    // giving a capture with no reads and no damage.
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A capture that went through a program that writes CR LF still reads.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto damaged = [&](std::string what) {
            capture.m_damage = Damage{lineNumber, std::move(what)};
        };
        // A last piece with no line end is damage even if it would parse, because a write cut
        // short leaves exactly that. Only empty input reaches here with text empty.
        if (end == std::string_view::npos) {
            damaged(text.empty() ? "empty: no \"" + std::string(CaptureFormat::VersionLine) +
                                       "\" line, so not a capture"
                                 : std::string("truncated last line: it has no line end"));
            break;
        }
        text.remove_prefix(end + 1);
        if (lineNumber > 1) {
            if (std::optional<std::string> what = capture.ParseRead(line)) {
                damaged(std::move(*what));
                break;
            }
        } else if (line != CaptureFormat::VersionLine) {
            // A first line with the prefix but another number is told apart from one that is not a
            // capture at all.
            damaged(line.starts_with(CaptureFormat::VersionPrefix)
                        ? "capture format version \"" +
                              std::string(line.substr(CaptureFormat::VersionPrefix.size())) +
                              "\"; this program reads \"" +
                              std::string(CaptureFormat::VersionLine) + "\""
                        : "not a capture: the first line is not \"" +
                              std::string(CaptureFormat::VersionLine) + "\"");
            break;
        }
    }
    return capture;
}

// Twelve digits keep a time under 10^12, far inside std::int64_t, so the accumulation below cannot
// overflow.
constexpr std::size_t MaxTimeDigits = 12;

std::optional<std::string> Capture::ParseRead(std::string_view line)
{
    const std::size_t space = line.find(' ');
    const std::string_view time = line.substr(0, space);
    constexpr const char* Wanted = "wants a time in microseconds, one space and the bytes in hex";
    if (space == std::string_view::npos || time.empty())
        return std::string(Wanted);
    // At most 12 digits, over 11 days: a replay slowed a thousandfold still fits its clock.
    if (time.size() > MaxTimeDigits)
        return "a time of over " + std::to_string(MaxTimeDigits) + " digits (11 days)";
    std::int64_t micros = 0;
    for (const char c : time) {
        if (c < '0' || c > '9')
            return std::string(Wanted) + ", not " + Shown(c) + " in the time";
        micros = micros * 10 + (c - '0');
    }
    // Equal times are allowed; only a time less than the previous read's is damage.
    if (!m_reads.empty() && micros < m_reads.back().Micros)
        return "time goes backwards: " + std::string(time) + " us after " +
               std::to_string(m_reads.back().Micros) + " us";

    const std::string_view hex = line.substr(space + 1);
    if (hex.empty())
        return std::string(Wanted) + ", and no bytes follow the time";
    // The Read takes its offset before any byte is pushed. Nothing is pushed until every digit and
    // the digit count have passed, so a damaged line leaves m_bytes as it was.
    Read read{micros, m_bytes.size(), hex.size() / 2};
    for (std::size_t i = 0; i < hex.size(); ++i) {
        // Columns count from 1: in "12 fg" the space is at index 2, so 'g' (i = 1) is reported at
        // column 5.
        if (HexValue(hex[i]) < 0)
            return "bad hex: " + Shown(hex[i]) + " at column " + std::to_string(space + 2 + i);
    }
    if (hex.size() % 2 != 0)
        return "bad hex: an odd number of digits (" + std::to_string(hex.size()) + ")";
    for (std::size_t i = 0; i < hex.size(); i += 2)
        m_bytes.push_back(static_cast<std::uint8_t>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
    m_reads.push_back(read);
    return std::nullopt;
}
