#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Writes a capture file (CaptureFormat.h): one line per read, gathered in memory and written in
// whole lines once a second or once 64 KiB have gathered, so that the reader it records never
// waits for the disk.
class CaptureWriter
{
public:
    using Clock = std::chrono::steady_clock;

    // Creates the file new and only ours (TargetFile::Create: a file already there is replaced,
    // never emptied, and refused where it may be a trap) and writes the version line; times count
    // from `start`. Nothing, with `error` set to one line, when the file cannot be written.
    static std::unique_ptr<CaptureWriter> Create(const std::string& path, Clock::time_point start,
                                                 std::string& error);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // The bytes one read returned at `arrival`; nothing for none. After a failed write nothing
    // more is recorded.
    void Record(Clock::time_point arrival, const std::uint8_t* bytes, std::size_t count);
    // Writes the lines gathered so far; false once a write has failed.
    bool Flush();
    // Writes the rest and closes the file; false when any write failed.
    bool Close();
    // Why a write failed, one line; empty while none has.
    const std::string& Error() const { return m_error; }

private:
    CaptureWriter(int fd, std::string path, Clock::time_point start);
    bool WritePending();

    int m_fd;
    std::string m_path;
    Clock::time_point m_start;
    Clock::time_point m_lastWrite;
    // Microseconds of the last line: a line's time never goes below it.
    std::int64_t m_lastMicros = 0;
    std::string m_pending;
    std::string m_error;
};
