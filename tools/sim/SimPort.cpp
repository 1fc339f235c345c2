/*
 * Wraps the line the simulator writes to: either a new pseudo-terminal, whose master it writes and
 * whose reader side it keeps open, or an opened serial device. CreatePty and OpenDevice build a
 * SimPort, set the line raw, and return null with an error text on failure. Close releases every
 * descriptor, and the destructor calls it. For a pseudo-terminal, WatchForReader and then
 * WaitForReader let the caller hold off until some program opens the device node.
 */
#include "SimPort.h"

#include "port/TerminalLine.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

std::string SystemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// 8N1, no flow control, nothing translated. Without a standard constant for `baud` the speed stays
// as it was, which is only acceptable where nothing is clocked (a pseudo-terminal).
bool SetRaw(int fd, int baud, bool speedRequired, std::string& error)
{
    // cfmakeraw turns off the line discipline's processing. CLOCAL ignores modem control lines,
    // CREAD enables receiving, and clearing CSTOPB and CRTSCTS gives one stop bit and no hardware
    // flow control.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error = SystemError("cannot read the line settings");
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    if (const std::optional<speed_t> speed = TerminalLine::SpeedConstant(baud)) {
        ::cfsetispeed(&tio, *speed);
        ::cfsetospeed(&tio, *speed);
    } else if (speedRequired) {
        error = std::to_string(baud) + " baud is not a rate a serial device can be set to";
        return false;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = SystemError("cannot set the line to raw mode");
        return false;
    }
    return true;
}

} // namespace

SimPort::SimPort(int fd, int slaveFd, std::string path)
    : m_fd(fd), m_slaveFd(slaveFd), m_path(std::move(path))
{
}

SimPort::~SimPort()
{
    Close();
}

std::unique_ptr<SimPort> SimPort::CreatePty(int baud, std::string& error)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = SystemError("cannot create a pseudo-terminal");
        return nullptr;
    }
    // The port owns both descriptors from here on, so each early return below closes them through
    // the destructor.
    std::unique_ptr<SimPort> port(new SimPort(master, slave, {}));
    std::array<char, 256> name{};
    if (::ttyname_r(slave, name.data(), name.size()) != 0) {
        error = SystemError("cannot name the pseudo-terminal");
        return nullptr;
    }
    port->m_path = name.data();
    // Children must not inherit the master: the reader's hang-up relies on our close being the
    // last.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // A non-blocking master makes writes fail, not wait, once the reader side's buffer is full.
    if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        error = SystemError("cannot make the pseudo-terminal non-blocking");
        return nullptr;
    }
    if (!SetRaw(slave, baud, false, error))
        return nullptr;
    return port;
}

bool SimPort::MayBeTerminal(const std::string& path)
{
    struct stat info
    {
    };
    // True when stat fails too, so that the open itself reports why the path is unusable.
    return ::stat(path.c_str(), &info) != 0 || S_ISCHR(info.st_mode);
}

std::unique_ptr<SimPort> SimPort::OpenDevice(const std::string& path, int baud, std::string& error,
                                             bool& notATerminal)
{
    notATerminal = false;
    // O_NONBLOCK keeps the open from waiting on modem lines; O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open " + path);
        return nullptr;
    }
    std::unique_ptr<SimPort> port(new SimPort(fd, -1, path));
    if (::isatty(fd) == 0) {
        // No error text is set here; the caller tells this case apart by the flag, and the port's
        // destructor closes fd.
        notATerminal = true;
        return nullptr;
    }
    if (!SetRaw(fd, baud, true, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return port;
}

int SimPort::Unread() const
{
    int count = 0;
    // On a pseudo-terminal, FIONREAD on the reader side counts bytes not yet read. On a device,
    // TIOCOUTQ counts bytes still queued for output. A failed ioctl reports 0.
    const bool known = m_slaveFd >= 0 ? ::ioctl(m_slaveFd, FIONREAD, &count) == 0
                                      : ::ioctl(m_fd, TIOCOUTQ, &count) == 0;
    return known ? count : 0;
}

void SimPort::Close()
{
    for (int* fd : {&m_fd, &m_slaveFd, &m_openWatch}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// The pseudo-terminal's own hold on the reader's side stays: a reader's open is told apart from
// it by the device node's open events, which come only from later opens.
void SimPort::WatchForReader()
{
    if (m_slaveFd < 0 || m_openWatch >= 0)
        return;
    m_openWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If the watch cannot be set up, m_openWatch ends at -1 and WaitForReader returns at once.
    if (m_openWatch >= 0 && ::inotify_add_watch(m_openWatch, m_path.c_str(), IN_OPEN) < 0) {
        ::close(m_openWatch);
        m_openWatch = -1;
    }
}

bool SimPort::WaitForReader(int wakeFd)
{
    if (m_openWatch < 0)
        return true;
    pollfd fds[2] = {{m_openWatch, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            return true;
    }
    // Readiness on wakeFd means the caller is being told to stop, so that wins over an open seen
    // in the same poll.
    if (fds[1].revents != 0)
        return false;
    ::close(m_openWatch);
    m_openWatch = -1;
    return true;
}
