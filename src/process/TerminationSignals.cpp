/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Received Qt signal. The handler writes one byte into a
 * non-blocking socket pair held at file scope. A QSocketNotifier on the other end wakes the event
 * loop, and OnReadable drains the pair and emits.
 */
#include "TerminationSignals.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write a byte; the event loop does the rest.
int g_pipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // When the pair cannot be made, no handler is installed and Received never comes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
}

void TerminationSignals::OnReadable()
{
    char bytes[16];
    // Drains every byte, so several signals arriving before the loop runs give one Received.
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit Received();
}
