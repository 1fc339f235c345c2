// verbanel-log --test, run as a user runs it: over captures of streams with known faults, over
// a pseudo-terminal for a few seconds, and on bad input.
#include "port/PortLock.h"
#include "support/CheckScenarios.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Programs.h"
#include "support/Pty.h"
#include "support/SettingsFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace {

const QString LogPath = QStringLiteral(VERBANEL_LOG_PATH);

struct TestRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TestRun RunLog(const QStringList& args, const QByteArray& input = {}, const QString& config = {})
{
    QProcess process;
    if (!config.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        process.setProcessEnvironment(env);
    }
    process.start(LogPath, args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// The report's problems, by their heads, in order.
QStringList ProblemHeads(const QString& report)
{
    QStringList heads;
    static const QRegularExpression line(QStringLiteral("^  \\d+\\. ([^:.]+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(report); it.hasNext();)
        heads << it.next().captured(1);
    return heads;
}

QString WriteCapture(const QTemporaryDir& dir, const CheckScenario& scenario, int damagedLine = 0)
{
    std::string text = CaptureText(scenario);
    if (damagedLine > 0) {
        std::size_t at = 0;
        for (int line = 1; line < damagedLine; ++line)
            at = text.find('\n', at) + 1;
        text.insert(at, "12 zz\n");
    }
    const QString path =
        dir.filePath(QString::fromStdString(scenario.Name).replace(u' ', u'-') + ".txt");
    EXPECT_TRUE(WriteFileBytes(path, QByteArray::fromStdString(text)));
    return path;
}

const CheckScenario& Scenario(const std::string& name)
{
    for (const CheckScenario& scenario : CheckScenarios()) {
        if (scenario.Name == name)
            return scenario;
    }
    std::abort();
}

// Each capture's report names exactly the problems its stream was made with, the verdict first;
// exit code 0 for a healthy link, 3 for problems, 1 and no report for no frames.
TEST(VerbanelLogTest, ACapturesReportNamesTheFaultsItWasMadeWith)
{
    QTemporaryDir dir;
    for (const CheckScenario& scenario : CheckScenarios()) {
        SCOPED_TRACE(scenario.Name);
        const TestRun run = RunLog({QStringLiteral("--test"), WriteCapture(dir, scenario)});
        if (scenario.NoFrames) {
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Out, QString());
            EXPECT_TRUE(run.Err.contains(QStringLiteral(
                "no frames in the input: is the transmitter on and the trainer lead in?")))
                << run.Err.toStdString();
            continue;
        }
        QStringList expected;
        for (const std::string& head : scenario.Problems)
            expected << QString::fromStdString(head);
        EXPECT_EQ(ProblemHeads(run.Out), expected) << run.Out.toStdString();
        EXPECT_EQ(run.ExitCode, expected.isEmpty() ? 0 : 3) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.startsWith(
            expected.isEmpty()
                ? QStringLiteral("Verbanel link test: Link healthy\n")
                : QStringLiteral("Verbanel link test: %1 problem").arg(expected.size())));
        EXPECT_TRUE(run.Out.contains(QStringLiteral("\n  Port           none: a capture\n")));
        EXPECT_TRUE(run.Out.contains(
            QStringLiteral("\n  Verbanel       %1\n").arg(QStringLiteral(VERBANEL_VERSION))));
    }
}

// --html writes one page with the report and the trace's picture in it; a symbolic link, a
// folder or a FIFO at the name is refused, and whatever it leads to is left alone.
TEST(VerbanelLogTest, HtmlIsOnePageWrittenOnlyAsAFileOfItsOwn)
{
    QTemporaryDir dir;
    const QString capture = WriteCapture(dir, Scenario("everything"));
    const QString html = dir.filePath(QStringLiteral("report.html"));
    // Without a runtime folder, which the report does not use: stderr has nothing of it.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(env);
    process.start(LogPath, {QStringLiteral("--test"), QStringLiteral("--html"), html, capture});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 3);
    const QByteArray err = process.readAllStandardError();
    EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.toStdString();
    TestRun run;
    const QByteArray page = ReadFileBytes(html);
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(page.contains("<title>Verbanel link test: 6 problems found</title>"));
    // A PNG's first bytes, in base64.
    EXPECT_TRUE(page.contains("src=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_FALSE(page.contains("http"));

    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(WriteFileBytes(target, "keep"));
    const QString link = dir.filePath(QStringLiteral("link.html"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.html"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& refused : {link, fifo, dir.path()}) {
        run = RunLog({QStringLiteral("--test"), QStringLiteral("--html"), refused, capture});
        EXPECT_EQ(run.ExitCode, 1) << refused.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("the HTML report was not written")))
            << run.Err.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(target), "keep");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A capture damaged at a line is said, with the line; the report covers the lines before it,
// and the exit code says the input was bad.
TEST(VerbanelLogTest, ADamagedCaptureIsSaidWithItsLine)
{
    QTemporaryDir dir;
    const TestRun run =
        RunLog({QStringLiteral("--test"), WriteCapture(dir, Scenario("clean"), 1001)});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("the capture is damaged at line 1001")))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("\n  Note           the capture is damaged at "
                                                "line 1001")))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("  Test           22.5 s, 998 frames")))
        << run.Out.toStdString();
}

// A stream without timing is read whole, its figures of time "n/a"; SECONDS goes with a port.
TEST(VerbanelLogTest, AStreamWithoutTimingIsReadWhole)
{
    QByteArray stream;
    for (const CheckScenario::Read& read : Scenario("six channels").Reads)
        stream.append(reinterpret_cast<const char*>(read.Bytes.data()),
                      static_cast<qsizetype>(read.Bytes.size()));
    TestRun run = RunLog({QStringLiteral("--test"), QStringLiteral("-")}, stream);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(
        QStringLiteral("  frames a second  n/a: the input came all at once, with no timing\n")))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("  Device         standard input\n")));
    EXPECT_TRUE(
        run.Out.contains(QStringLiteral("  Not sent                      channels 7 and 8")));

    run = RunLog({QStringLiteral("--test"), QStringLiteral("5"), QStringLiteral("-")}, stream);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("SECONDS")));
}

// Frames at the interface's rate from another thread, channel k swinging up by 3 a frame.
class Sender
{
public:
    explicit Sender(Pty& pty)
        : m_thread([this, &pty] {
              for (int n = 0; !m_stop; ++n) {
                  std::vector<std::uint8_t> frame = {255};
                  for (int k = 0; k < 8; ++k)
                      frame.push_back(static_cast<std::uint8_t>(30 + (n * 3 + k * 20) % 190));
                  pty.Write(frame);
                  std::this_thread::sleep_for(std::chrono::microseconds(22500));
              }
          })
    {
    }
    ~Sender()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// On a port the test listens for SECONDS, says what to do, and reports the port, its device and
// the line settings.
TEST(VerbanelLogTest, APortIsTestedForItsSeconds)
{
    Pty pty;
    SettingsFolder config;
    config.Write("[Port Devices]\n3=" + pty.SlavePath().toLocal8Bit() + "\n");
    Sender sender(pty);
    const TestRun run = RunLog({QStringLiteral("--test"), QStringLiteral("1.5"),
                                QStringLiteral("--port"), QStringLiteral("3")},
                               {}, config.Dir());
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Testing the link for 1.5 s: move every stick and "
                                                "switch through its full travel")))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("  Port           3\n  Device         %1\n"
                                                "  Line settings  19200,N,8,1\n"
                                                "  Test           1.5 s, ")
                                     .arg(pty.SlavePath())))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("  glitches         0\n")));
    EXPECT_TRUE(run.Out.contains(QStringLiteral("  Never moved                   none\n")));

    // A device named by its path has no port number: its path stands for it.
    const TestRun byPath = RunLog({QStringLiteral("--test"), QStringLiteral("1"), pty.SlavePath()});
    EXPECT_TRUE(byPath.Out.contains(
        QStringLiteral("  Port           %1\n  Device         %1\n").arg(pty.SlavePath())))
        << byPath.Out.toStdString();
}

// On the port that Verbanel holds, the test says who holds it and where to run it instead.
TEST(VerbanelLogTest, OnThePortVerbanelHoldsItSaysToTestInVerbanel)
{
    Pty pty;
    SettingsFolder config;
    config.Write("[Port Devices]\n1=" + pty.SlavePath().toLocal8Bit() + "\n");
    ProgramProcess verbanel(config.Dir());
    ASSERT_TRUE(verbanel.Running());
    // Verbanel opens its port once its splash is over: its lock says so.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QString lock = SystemLockFile(pty.SlavePath());
            return !lock.isEmpty() && ReadFileBytes(lock) == PortLock::StandardLock(verbanel.Pid());
        },
        20000));
    const TestRun run =
        RunLog({QStringLiteral("--test"), QStringLiteral("--port"), QStringLiteral("1")}, {},
               config.Dir());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(run.Err.contains(QStringLiteral("in use by PID %1 (verbanel)").arg(verbanel.Pid())))
        << run.Err.toStdString();
    EXPECT_TRUE(
        run.Err.endsWith(QStringLiteral("verbanel-log: use View > Test link... in Verbanel\n")))
        << run.Err.toStdString();
}

// Bad input: a port that does not open, a port that sends nothing, a test stopped by Ctrl-C:
// each said, and no report.
TEST(VerbanelLogTest, BadInputIsSaidAndNoReportGiven)
{
    SettingsFolder config;
    config.Write("[Port Devices]\n1=/dev/verbanel-no-such-device\n");
    TestRun run = RunLog({QStringLiteral("--test"), QStringLiteral("--port"), QStringLiteral("1")},
                         {}, config.Dir());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, QString());
    EXPECT_FALSE(run.Err.isEmpty());

    Pty silent;
    run = RunLog({QStringLiteral("--test"), QStringLiteral("0.5"), silent.SlavePath()});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, QString());
    EXPECT_TRUE(run.Err.contains(
        QStringLiteral("no frames in 0.5 s: is the transmitter on and the trainer lead in?")))
        << run.Err.toStdString();

    Pty pty;
    Sender sender(pty);
    QProcess process;
    process.start(LogPath, {QStringLiteral("--test"), pty.SlavePath()});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(WaitUntil([&] {
        err += process.readAllStandardError();
        return err.contains("Testing the link");
    }));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    err += process.readAllStandardError();
    EXPECT_TRUE(err.contains("the test was stopped after")) << err.toStdString();
}

} // namespace
