#pragma once

#include <memory>
#include <string>

// Where the simulated adapter's bytes go: a new pseudo-terminal, or a serial device by path.
class SimPort
{
public:
    // Both return nullptr and set `error` (one line) when they fail.
    static std::unique_ptr<SimPort> CreatePty(int baud, std::string& error);
    static std::unique_ptr<SimPort> OpenDevice(const std::string& path, int baud,
                                               std::string& error);

    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    // What a reader opens.
    const std::string& Path() const { return m_path; }
    // Non-blocking: a full line answers EAGAIN.
    int WriteFd() const { return m_fd; }
    // Bytes written but not yet taken by the reader (or not yet sent by the device), 0 when that
    // cannot be told.
    int Unread() const;
    // With a pseudo-terminal this hangs the reader up.
    void Close();

private:
    SimPort(int fd, int slaveFd, std::string path);

    int m_fd = -1;
    // Held open so the pseudo-terminal stays up while no reader has it open; never read.
    int m_slaveFd = -1;
    std::string m_path;
};
