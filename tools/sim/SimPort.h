#pragma once

#include <memory>
#include <string>

// Where the simulated adapter's bytes go: a new pseudo-terminal, or a serial device by path.
class SimPort
{
public:
    // Both return nullptr and set `error` (one line) when they fail.
    static std::unique_ptr<SimPort> CreatePty(int baud, std::string& error);
    // Only a terminal device (a serial port, a pseudo-terminal): anything else (a capture meant
    // for --replay, say) is refused with `notATerminal` set, and nothing is written to it.
    static std::unique_ptr<SimPort> OpenDevice(const std::string& path, int baud,
                                               std::string& error, bool& notATerminal);
    // Whether the path may be a terminal device, told without opening it: a character device.
    static bool MayBeTerminal(const std::string& path);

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

    // A pseudo-terminal: notes from now on when a reader opens it, for WaitForReader. Call it
    // before the path is made known, so that no reader comes unnoticed.
    void WatchForReader();
    bool WatchesForReader() const { return m_openWatch >= 0; }
    // Until a reader has opened the pseudo-terminal since WatchForReader, or until `wakeFd` turns
    // readable (false then). At once for a device, without WatchForReader, and where the system
    // cannot tell when a device node is opened.
    bool WaitForReader(int wakeFd);

private:
    SimPort(int fd, int slaveFd, std::string path);

    int m_fd = -1;
    // Held open so the pseudo-terminal stays up while no reader has it open; never read.
    int m_slaveFd = -1;
    std::string m_path;
    // Turns readable when the pseudo-terminal is opened; -1 when not watched.
    int m_openWatch = -1;
};
