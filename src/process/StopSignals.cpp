#include "process/StopSignals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> Caught = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_received = 0;
// The pipe's write end, for the handler; -1 while no StopSignals lives.
int g_wakeWrite = -1;
std::array<struct sigaction, Caught.size()> g_previous{};

// The handler may only note the signal and write a byte; the loops do the rest.
void OnSignal(int signal)
{
    const int savedErrno = errno;
    if (g_received == 0)
        g_received = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeWrite, &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals()
{
    if (g_wakeWrite >= 0) {
        errno = EBUSY;
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_wakeFd = fds[0];
    g_wakeWrite = fds[1];
    g_received = 0;
    // Restarted calls: the loops learn of a signal from the descriptor, never from an interrupted
    // call.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < Caught.size(); ++i)
        ::sigaction(Caught[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals()
{
    if (m_wakeFd < 0)
        return;
    for (std::size_t i = 0; i < Caught.size(); ++i)
        ::sigaction(Caught[i], &g_previous[i], nullptr);
    ::close(g_wakeWrite);
    ::close(m_wakeFd);
    g_wakeWrite = -1;
}

int StopSignals::Received() const
{
    return g_received;
}

void StopSignals::Rearm() const
{
    char bytes[16];
    while (::read(m_wakeFd, bytes, sizeof bytes) > 0) {
    }
}

StopSignals::Wait StopSignals::WaitFor(int fd, short events,
                                       std::chrono::milliseconds timeout) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
    for (;;) {
        if (Received() != 0)
            return Wait::Stopped;
        int wait = -1;
        if (timeout.count() >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, events, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (Received() != 0)
            return Wait::Stopped;
        // Another signal's interruption: wait on for what is left.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fd >= 0 && fds[1].revents != 0))
            return Wait::Ready;
        if (ready == 0)
            return Wait::TimedOut;
    }
}
