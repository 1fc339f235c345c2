#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A capture file (CaptureFormat.h) read into memory for a replay: its reads up to the first line
// that is not as the format says, and what is wrong with that line.
class Capture
{
public:
    // One line: when the read came, in microseconds since the start, and its bytes.
    struct Read
    {
        std::int64_t Micros = 0;
        std::size_t Offset = 0; // into the capture's bytes
        std::size_t Count = 0;
    };

    // The first line that is not as the format says, counted from 1.
    struct Damage
    {
        std::size_t Line = 0;
        std::string What; // one line
    };

    // Nothing, with `error` set to one line, when the file cannot be read at all.
    static std::optional<Capture> Load(const std::string& path, std::string& error);
    static Capture Parse(std::string_view text);

    const std::vector<Read>& Reads() const { return m_reads; }
    const std::uint8_t* Bytes(const Read& read) const { return m_bytes.data() + read.Offset; }
    std::size_t ByteCount() const { return m_bytes.size(); }
    const std::optional<Damage>& Damaged() const { return m_damage; }

private:
    // The line's read, or what is wrong with it.
    std::optional<std::string> ParseRead(std::string_view line);

    std::vector<Read> m_reads;
    std::vector<std::uint8_t> m_bytes;
    std::optional<Damage> m_damage;
};
