/*
 * Records reads as capture lines. Create makes the file through TargetFile and writes the version
 * line at once. Record turns each read into time-and-hex lines in m_pending, and Flush and
 * WritePending write that buffer out. A failed write sets m_error, after which Record and Flush do
 * nothing and Close returns false.
 */
#include "capture/CaptureWriter.h"

#include "capture/CaptureFormat.h"
#include "capture/TargetFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Record flushes once this much is pending or once WriteAtAge has passed since the last flush,
// whichever comes first.
constexpr std::size_t WriteAtBytes = 64 * 1024;
constexpr auto WriteAtAge = std::chrono::seconds(1);

} // namespace

std::unique_ptr<CaptureWriter> CaptureWriter::Create(const std::string& path,
                                                     Clock::time_point start, std::string& error)
{
    const int fd = TargetFile::Create(path, error);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<CaptureWriter> writer(new CaptureWriter(fd, path, start));
    writer->m_pending.append(CaptureFormat::VersionLine).append("\n");
    if (!writer->Flush()) {
        error = writer->m_error;
        // A file made and never written is no capture; gone, unless the name is another's now.
        struct stat made
        {
        };
        struct stat named
        {
        };
        // Removed only while the name still leads to the same device and inode as the descriptor,
        // so a file someone else put there meanwhile is left alone.
        if (::fstat(fd, &made) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            made.st_dev == named.st_dev && made.st_ino == named.st_ino)
            ::unlink(path.c_str());
        return nullptr;
    }
    return writer;
}

CaptureWriter::CaptureWriter(int fd, std::string path, Clock::time_point start)
    : m_fd(fd), m_path(std::move(path)), m_start(start), m_lastWrite(start)
{
}

CaptureWriter::~CaptureWriter()
{
    Close();
}

void CaptureWriter::Record(Clock::time_point arrival, const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0 || !m_error.empty() || m_fd < 0)
        return;
    static constexpr char Hex[] = "0123456789abcdef";
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(arrival - m_start).count();
    // Clamped so that time never goes backwards: after a line at 500 us, a read whose arrival
    // works out to 480 us is written as 500.
    m_lastMicros = std::max<std::int64_t>(m_lastMicros, micros);

    char time[24];
    const std::to_chars_result end = std::to_chars(time, time + sizeof time, m_lastMicros);
    const std::size_t timeLength = static_cast<std::size_t>(end.ptr - time);
    // A read longer than a line may hold goes into lines of the same time.
    while (count > 0) {
        // A 100000-byte read becomes a line of 65536 bytes and a line of 34464, both with the same
        // time.
        const std::size_t taken = std::min(count, CaptureFormat::MaxReadBytes);
        const std::size_t lineStart = m_pending.size();
        m_pending.resize(lineStart + timeLength + 1 + 2 * taken + 1);
        char* out = m_pending.data() + lineStart;
        out = std::copy(time, end.ptr, out);
        *out++ = ' ';
        for (std::size_t i = 0; i < taken; ++i) {
            *out++ = Hex[bytes[i] >> 4];
            *out++ = Hex[bytes[i] & 0xF];
        }
        *out = '\n';
        bytes += taken;
        count -= taken;
    }

    // The age is measured at a read's arrival, so while no reads come nothing is flushed here;
    // Flush or Close writes the rest.
    if (m_pending.size() >= WriteAtBytes || arrival - m_lastWrite >= WriteAtAge)
        Flush();
}

bool CaptureWriter::Flush()
{
    if (!m_error.empty())
        return false;
    // Reset even when nothing is pending, so the next age counts from this call.
    m_lastWrite = Clock::now();
    return m_pending.empty() || WritePending();
}

// Whole lines only: a line is cut short only when the system cuts the write (a full disk) or
// the process dies inside it.
bool CaptureWriter::WritePending()
{
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t written = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure rather than being retried, so the loop cannot spin.
        if (written <= 0) {
            m_error = m_path + ": " + (written < 0 ? std::strerror(errno) : "nothing written");
            // What was pending is dropped, and m_error stops any more from gathering.
            m_pending.clear();
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    m_pending.clear();
    return true;
}

bool CaptureWriter::Close()
{
    if (m_fd < 0)
        return m_error.empty();
    Flush();
    // A close failure is kept only when no write failed first, so Error gives the first cause.
    if (::close(m_fd) != 0 && m_error.empty())
        m_error = m_path + ": " + std::strerror(errno);
    m_fd = -1;
    return m_error.empty();
}
