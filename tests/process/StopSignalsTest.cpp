#include "process/StopSignals.h"
#include "lifecycle/TerminationSignals.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Wait = StopSignals::Wait;

// A pipe whose read end a test waits on.
struct Pipe
{
    Pipe() { EXPECT_EQ(::pipe2(Fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(Fds[0]);
        ::close(Fds[1]);
    }
    int Fds[2] = {-1, -1};
};

bool Readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Each of the three signals ends a wait that has no end of its own, sent from elsewhere in the
// process as a kill or a terminal's Ctrl-C would be, and a stop wins over a ready descriptor.
TEST(StopSignals, EndAWaitOnAnyOfTheThree)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const Pipe input;
        const StopSignals stop;
        ASSERT_TRUE(stop.Catching());
        EXPECT_EQ(stop.Received(), 0);
        EXPECT_FALSE(Readable(stop.WakeFd()));
        std::thread sender([signal] {
            std::this_thread::sleep_for(50ms);
            ::kill(::getpid(), signal);
        });
        EXPECT_EQ(stop.WaitFor(input.Fds[0], POLLIN), Wait::Stopped);
        sender.join();
        EXPECT_EQ(stop.Received(), signal);
        EXPECT_TRUE(Readable(stop.WakeFd()));

        ASSERT_EQ(::write(input.Fds[1], "x", 1), 1);
        EXPECT_EQ(stop.WaitFor(input.Fds[0], POLLIN), Wait::Stopped);
        // Emptied, the descriptor waits for the next signal; the flag stays.
        stop.Rearm();
        EXPECT_FALSE(Readable(stop.WakeFd()));
        EXPECT_EQ(stop.Received(), signal);
    }
}

TEST(StopSignals, WaitsForTheDescriptorOrTheTime)
{
    const Pipe input;
    const StopSignals stop;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stop.WaitFor(input.Fds[0], POLLIN, 30ms), Wait::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(stop.WaitFor(-1, 0, 1ms), Wait::TimedOut);
    EXPECT_EQ(stop.WaitFor(input.Fds[1], POLLOUT), Wait::Ready);
    ASSERT_EQ(::write(input.Fds[1], "x", 1), 1);
    EXPECT_EQ(stop.WaitFor(input.Fds[0], POLLIN, 0ms), Wait::Ready);
}

void Noted(int) {}

// While one catches the signals a second cannot, and the first gives them back as it found them.
TEST(StopSignals, GiveTheSignalsBackAsTheyWere)
{
    struct sigaction own = {};
    own.sa_handler = Noted;
    sigemptyset(&own.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGHUP, &own, &before), 0);
    {
        const StopSignals stop;
        ASSERT_TRUE(stop.Catching());
        const StopSignals second;
        EXPECT_FALSE(second.Catching());
        struct sigaction during = {};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, &Noted);
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, &Noted);
    ::sigaction(SIGHUP, &before, nullptr);

    const StopSignals again;
    EXPECT_TRUE(again.Catching());
}

// On Qt's event loop: once for every signal that comes.
TEST(TerminationSignals, SayEachSignalOnTheEventLoop)
{
    TerminationSignals termination;
    int received = 0;
    QObject::connect(&termination, &TerminationSignals::Received, [&received] { ++received; });
    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return received == 1; }));
    RunEventsFor(50);
    EXPECT_EQ(received, 1);
    ::kill(::getpid(), SIGINT);
    EXPECT_TRUE(WaitUntil([&] { return received == 2; }));
}

} // namespace
