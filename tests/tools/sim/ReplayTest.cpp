#include "capture/CaptureReader.h"
#include "port/PortLock.h"
#include "support/Captures.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Programs.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString SimPath = QStringLiteral(VERBANEL_SIM_PATH);
const QString LogPath = QStringLiteral(VERBANEL_LOG_PATH);
// The simulator's stream (verbanel-sim --seed 11 --garbage 0.05 --duration 4) as
// "verbanel-log --raw sim-capture.txt DEVICE" took it, and the CSV that "verbanel-log DEVICE"
// printed from its replay ("verbanel-sim --replay sim-capture.txt"): each frame at the
// millisecond of the read that completed it.
const QString FixtureCapture = QStringLiteral(VERBANEL_FIXTURES_DIR "/sim-capture.txt");
const QString FixtureCsv = QStringLiteral(VERBANEL_FIXTURES_DIR "/sim-capture.csv");

// What a reader of a pseudo-terminal got, until `enough` said so or it was hung up.
struct PtyRead
{
    QByteArray Bytes;
    bool HungUp = false;
};

// With `discardWaiting` it drops what waited before it opened, as a serial port reader does.
PtyRead ReadPty(const QString& device, const std::function<bool(const QByteArray&)>& enough,
                bool discardWaiting = false)
{
    PtyRead got;
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return got;
    if (discardWaiting)
        ::tcflush(fd, TCIFLUSH);
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    while (!enough(got.Bytes) && timer.elapsed() < 20000) {
        pollfd input{fd, POLLIN, 0};
        if (::poll(&input, 1, 100) <= 0)
            continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            got.HungUp = true;
            break;
        }
        got.Bytes.append(buffer, count);
    }
    ::close(fd);
    return got;
}

// A CSV row's time, and the rest of it.
struct CsvRow
{
    double Ms = 0;
    QString Rest;
};

std::vector<CsvRow> CsvRows(const QByteArray& csv)
{
    std::vector<CsvRow> rows;
    for (const QByteArray& line : csv.split('\n')) {
        if (line.isEmpty() || line.startsWith("t_ms"))
            continue;
        const qsizetype comma = line.indexOf(',');
        rows.push_back({line.left(comma).toDouble(), QString::fromLatin1(line.mid(comma + 1))});
    }
    return rows;
}

// At speed 1, through a pseudo-terminal: the frames exactly, their times within what a busy
// two-core machine may add.
TEST(VerbanelReplay, IntoVerbanelLogGivesTheOriginalRunsFramesOnItsClock)
{
    SimProcess sim({QStringLiteral("--replay"), FixtureCapture});
    ASSERT_FALSE(sim.Device().isEmpty());
    QProcess log;
    log.start(LogPath, {sim.Device()});
    // The replay's end hangs the logger up.
    ASSERT_TRUE(log.waitForFinished(20000));

    const std::vector<CsvRow> original = CsvRows(ReadFileBytes(FixtureCsv));
    const std::vector<CsvRow> replayed = CsvRows(log.readAllStandardOutput());
    ASSERT_EQ(replayed.size(), original.size()) << log.readAllStandardError().toStdString();
    ASSERT_GT(original.size(), 100u);
    std::vector<double> offsets;
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(replayed[i].Rest, original[i].Rest) << "row " << i;
        offsets.push_back(replayed[i].Ms - original[i].Ms);
    }
    // Each logger's clock starts with it, at its own moment, so the times differ by a constant:
    // the median offset. A busy machine may stall either process now and then, and the replay
    // then catches up, so all frames but a few keep their times.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double constant = sorted[sorted.size() / 2];
    std::vector<double> errors;
    for (const double offset : offsets)
        errors.push_back(std::abs(offset - constant));
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 5.0);
    EXPECT_LE(errors[errors.size() * 9 / 10], 30.0);
}

TEST(VerbanelReplay, SpeedAndLoopPlayTheWholeCaptureFasterAgainAndAgain)
{
    const CaptureContents capture = ReadCaptureText(ReadFileBytes(FixtureCapture));
    ASSERT_TRUE(!capture.Reads.empty() && !capture.Damage);
    const QByteArray pass = CapturedBytes(capture);
    const double passSeconds = static_cast<double>(capture.Reads.back().Micros) / 1e6;
    const double leadIn = static_cast<double>(capture.Reads.front().Micros) / 1e6;
    constexpr double Speed = 10;

    SimProcess sim({QStringLiteral("--replay"), FixtureCapture, QStringLiteral("--speed"),
                    QString::number(Speed), QStringLiteral("--loop")});
    ASSERT_FALSE(sim.Device().isEmpty());
    QElapsedTimer timer;
    timer.start();
    const PtyRead got = ReadPty(
        sim.Device(), [&](const QByteArray& bytes) { return bytes.size() > 2 * pass.size(); });
    const double seconds = static_cast<double>(timer.elapsed()) / 1000;

    ASSERT_GT(got.Bytes.size(), 2 * pass.size());
    EXPECT_EQ(got.Bytes.left(2 * pass.size()), pass + pass);
    EXPECT_TRUE(pass.startsWith(got.Bytes.mid(2 * pass.size())));
    // Never early: two passes and the lead-in of a third at a tenth of their time; and well
    // before a single pass at speed 1 would have ended.
    EXPECT_GE(seconds, (2 * passSeconds + leadIn) / Speed - 0.005);
    EXPECT_LT(seconds, passSeconds);
}

// A reader that comes late still gets the capture from its first line, though it drops whatever
// waited before it opened.
TEST(VerbanelReplay, StartsWhenAReaderOpensItsPseudoTerminal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    ASSERT_TRUE(WriteFileBytes(path, "verbanel-capture 1\n100000 ff01\n150000 02\n"));
    SimProcess sim({QStringLiteral("--replay"), path});
    ASSERT_FALSE(sim.Device().isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const PtyRead got = ReadPty(
        sim.Device(), [](const QByteArray&) { return false; }, true);
    EXPECT_EQ(got.Bytes, QByteArray::fromHex("ff0102"));
    EXPECT_TRUE(got.HungUp);
}

// A capture of three reads, whose fourth line varies.
const QByteArray GoodLines = "verbanel-capture 1\n"
                             "1000 ff0102030405060708\n"
                             "2000 ff1112131415161718\n"
                             "2000 FF2122232425262728\n";
const QByteArray GoodBytes = QByteArray::fromHex("ff0102030405060708"
                                                 "ff1112131415161718"
                                                 "ff2122232425262728");

struct DamageCase
{
    const char* Name;
    QByteArray Contents;
    int Line;         // named in the message; 0 for an intact capture
    const char* What; // in the message
    QByteArray Sent;  // what a reader gets; empty: the replay does not even start
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.Name;
}

class DamagedCapture : public testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedCapture, EndsWithTheLineNamedAndNothingSentFromItOn)
{
    const DamageCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    ASSERT_TRUE(WriteFileBytes(path, c.Contents));

    QProcess sim;
    sim.start(SimPath,
              {QStringLiteral("--replay"), path, QStringLiteral("--speed"), QStringLiteral("100")});
    ASSERT_TRUE(sim.waitForStarted());
    PtyRead got;
    if (!c.Sent.isEmpty()) {
        ASSERT_TRUE(sim.waitForReadyRead(5000));
        const QString device = QString::fromLocal8Bit(sim.readLine().trimmed());
        got = ReadPty(device, [](const QByteArray&) { return false; });
        EXPECT_TRUE(got.HungUp);
    }
    ASSERT_TRUE(sim.waitForFinished(5000));
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());

    EXPECT_EQ(got.Bytes, c.Sent);
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty() || !c.Sent.isEmpty());
    if (c.Line == 0) {
        EXPECT_EQ(sim.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("damaged"))) << err.toStdString();
        return;
    }
    EXPECT_EQ(sim.exitCode(), 1);
    const QString lastLine = err.trimmed().section(u'\n', -1);
    EXPECT_TRUE(lastLine.contains(QStringLiteral("%1, line %2: ").arg(path).arg(c.Line)))
        << lastLine.toStdString();
    EXPECT_TRUE(lastLine.contains(QLatin1String(c.What))) << lastLine.toStdString();
    EXPECT_TRUE(lastLine.contains(QStringLiteral("Nothing from line %1 on was sent").arg(c.Line)))
        << lastLine.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Replay, DamagedCapture,
    testing::Values(
        DamageCase{"Intact", GoodLines, 0, "", GoodBytes},
        DamageCase{"TruncatedLastLine", GoodLines + "3000 ff3132", 5, "truncated last line",
                   GoodBytes},
        DamageCase{"BadHex", GoodLines + "3000 ff3g\n4000 ff\n", 5, "bad hex: 'g' at column 9",
                   GoodBytes},
        DamageCase{"OddHexDigits", GoodLines + "3000 ff3\n", 5, "odd number of digits", GoodBytes},
        DamageCase{"TimeGoesBackwards", GoodLines + "1999 ff\n", 5,
                   "time goes backwards: 1999 us after 2000 us", GoodBytes},
        DamageCase{"NoBytes", GoodLines + "3000\n", 5, "wants a time in microseconds", GoodBytes},
        DamageCase{"BadTime", GoodLines + "3e3 ff\n", 5, "not 'e' in the time", GoodBytes},
        DamageCase{"EmptyLine", GoodLines + "\n4000 ff\n", 5, "wants a time in microseconds",
                   GoodBytes},
        DamageCase{"DamageAfterTheFirstRead", GoodLines.left(43) + "x\n", 3, "wants a time",
                   GoodBytes.left(9)},
        DamageCase{
            "OtherVersion", "verbanel-capture 2\n1000 ff\n", 1, "capture format version \"2\"", {}},
        DamageCase{"TimeOfThirteenDigits", GoodLines + "1000000000000 ff\n", 5,
                   "a time of over 12 digits", GoodBytes},
        DamageCase{"CrLfLineEnds", QByteArray(GoodLines).replace("\n", "\r\n"), 0, "", GoodBytes},
        DamageCase{"NotACapture", "t_ms,format\n1000 ff\n", 1, "not a capture", {}},
        DamageCase{"TruncatedVersionLine", "verbanel-capt", 1, "truncated last line", {}},
        // A read's line holds at most 65536 bytes; a longer one is damage, whatever follows.
        DamageCase{"LongestLine", GoodLines + "3000 " + QByteArray(65536, '\x5a').toHex() + "\n", 0,
                   "", GoodBytes + QByteArray(65536, '\x5a')},
        DamageCase{"LineTooLong",
                   GoodLines + "3000 " + QByteArray(65537, '\x5a').toHex() + "\n4000 ff\n", 5,
                   "a line of over 131072 hex digits", GoodBytes},
        DamageCase{"EndlessFirstLine", QByteArray(1 << 20, 'v'), 1, "not a capture", {}},
        DamageCase{"Empty", "", 1, "empty", {}}),
    [](const testing::TestParamInfo<DamageCase>& row) { return std::string(row.param.Name); });

// A finished run of the simulator: its exit code (-1 when it had to be killed), what it said, and
// the most memory it held.
struct MeasuredRun
{
    int ExitCode = -1;
    QByteArray Err;
    long PeakKiB = 0;
};

MeasuredRun RunSimMeasured(const QStringList& args, int timeoutMs = 10000)
{
    MeasuredRun run;
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<QByteArray> words{QFile::encodeName(SimPath)};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (!started) {
        ::close(err[0]);
        return run;
    }
    int status = 0;
    rusage usage{};
    QElapsedTimer timer;
    timer.start();
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (timer.elapsed() > timeoutMs) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buffer[4096];
    for (ssize_t count; (count = ::read(err[0], buffer, sizeof buffer)) > 0;)
        run.Err.append(buffer, count);
    ::close(err[0]);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakKiB = usage.ru_maxrss;
    return run;
}

// Inputs without end or without line ends: refused at once, or damaged at their first line once
// it is longer than any line can be; memory stays as small as for a short capture.
TEST(VerbanelReplay, EndlessAndHugeInputsEndWithAMessageInLittleMemory)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // 512 MiB of zeros that take no room on disk.
    const QString zeros = dir.filePath(QStringLiteral("zeros.txt"));
    {
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(512) << 20));
    }
    const QString oneLine = dir.filePath(QStringLiteral("one-line.txt"));
    ASSERT_TRUE(WriteFileBytes(oneLine, "verbanel-capture 1\n1000 " + QByteArray(16 << 20, 'f')));

    // What the program holds when it reads nothing at all: a device is refused before any read.
    const MeasuredRun device =
        RunSimMeasured({QStringLiteral("--replay"), QStringLiteral("/dev/zero")});
    EXPECT_EQ(device.ExitCode, 1);
    EXPECT_TRUE(
        device.Err.contains("cannot read the capture: /dev/zero: a device, not a regular file"))
        << device.Err.toStdString();
    ASSERT_GT(device.PeakKiB, 0);

    const struct
    {
        QString Path;
        const char* Said;
    } rows[] = {
        {fifo, "a FIFO, not a regular file"},
        {zeros, "line 1: not a capture"},
        {oneLine, "line 2: a line of over 131072 hex digits"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Path.toStdString());
        const MeasuredRun run = RunSimMeasured({QStringLiteral("--replay"), row.Path});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.contains(row.Said)) << run.Err.toStdString();
        // A line's room at most, never the input's size.
        EXPECT_LT(run.PeakKiB, device.PeakKiB + 8 * 1024);
    }
}

struct SimRunResult
{
    int ExitCode;
    QByteArray Out;
    QByteArray Err;
};

SimRunResult RunSim(const QStringList& args)
{
    QProcess sim;
    sim.start(QStringLiteral(VERBANEL_SIM_PATH), args);
    if (!sim.waitForFinished(10000))
        sim.kill();
    sim.waitForFinished();
    return {sim.exitCode(), sim.readAllStandardOutput(), sim.readAllStandardError()};
}

// A capture (or anything else that is not a terminal) given as DEVICE, --replay forgotten: refused
// with a usage error that suggests --replay, nothing written to it and no device printed.
TEST(VerbanelSimDevice, WhatIsNotATerminalIsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    const QByteArray bytes = "verbanel-capture 1\n40211 ff2cb9a7295fdb7329\n";
    ASSERT_TRUE(WriteFileBytes(capture, bytes));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& device : {capture, fifo, dir.path(), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(device.toStdString());
        const SimRunResult run = RunSim({device});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_EQ(QString::fromLocal8Bit(run.Err),
                  QStringLiteral("verbanel-sim: %1 is not a terminal device, so nothing was "
                                 "written to it; to play a capture back, use --replay %1\n")
                      .arg(device));
    }
    EXPECT_EQ(ReadFileBytes(capture), bytes);
}

// A device that another program holds by a live lock is left to it; one whose lock is stale is
// taken, and the removal said.
TEST(VerbanelSimDevice, APortAnotherProgramHoldsIsLeftToIt)
{
    const QFileInfo lockDir(PortLock::SystemDirectories().front());
    if (!lockDir.isDir() || !lockDir.isWritable())
        GTEST_SKIP() << "cannot write lock files in " << lockDir.filePath().toStdString();
    Pty pty;
    const QString lockPath =
        QDir(lockDir.filePath()).filePath(PortLock::LockNames(pty.SlavePath()).front());
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    {
        const LockHolder holder(LockHolder::Program::Other, pty.SlavePath());
        const QByteArray lock = LockFileContent(LockLayout::TenCharacters, holder.Pid(), {});
        ASSERT_TRUE(WriteFileBytes(lockPath, lock));
        const SimRunResult run =
            RunSim({QStringLiteral("--frames"), QStringLiteral("1"), pty.SlavePath()});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.contains(
            QStringLiteral("is in use by PID %1 (sleep)").arg(holder.Pid()).toLocal8Bit()))
            << run.Err.toStdString();
        EXPECT_EQ(ReadFileBytes(lockPath), lock);
    }
    const qint64 gone = LockHolder::GonePid();
    ASSERT_TRUE(WriteFileBytes(lockPath, LockFileContent(LockLayout::TenCharacters, gone, {})));
    const SimRunResult run =
        RunSim({QStringLiteral("--frames"), QStringLiteral("1"), pty.SlavePath()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, pty.SlavePath().toLocal8Bit() + "\n");
    EXPECT_TRUE(run.Err.startsWith(
        QStringLiteral("verbanel-sim: Removed the lock file %1 of PID %2, which no longer runs.\n")
            .arg(lockPath, QString::number(gone))
            .toLocal8Bit()))
        << run.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

} // namespace
