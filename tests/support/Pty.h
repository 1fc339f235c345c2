#pragma once

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

// A pseudo-terminal pair standing in for a serial device: the program opens SlavePath() like any
// port, the test writes the interface's bytes to the master.
class Pty
{
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const QString& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // Blocking write of every byte.
    void Write(const std::vector<std::uint8_t>& bytes);
    void Write(std::string_view bytes);
    // Hangs the slave up, as an unplugged adapter does.
    void CloseMaster();

private:
    int m_master = -1;
    QString m_slavePath;
};
