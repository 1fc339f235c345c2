#include "Pty.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

Pty::Pty()
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // A child process must not keep the master open, or closing it would hang nobody up.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Raw from the start, so that no byte is taken for a line-discipline character.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);
    m_slavePath = QString::fromLocal8Bit(name);
}

Pty::~Pty()
{
    CloseMaster();
}

void Pty::Write(const std::vector<std::uint8_t>& bytes)
{
    Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Pty::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_master, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("write to pty master failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Pty::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
