#pragma once

#include <chrono>

// Catches SIGINT, SIGTERM and SIGHUP (Ctrl-C, a kill, a closed terminal, a desktop session
// ending) while it lives, so that they end the program its own way: the port closed and its lock
// file gone, the settings or the capture written. What came is kept as a flag and a descriptor
// that turns readable, which serve a poll loop, a blocking read (WaitFor) and, through
// TerminationSignals, Qt's event loop. No Qt here: the simulator uses it too. One at a time.
class StopSignals
{
public:
    StopSignals();
    // Gives the signals back to what handled them before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the signals could not be caught (no pipe, or another one catches them already),
    // errno saying why; nothing was changed then.
    bool Catching() const { return m_wakeFd >= 0; }
    // The first signal that came; 0 while none has.
    int Received() const;
    // Turns readable when a signal comes, and stays so until Rearm: for poll() beside a loop's own
    // descriptors.
    int WakeFd() const { return m_wakeFd; }
    // Empties WakeFd, so that it turns readable again only on the next signal. Received() stays.
    void Rearm() const;

    enum class Wait
    {
        Ready,
        TimedOut,
        Stopped,
    };
    // Until `fd` is ready for `events` (POLLIN, POLLOUT), `timeout` passes (a negative one never
    // does) or a signal comes, which wins over readiness. A negative `fd` waits for time or a
    // signal alone. A poll that fails for another reason than a signal reads as Ready, so that
    // the caller's own call on `fd` then says what is wrong.
    Wait WaitFor(int fd, short events,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const;

private:
    int m_wakeFd = -1;
};
