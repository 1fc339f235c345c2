/*
 * Tests the built simulator by spawning it, reading the pseudo-terminal path it prints as its
 * first line of standard output, then opening that terminal and decoding what arrives into frames.
 * SimProcess owns the child and the read end of its output pipe, and kills and reaps the child on
 * destruction unless ExitCode has already reaped it. ReadPty feeds each byte through a
 * FrameDecoder and stops on its predicate, a poll timeout or a hang-up.
 */
#include "link/FrameDecoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Bounds every wait: each poll in WaitReadable, and ExitCode's whole reaping loop.
constexpr auto Patience = std::chrono::seconds(5);

// The built verbanel-sim, running with its standard output on a pipe.
class SimProcess
{
public:
    explicit SimProcess(const std::vector<std::string>& args)
    {
        int out[2];
        // On failure m_pid and m_stdout stay -1, so Started reports false.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> argv = {VERBANEL_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvPointers;
        // The pointers stay valid only while argv lives and is not resized, which holds until
        // posix_spawn returns.
        for (std::string& arg : argv)
            argvPointers.push_back(arg.data());
        argvPointers.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (::posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                          environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_stdout = out[0];
    }

    ~SimProcess()
    {
        // After ExitCode reaps the child, m_pid is -1, so no signal goes to a reused pid.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }

    bool Started() const { return m_pid > 0; }

    // Reads standard output up to the end of the first line.
    std::string FirstLine()
    {
        std::string line;
        char c = 0;
        // Reads one byte at a time so nothing past the newline is consumed; the newline is
        // dropped, and output ending without one gives what came before.
        while (WaitReadable(m_stdout) && ::read(m_stdout, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    // The exit code, or -1 when it did not exit by itself in time.
    int ExitCode()
    {
        const Clock::time_point giveUp = Clock::now() + Patience;
        int status = 0;
        while (Clock::now() < giveUp) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A child ended by a signal also gives -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(5000);
        }
        return -1;
    }

    static bool WaitReadable(int fd)
    {
        pollfd p = {fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) > 0;
    }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
};

// Reads the pseudo-terminal until `enough` says so or the simulator hangs it up.
struct Received
{
    std::vector<std::uint8_t> Bytes;
    std::vector<ChannelFrame> Frames;
    bool HungUp = false;
};

template <typename Enough> void ReadPty(int fd, Received& received, Enough enough)
{
    FrameDecoder decoder;
    std::uint8_t buffer[256];
    // Each call starts a fresh decoder, so bytes of a frame split across two calls are not joined.
    while (!enough(received) && SimProcess::WaitReadable(fd)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            // A read of 0 or EIO counts as a hang-up; any other error leaves HungUp false.
            received.HungUp = n == 0 || errno == EIO;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            received.Bytes.push_back(buffer[i]);
            for (const FrameDecoder::Decoded& decoded : decoder.PushByte(buffer[i], false))
                received.Frames.push_back(decoded.Frame);
        }
    }
}

TEST(VerbanelSim, StreamsFramesOnAPtyUntilItsFrameCount)
{
    SimProcess sim({"--format", "240", "--frames", "20", "--period", "5", "--seed", "7"});
    ASSERT_TRUE(sim.Started());
    const std::string path = sim.FirstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;

    Received received;
    ReadPty(fd, received, [](const Received&) { return false; });
    ::close(fd);

    EXPECT_TRUE(received.HungUp);
    // Twenty frames of 10 bytes each: exactly 200 bytes, with nothing between frames.
    EXPECT_EQ(received.Bytes.size(), 20u * 10);
    ASSERT_EQ(received.Frames.size(), 20u);
    for (const ChannelFrame& frame : received.Frames) {
        EXPECT_EQ(frame.Format, FrameFormat::Sync240);
        EXPECT_EQ(frame.PresentCount, 8);
    }
    EXPECT_EQ(sim.ExitCode(), 0);
}

TEST(VerbanelSim, InterruptEndsItCleanlyAndHangsUp)
{
    // With no frame count given, only the interrupt ends the stream.
    SimProcess sim({"--period", "5"});
    ASSERT_TRUE(sim.Started());
    const std::string path = sim.FirstLine();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;

    Received received;
    ReadPty(fd, received, [](const Received& r) { return r.Frames.size() >= 5; });
    EXPECT_GE(received.Frames.size(), 5u);
    sim.Signal(SIGINT);
    // Reads on until the terminal is hung up, showing the simulator closed it after SIGINT.
    ReadPty(fd, received, [](const Received&) { return false; });
    ::close(fd);

    EXPECT_TRUE(received.HungUp);
    EXPECT_EQ(sim.ExitCode(), 0);
}

TEST(VerbanelSim, BadCommandLineExitsWithTwoAndPrintsNoDevice)
{
    SimProcess sim({"--channels", "9"});
    ASSERT_TRUE(sim.Started());
    // A rejected option prints no path; FirstLine ends at end of file with an empty string.
    EXPECT_EQ(sim.FirstLine(), "");
    EXPECT_EQ(sim.ExitCode(), 2);
}

} // namespace
