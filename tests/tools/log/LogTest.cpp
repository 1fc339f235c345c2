#include "capture/CaptureReader.h"
#include "link/FrameDecoder.h"
#include "port/PortLock.h"
#include "support/Captures.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Programs.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "support/SentStream.h"
#include "support/SettingsFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString LogPath = QStringLiteral(VERBANEL_LOG_PATH);

// The CSV lines without their time column, which depends on the run.
QStringList Rows(const QByteArray& output)
{
    QStringList rows;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty() || line.startsWith("t_ms"))
            continue;
        rows << QString::fromLatin1(line.mid(line.indexOf(',') + 1));
    }
    return rows;
}

struct LogRun
{
    int ExitCode;
    QByteArray Out;
    QByteArray Err;
};

LogRun RunLog(const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(LogPath, args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Three Sync255 frames and the next one's sync byte.
const QByteArray Stream = Bytes({255, 100, 150, 200, 50, 60, 70, 80, 90, //
                                 255, 120, 160, 200, 60, 60, 70, 80, 90, //
                                 255, 110, 130, 250, 1,  2,  3,  4,  5,  255});

TEST(VerbanelLog, PrintsEveryDecodedFrameFromStandardInput)
{
    const LogRun run = RunLog({QStringLiteral("-")}, Stream);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.startsWith("t_ms,format,present,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,min1,"));
    EXPECT_TRUE(run.Out.contains(",pct7,pct8\n"));
    EXPECT_EQ(Rows(run.Out), (QStringList{
                                 "Sync255,8,100,150,200,50,60,70,80,90,100,150,200,50,60,70,80,90,"
                                 "100,150,200,50,60,70,80,90,0,0,0,0,0,0,0,0",
                                 "Sync255,8,120,160,200,60,60,70,80,90,100,150,200,50,60,70,80,90,"
                                 "120,160,200,60,60,70,80,90,100,100,0,100,0,0,0,0",
                                 "Sync255,8,110,130,250,1,2,3,4,5,100,130,200,1,2,3,4,5,"
                                 "120,160,250,60,60,70,80,90,50,0,100,0,0,0,0,0",
                             }));
}

// Absent channels show "-", and their markers leave the extremes as they were. A Sync240 frame
// with absent channels has none before it to confirm it: the first is read with the second.
TEST(VerbanelLog, AbsentChannelsShowADashAndKeepTheirExtremes)
{
    const LogRun run =
        RunLog({QStringLiteral("-")}, Bytes({241, 9, 110, 130, 250, 241, 255, 255, 255, 255, //
                                             241, 9, 100, 140, 250, 241, 255, 255, 255, 255, //
                                             241, 9, 120, 130, 245, 244, 255, 255, 255, 255}));
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Rows(run.Out),
              (QStringList{
                  "Sync240,2,110,130,250,241,255,255,255,255,110,130,1000,1000,1000,1000,1000,"
                  "1000,110,130,0,0,0,0,0,0,0,0,-,-,-,-,-,-",
                  "Sync240,2,100,140,250,241,255,255,255,255,100,130,1000,1000,1000,1000,1000,"
                  "1000,110,140,0,0,0,0,0,0,0,100,-,-,-,-,-,-",
                  "Sync240,2,120,130,245,244,255,255,255,255,100,130,1000,1000,1000,1000,1000,"
                  "1000,120,140,0,0,0,0,0,0,100,0,-,-,-,-,-,-",
              }));
}

TEST(VerbanelLog, ReadsAFileInMode2)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stream.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Stream.left(10));
    file.close();

    const LogRun run = RunLog({QStringLiteral("--mode2"), path});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Rows(run.Out),
              (QStringList{"Sync255,8,200,150,100,50,60,70,80,90,200,150,100,50,60,70,"
                           "80,90,200,150,100,50,60,70,80,90,0,0,0,0,0,0,0,0"}));
}

// Feeds two frames at a time to a running verbanel-log until it has printed the rows wanted; bytes
// sent before its port is open are dropped, so one sending is not enough.
bool FeedUntilLogged(Pty& pty, QProcess& process, QByteArray& out, qsizetype rows)
{
    return WaitUntil(
        [&] {
            pty.Write(std::string_view(Stream.constData(), 18));
            out += process.readAllStandardOutput();
            return Rows(out).size() >= rows;
        },
        10000);
}

TEST(VerbanelLog, ReadsATerminalDeviceThroughTheSerialPort)
{
    Pty pty;
    QProcess process;
    process.start(LogPath, {pty.SlavePath()});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    const bool logged = FeedUntilLogged(pty, process, out, 2);
    pty.CloseMaster();
    process.waitForFinished(5000);
    ASSERT_TRUE(logged) << process.readAllStandardError().toStdString();
    for (const QString& row : Rows(out))
        EXPECT_TRUE(row.startsWith(QLatin1String("Sync255,8,1"))) << row.toStdString();
    // The hang-up ends it with a message.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("went away"));
}

// While it reads a port, the port's lock file names verbanel-log; an interrupt, a SIGTERM or a
// hang-up ends it as cleanly, the lock gone with it.
TEST(VerbanelLog, HoldsThePortsLockUntilInterruptedOrTerminated)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Pty pty;
        QProcess process;
        process.start(LogPath, {pty.SlavePath()});
        ASSERT_TRUE(process.waitForStarted());
        const QByteArray ours = PortLock::StandardLock(process.processId());
        QString lock;
        ASSERT_TRUE(WaitUntil([&] {
            lock = SystemLockFile(pty.SlavePath());
            return !lock.isEmpty() && ReadFileBytes(lock) == ours;
        }));
        QByteArray out;
        EXPECT_TRUE(FeedUntilLogged(pty, process, out, 1));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(lock));
    }
}

// Into a pipe the CSV goes a buffer at a time, yet a frame's line comes out as soon as its input
// has nothing more waiting: from a pipe that stays open, and from a port.
TEST(VerbanelLog, LinesComeOutOnceNothingMoreWaits)
{
    QProcess process;
    process.start(LogPath, {QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(Stream.left(10)); // one frame, and the sync byte that ends it
    QByteArray out;
    EXPECT_TRUE(WaitUntil([&] {
        out += process.readAllStandardOutput();
        return Rows(out).size() == 1;
    })) << out.toStdString();
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));

    Pty pty;
    QProcess port;
    port.start(LogPath, {pty.SlavePath()});
    ASSERT_TRUE(port.waitForStarted());
    out.clear();
    EXPECT_TRUE(FeedUntilLogged(pty, port, out, 1)) << out.toStdString();
    ::kill(static_cast<pid_t>(port.processId()), SIGTERM);
    ASSERT_TRUE(port.waitForFinished(5000));
}

// A reader of the output that goes away (head, say) ends a port's run as an interrupt does: exit
// code 0, the port closed and its lock gone.
TEST(VerbanelLog, AReaderThatGoesAwayEndsAPortsRunCleanly)
{
    Pty pty;
    QProcess pipeline;
    pipeline.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("{ \"$0\" \"$1\"; echo $? >&2; } | head -n 3"), LogPath,
                    pty.SlavePath()});
    ASSERT_TRUE(pipeline.waitForStarted());
    QString lock;
    ASSERT_TRUE(WaitUntil([&] {
        lock = SystemLockFile(pty.SlavePath());
        return !lock.isEmpty();
    }));
    EXPECT_TRUE(WaitUntil(
        [&] {
            pty.Write(std::string_view(Stream.constData(), 18));
            return pipeline.state() == QProcess::NotRunning;
        },
        10000));
    EXPECT_EQ(pipeline.readAllStandardOutput().count('\n'), 3);
    EXPECT_FALSE(QFileInfo::exists(lock));
    // What it listened to, its exit code, and nothing else said.
    EXPECT_EQ(pipeline.readAllStandardError(),
              QStringLiteral("Listening to %1 at 19200,N,8,1; Ctrl-C to stop\n0\n")
                  .arg(pty.SlavePath())
                  .toLocal8Bit());
}

TEST(VerbanelLog, OpensAPortNumberWhereTheSettingsFileSendsIt)
{
    Pty pty;
    SettingsFolder config;
    config.Write("[Port Devices]\n7=" + pty.SlavePath().toLocal8Bit() + "\n");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    process.setProcessEnvironment(env);
    process.start(LogPath, {QStringLiteral("--port"), QStringLiteral("7"),
                            QStringLiteral("--settings"), QStringLiteral("9600,n,8,1")});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    const bool logged = FeedUntilLogged(pty, process, out, 1);
    // An interrupt ends it cleanly: the port closes and its lock goes.
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(3000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(logged) << err.toStdString();
    // Said on stderr, the CSV on stdout alone.
    EXPECT_EQ(err, QStringLiteral("Listening to %1 (port 7) at 9600,N,8,1; Ctrl-C to stop\n")
                       .arg(pty.SlavePath()));
    out += process.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_TRUE(lines.front().startsWith("t_ms,format,present,"));
    for (const QByteArray& line : lines.mid(1))
        EXPECT_TRUE(line.contains(",Sync255,8,")) << line.toStdString();
}

// --offsets: each row says where its frame's sync byte was in the input, counting every byte
// read, so that it can be found in what was sent: here a six-channel transmitter's frames read
// from mid-frame, with garbage after one frame and a byte lost in another.
TEST(VerbanelLog, OffsetsSayWhereEachFrameWasSent)
{
    SentStream sent(false);
    for (int f = 0; f < 30; ++f) {
        std::array<std::uint8_t, 8> channels{};
        for (int k = 0; k < 8; ++k)
            channels[k] = k < 6 ? static_cast<std::uint8_t>(20 * k + f) : 255;
        sent.AddFrame(FrameFormat::Sync255, 255, 0, channels);
        const std::size_t frame = sent.Frames().back().Offset;
        if (f == 9)
            sent.InsertGarbage(frame + 9, {7, 250, 255, 3, 255});
        if (f == 19)
            sent.LoseByte(frame + 4);
    }
    constexpr std::size_t Start = 5;
    const QByteArray input(reinterpret_cast<const char*>(sent.Bytes().data()) + Start,
                           static_cast<qsizetype>(sent.Bytes().size() - Start));

    const LogRun run = RunLog({QStringLiteral("--offsets"), QStringLiteral("-")}, input);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.startsWith("t_ms,offset,format,present,ch1,"));
    const QStringList rows = Rows(run.Out); // without t_ms: offset first
    // Every frame but the one cut by the start, the ones the faults touched (the frame before the
    // garbage has no sync byte after it) and the last, which no sync byte follows.
    EXPECT_EQ(rows.size(), 30 - 1 - 2 - 1);
    for (const QString& row : rows) {
        const QStringList columns = row.split(u',');
        ASSERT_GE(columns.size(), 11);
        const std::size_t offset = columns[0].toULongLong() + Start;
        const auto frame =
            std::find_if(sent.Frames().begin(), sent.Frames().end(),
                         [&](const SentStream::Frame& f) { return f.Offset == offset; });
        ASSERT_NE(frame, sent.Frames().end()) << row.toStdString();
        EXPECT_TRUE(frame->Whole) << row.toStdString();
        QStringList values;
        for (const std::uint8_t value : frame->Decoded.Values)
            values << QString::number(value);
        EXPECT_EQ(columns.mid(3, 8), values) << row.toStdString();
        EXPECT_EQ(columns[2], QString::number(frame->Decoded.PresentCount));
    }
}

// The summary's lines as key and value.
QMap<QString, QString> Summary(const QByteArray& output)
{
    QMap<QString, QString> keys;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            keys.insert(QString::fromLatin1(line.left(colon)),
                        QString::fromLatin1(line.mid(colon + 2)));
    }
    return keys;
}

TEST(VerbanelLog, SummaryOfAFileCountsFramesAndStrayBytesAndSaysItHasNoTiming)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stream.bin"));
    // Three bytes of noise, then a six-channel transmitter's frames: only the noise is stray.
    QByteArray stream = Bytes({7, 8, 9});
    for (int i = 0; i < 5; ++i)
        stream += Bytes({255, 100, 110, 120, 130, 140, 150, 255, 255});
    stream += Bytes({255});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();

    const LogRun run = RunLog({QStringLiteral("--summary"), path});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QMap<QString, QString> keys = Summary(run.Out);
    EXPECT_EQ(keys.keys(),
              (QStringList{"absent_frames", "damaged_frames", "dropouts", "first_frame_after_ms",
                           "frames", "frames_per_s", "glitches", "interval_median_ms",
                           "interval_p99_ms", "longest_gap_ms", "note", "seconds", "stray_bytes"}));
    EXPECT_EQ(keys["frames"], QStringLiteral("5"));
    EXPECT_EQ(keys["stray_bytes"], QStringLiteral("3"));
    EXPECT_EQ(keys["seconds"], QStringLiteral("n/a"));
    EXPECT_EQ(keys["frames_per_s"], QStringLiteral("n/a"));
    EXPECT_FALSE(run.Out.contains("t_ms")); // no CSV
}

// A pipe that brings a minute of frames in a moment, faster than any serial line: its arrivals
// are no line's timing, so no rate or gap is made up from them.
TEST(VerbanelLog, SummaryOfAPipeFasterThanALineHasNoTiming)
{
    QByteArray stream;
    for (int i = 0; i < 2700; ++i)
        stream += Bytes({255, 100, 110, 120, 130, 140, 150, 160, 170});
    stream += Bytes({255});
    const LogRun run = RunLog({QStringLiteral("--summary"), QStringLiteral("-")}, stream);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QMap<QString, QString> keys = Summary(run.Out);
    EXPECT_EQ(keys["frames"], QStringLiteral("2700"));
    for (const char* key : {"seconds", "frames_per_s", "interval_median_ms", "dropouts",
                            "longest_gap_ms", "first_frame_after_ms"})
        EXPECT_EQ(keys[key], QStringLiteral("n/a")) << key;
    EXPECT_TRUE(keys["note"].contains(QStringLiteral("no timing")));
}

// Glitches and absent frames come after the other keys, each a total with its channels.
TEST(VerbanelLog, SummaryNamesGlitchesAndAbsentFramesByChannel)
{
    // Six channels at rest; channel 2 jumps away in frame 10, channel 6 is missing from frame 20.
    QByteArray stream;
    for (int i = 0; i < 40; ++i)
        stream +=
            Bytes({255, 100, i == 10 ? 200 : 101, 120, 130, 140, i == 20 ? 255 : 150, 255, 255});
    stream += Bytes({255});
    const LogRun run = RunLog({QStringLiteral("--summary"), QStringLiteral("-")}, stream);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QList<QByteArray> lines = run.Out.split('\n');
    ASSERT_GE(lines.size(), 12);
    EXPECT_TRUE(lines[8].startsWith("first_frame_after_ms: "));
    EXPECT_EQ(lines[9], "glitches: 1 (channel 2: 1)");
    EXPECT_EQ(lines[10], "absent_frames: 1 (channel 6: 1)");
    EXPECT_EQ(lines[11], "damaged_frames: 0");
}

// A pipe that stays open ends on any of the three stop signals as at its end: the summary of
// what came, exit code 0.
TEST(VerbanelLog, APipesRunEndsOnAStopSignalAsAtItsEnd)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QProcess process;
        process.start(LogPath, {QStringLiteral("--summary"), QStringLiteral("-")});
        ASSERT_TRUE(process.waitForStarted());
        process.write(Stream);
        ASSERT_TRUE(process.waitForBytesWritten(5000));
        ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(process.processId(), signal); }));
        // The stream read from the pipe: none of it waits there.
        ASSERT_TRUE(WaitUntil([&] {
            return UnreadBytes(QStringLiteral("/proc/%1/fd/0").arg(process.processId())) == 0;
        }));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(Summary(process.readAllStandardOutput())["frames"], QStringLiteral("3"));
    }
}

// A port that sends nothing, interrupted after a moment: the figures span the time it listened,
// and stderr says plainly that nothing came and where to look, with exit code 1.
TEST(VerbanelLog, SummaryOfASilentPortSaysNothingCameInTheTimeItListened)
{
    Pty pty;
    QProcess log;
    // It listens for no longer than it ran, which this counts from before its start.
    QElapsedTimer ran;
    ran.start();
    log.start(LogPath, {QStringLiteral("--summary"), pty.SlavePath()});
    ASSERT_TRUE(log.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(WaitUntil([&] {
        err += log.readAllStandardError();
        return err.contains("Ctrl-C to stop\n") && CatchesSignal(log.processId(), SIGINT);
    })) << err.toStdString();
    RunEventsFor(1500); // listening
    ::kill(static_cast<pid_t>(log.processId()), SIGINT);
    ASSERT_TRUE(log.waitForFinished(5000));
    // Seconds are printed to a tenth.
    const double mostSeconds = static_cast<double>(ran.elapsed()) / 1000 + 0.05;

    EXPECT_EQ(log.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(log.exitCode(), 1);
    const QMap<QString, QString> keys = Summary(log.readAllStandardOutput());
    EXPECT_EQ(keys["frames"], QStringLiteral("0"));
    EXPECT_EQ(keys["stray_bytes"], QStringLiteral("0"));
    const double seconds = keys["seconds"].toDouble();
    EXPECT_GE(seconds, 1.4);
    EXPECT_LE(seconds, mostSeconds);
    // No frame came at all: a wait, not a dropout.
    EXPECT_EQ(keys["dropouts"], QStringLiteral("0"));
    EXPECT_EQ(keys["longest_gap_ms"], QStringLiteral("n/a"));
    EXPECT_EQ(keys["first_frame_after_ms"], QStringLiteral("n/a"));
    EXPECT_FALSE(keys.contains(QStringLiteral("note")));

    err += log.readAllStandardError();
    // A lock that a killed run left on the pty's number is removed and said first: not this
    // test's business.
    QStringList said = QString::fromLocal8Bit(err).split(u'\n', Qt::SkipEmptyParts);
    said.removeIf([](const QString& line) {
        return line.startsWith(QStringLiteral("verbanel-log: Removed the lock file "));
    });
    ASSERT_EQ(said.size(), 2) << err.toStdString();
    const QRegularExpressionMatch nothing =
        QRegularExpression(QStringLiteral("^verbanel-log: nothing received in ([0-9]+\\.[0-9]) s: "
                                          "check the transmitter, the trainer lead and the port$"))
            .match(said[1]);
    ASSERT_TRUE(nothing.hasMatch()) << said[1].toStdString();
    EXPECT_NEAR(nothing.captured(1).toDouble(), seconds, 0.051);
}

// An empty file or pipe: nothing came, said the same way; its figures are all zero and carry no
// note about timing, since no byte came to have any.
TEST(VerbanelLog, AnEmptyInputSaysNothingCame)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    ASSERT_TRUE(WriteFileBytes(empty, {}));
    for (const QStringList& args : {QStringList{QStringLiteral("--summary"), empty},
                                    QStringList{QStringLiteral("--summary"), QStringLiteral("-")},
                                    QStringList{QStringLiteral("-")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const LogRun run = RunLog(args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, "verbanel-log: nothing received: the input was empty\n");
        if (args.contains(QStringLiteral("--summary"))) {
            const QMap<QString, QString> keys = Summary(run.Out);
            EXPECT_EQ(keys["frames"], QStringLiteral("0"));
            EXPECT_EQ(keys["seconds"], QStringLiteral("0"));
            EXPECT_FALSE(keys.contains(QStringLiteral("note")));
        } else {
            EXPECT_TRUE(run.Out.startsWith("t_ms,format,present,"));
            EXPECT_EQ(run.Out.count('\n'), 1);
        }
    }
}

// The simulator at a real interface's pace with a dropout each second, until interrupted.
TEST(VerbanelLog, SummaryOfAPortUntilInterruptedGivesTheLinksFigures)
{
    SimProcess sim({QStringLiteral("--dropout"), QStringLiteral("1:0.4")});
    const QString device = sim.Device();
    ASSERT_FALSE(device.isEmpty());
    QProcess log;
    log.start(LogPath, {QStringLiteral("--summary"), device});
    ASSERT_TRUE(log.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(log.processId(), SIGINT); }));
    RunEventsFor(2600); // two of the sim's dropouts on the wire
    ::kill(static_cast<pid_t>(log.processId()), SIGINT);
    ASSERT_TRUE(log.waitForFinished(5000));
    sim.Stop();

    EXPECT_EQ(log.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(log.exitCode(), 0) << log.readAllStandardError().toStdString();
    const QMap<QString, QString> keys = Summary(log.readAllStandardOutput());
    const double frames = keys["frames"].toDouble();
    const double seconds = keys["seconds"].toDouble();
    EXPECT_GT(frames, 10);
    EXPECT_GT(seconds, 1);
    // Seconds are printed to a tenth.
    EXPECT_NEAR(keys["frames_per_s"].toDouble(), frames / seconds, 0.03 * frames / seconds);
    // The sim's frames come 22.5 ms apart; a busy machine only makes gaps longer.
    EXPECT_GE(keys["interval_median_ms"].toDouble(), 15);
    EXPECT_GE(keys["interval_p99_ms"].toDouble(), keys["interval_median_ms"].toDouble());
    EXPECT_GE(keys["dropouts"].toInt(), 1);
    EXPECT_GE(keys["longest_gap_ms"].toDouble(), 390);
    EXPECT_EQ(keys["stray_bytes"], QStringLiteral("0"));
}

// A link with bursts of noise between frames and two silences, replayed on a pseudo-terminal a
// while after the logger opened it: only the frames the noise touched are lost (in Sync255 the
// one before each burst, whose channel 8 the noise follows), the silences are the dropouts, and
// the wait for the first frame is said apart, not counted as one.
TEST(VerbanelLog, SummaryCountsOnlyWhatBurstsCostAndTheWaitApart)
{
    constexpr int Frames = 120;
    const std::set<int> burstBefore = {20, 50, 80};
    const std::set<int> silenceBefore = {35, 95};
    QByteArray capture = "verbanel-capture 1\n";
    std::int64_t micros = 600'000;
    std::mt19937 random(7);
    for (int f = 0; f < Frames; ++f) {
        if (silenceBefore.count(f))
            micros += 400'000 - 22'500;
        QByteArray bytes;
        if (burstBefore.count(f)) {
            for (int k = 0; k < 6; ++k)
                bytes.append(static_cast<char>(random() % 240));
        }
        bytes.append(static_cast<char>(255));
        // Sticks that move, so that no frame reads as a damaged one.
        for (int k = 0; k < 8; ++k)
            bytes.append(static_cast<char>((f + 29 * k) % 240));
        capture += QByteArray::number(static_cast<qlonglong>(micros)) + ' ' + bytes.toHex() + '\n';
        micros += 22'500;
    }
    capture += QByteArray::number(static_cast<qlonglong>(micros)) + " ff\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(WriteFileBytes(path, capture));

    SimProcess sim({QStringLiteral("--replay"), path});
    ASSERT_FALSE(sim.Device().isEmpty());
    QProcess log;
    log.start(LogPath, {QStringLiteral("--summary"), sim.Device()});
    // The replay's end hangs the logger up.
    ASSERT_TRUE(log.waitForFinished(20000));
    const QMap<QString, QString> keys = Summary(log.readAllStandardOutput());
    EXPECT_EQ(keys["frames"].toInt(), Frames - static_cast<int>(burstBefore.size()));
    EXPECT_EQ(keys["stray_bytes"].toInt(), static_cast<int>(burstBefore.size()) * (6 + 9));
    EXPECT_EQ(keys["dropouts"], QStringLiteral("2"));
    EXPECT_GE(keys["longest_gap_ms"].toDouble(), 390);
    EXPECT_GE(keys["first_frame_after_ms"].toDouble(), 600);
}

// The first eleven CSV columns of each row: time, format, channels present and the eight values.
QStringList FrameColumns(const QByteArray& output)
{
    QStringList rows;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("t_ms"))
            rows << QString::fromLatin1(line).section(u',', 0, 10);
    }
    return rows;
}

// The same columns from a capture's bytes: each frame carries the millisecond of the read that
// completed it, as verbanel-log stamps a read's frames.
QStringList FrameColumns(const CaptureContents& capture)
{
    FrameDecoder decoder;
    QStringList rows;
    for (const CaptureContents::Read& read : capture.Reads) {
        for (const char byte : read.Bytes) {
            for (const FrameDecoder::Decoded& decoded :
                 decoder.PushByte(static_cast<std::uint8_t>(byte), false)) {
                const ChannelFrame& frame = decoded.Frame;
                QStringList columns{QString::number(read.Micros / 1000),
                                    QLatin1String(FrameFormatName(frame.Format)),
                                    QString::number(frame.PresentCount)};
                for (const std::uint8_t value : frame.Values)
                    columns << QString::number(value);
                rows << columns.join(u',');
            }
        }
    }
    return rows;
}

CaptureContents ReadCapture(const QString& path)
{
    return ReadCaptureText(ReadFileBytes(path));
}

// Two reads a moment apart from a pipe: the first reaches the file while the logger still waits
// for more, and the capture holds every byte with the CSV's clock.
TEST(VerbanelLog, RawCaptureOfAPipeHoldsEveryReadOnTheCsvsClock)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("capture.txt"));
    QProcess process;
    process.start(LogPath, {QStringLiteral("--raw"), raw, QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(Stream.left(19));
    EXPECT_TRUE(WaitUntil([&] { return ReadCapture(raw).Reads.size() == 1; }, 5000))
        << ReadFileBytes(raw).toStdString();
    process.write(Stream.mid(19));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray out = process.readAllStandardOutput();

    const CaptureContents capture = ReadCapture(raw);
    EXPECT_FALSE(capture.Damage) << capture.Damage->What;
    EXPECT_TRUE(ReadFileBytes(raw).startsWith("verbanel-capture 1\n"));
    EXPECT_EQ(capture.Reads.size(), 2u);
    EXPECT_EQ(CapturedBytes(capture), Stream);
    EXPECT_EQ(FrameColumns(out), FrameColumns(capture));
    // The CSV is the one a run without a capture prints.
    EXPECT_EQ(Rows(out), Rows(RunLog({QStringLiteral("-")}, Stream).Out));
}

// A port read at a real interface's pace, then a kill: what reached the file is whole lines, at
// most a moment behind the CSV, and gives the CSV's frames with their times.
TEST(VerbanelLog, RawCaptureOfAPortKeepsUpWithItsCsvUntilKilled)
{
    SimProcess sim({QStringLiteral("--garbage"), QStringLiteral("0.05")});
    ASSERT_FALSE(sim.Device().isEmpty());
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("capture.txt"));
    QProcess log;
    log.start(LogPath, {QStringLiteral("--raw"), raw, sim.Device()});
    ASSERT_TRUE(log.waitForStarted());
    QByteArray out;
    const bool logged = WaitUntil(
        [&] {
            out += log.readAllStandardOutput();
            return FrameColumns(out).size() >= 100;
        },
        10000);
    log.kill();
    log.waitForFinished(3000);
    // Killed, it leaves its port's lock behind, as any killed program does: gone before another
    // test's pseudo-terminal can take this one's number and find it.
    QFile::remove(SystemLockFile(sim.Device()));
    out += log.readAllStandardOutput();
    ASSERT_TRUE(logged) << log.readAllStandardError().toStdString();

    const CaptureContents capture = ReadCapture(raw);
    EXPECT_FALSE(capture.Damage) << capture.Damage->What;
    const QStringList fromCapture = FrameColumns(capture);
    const QStringList fromCsv = FrameColumns(out);
    ASSERT_FALSE(fromCapture.isEmpty());
    EXPECT_EQ(fromCsv.mid(0, fromCapture.size()), fromCapture);
    // Written at least once a second: the file lags the CSV, which goes out as it comes, by about
    // that.
    const double csvLastMs = fromCsv.back().section(u',', 0, 0).toDouble();
    const double captureLastMs = fromCapture.back().section(u',', 0, 0).toDouble();
    EXPECT_LE(csvLastMs - captureLastMs, 2500);
}

// A capture that can no longer be written (here a file size limit, as a full disk would) ends
// the run at once with exit code 1 and the reason, though its input goes on.
TEST(VerbanelLog, RawCaptureThatCannotBeWrittenEndsTheRunAtOnce)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("capture.txt"));
    QProcess process;
    process.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(LogPath, {QStringLiteral("--raw"), raw, QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted());
    // Far more than the limit, in reads that the logger takes one by one.
    const bool ended = WaitUntil(
        [&] {
            process.write(Stream.repeated(4));
            return process.state() == QProcess::NotRunning;
        },
        10000);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    ASSERT_TRUE(ended) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(err.contains(QLatin1String("the capture is incomplete"))) << err.toStdString();
    // Whole lines up to the limit, no more.
    EXPECT_LE(ReadFileBytes(raw).size(), 4096);
}

// verbanel-log --find with a settings folder of the test's own, run to its end.
LogRun RunFind(
    const SettingsFolder& config, const QStringList& args,
    const std::function<void()>& meanwhile = [] {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    process.setProcessEnvironment(env);
    process.start(LogPath, QStringList{QStringLiteral("--find")} + args);
    process.waitForStarted();
    WaitUntil(
        [&] {
            meanwhile();
            return process.state() == QProcess::NotRunning;
        },
        15000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The report's line for a device.
QString LineFor(const QByteArray& output, const QString& device)
{
    const QStringList lines = QString::fromLocal8Bit(output).split(u'\n');
    const QStringList found = lines.filter(QStringLiteral(": %1: ").arg(device));
    return found.size() == 1 ? found.front() : QStringLiteral("%1 lines").arg(found.size());
}

// Three pseudo-terminals in Port Devices: a silent one, one with random bytes, and the
// simulator's, named twice; and a device that is not there.
TEST(VerbanelLog, FindTellsTheInterfaceFromSilenceAndNoise)
{
    Pty silent;
    Pty noise;
    SimProcess sim;
    ASSERT_FALSE(sim.Device().isEmpty());
    SettingsFolder config;
    config.Write("[Port Devices]\n7=" + silent.SlavePath().toLocal8Bit() +
                 "\n8=" + noise.SlavePath().toLocal8Bit() + "\n12=" + sim.Device().toLocal8Bit() +
                 "\n9=" + sim.Device().toLocal8Bit() + "\n13=/dev/nonexistent\n");
    std::mt19937 random(1);
    const LogRun run = RunFind(config, {QStringLiteral("2")}, [&] {
        std::string bytes(8, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        noise.Write(bytes);
    });

    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.startsWith("Listening for 2 s to ")) << run.Out.toStdString();
    EXPECT_EQ(LineFor(run.Out, silent.SlavePath()),
              QStringLiteral("port 7: %1: nothing came: not an interface").arg(silent.SlavePath()));
    const QString noiseLine = LineFor(run.Out, noise.SlavePath());
    EXPECT_TRUE(noiseLine.startsWith(QStringLiteral("port 8: %1: ").arg(noise.SlavePath())));
    EXPECT_TRUE(noiseLine.contains(QLatin1String("stray bytes: not an interface (")))
        << noiseLine.toStdString();
    // Listed once, under the lower of its numbers.
    const QString simLine = LineFor(run.Out, sim.Device());
    EXPECT_TRUE(simLine.startsWith(QStringLiteral("port 9: %1: ").arg(sim.Device())))
        << simLine.toStdString();
    EXPECT_TRUE(simLine.contains(QLatin1String(" a second), Sync255, 8 channels, 0 stray bytes: "
                                               "looks like an interface")))
        << simLine.toStdString();
    EXPECT_EQ(LineFor(run.Out, QStringLiteral("/dev/nonexistent")),
              QStringLiteral("port 13: /dev/nonexistent: cannot tell, it would not open: no such "
                             "device"));
    // The file has its [Port Devices] already: the one line to add to it, no second header.
    EXPECT_TRUE(run.Out.endsWith(
        QStringLiteral("Port 9 (%1) looks like the interface. To open it as port 1, add this line "
                       "to the [Port Devices] section of %2:\n1=%1\n")
            .arg(sim.Device(), config.FilePath())
            .toLocal8Bit()))
        << run.Out.toStdString();
    // Nothing was written to the ports.
    ::fcntl(silent.MasterFd(), F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_EQ(::read(silent.MasterFd(), &byte, 1), -1);
}

// The simulator's port, held by another program with the classic lock file where such programs
// put it: --find leaves it alone and does not take it for the interface.
TEST(VerbanelLog, FindLeavesAPortThatAnotherProgramHolds)
{
    SimProcess sim;
    ASSERT_FALSE(sim.Device().isEmpty());
    const QFileInfo lockDir(PortLock::SystemDirectories().front());
    if (!lockDir.isDir() || !lockDir.isWritable())
        GTEST_SKIP() << "cannot write lock files in " << lockDir.filePath().toStdString();
    const QString lockPath =
        QDir(lockDir.filePath()).filePath(PortLock::LockNames(sim.Device()).front());
    const LockHolder holder(LockHolder::Program::Other, sim.Device());
    const QByteArray lock = LockFileContent(LockLayout::TenCharacters, holder.Pid(), {});
    ASSERT_TRUE(WriteFileBytes(lockPath, lock));
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    SettingsFolder config;
    config.Write("[Port Devices]\n1=" + sim.Device().toLocal8Bit() + "\n");

    const LogRun run = RunFind(config, {QStringLiteral("1")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(LineFor(run.Out, sim.Device())
                    .startsWith(QStringLiteral("port 1: %1: cannot tell, it would not open: in use "
                                               "by PID %2 (sleep)")
                                    .arg(sim.Device(), QString::number(holder.Pid()))))
        << run.Out.toStdString();
    EXPECT_EQ(ReadFileBytes(lockPath), lock);
}

// A lock file that --find removes on its way (its process is gone) is said under its port.
TEST(VerbanelLog, FindSaysWhenItRemovesAStaleLock)
{
    Pty silent;
    const QFileInfo lockDir(PortLock::SystemDirectories().front());
    if (!lockDir.isDir() || !lockDir.isWritable())
        GTEST_SKIP() << "cannot write lock files in " << lockDir.filePath().toStdString();
    const QString lockPath =
        QDir(lockDir.filePath()).filePath(PortLock::LockNames(silent.SlavePath()).front());
    const qint64 gone = LockHolder::GonePid();
    ASSERT_TRUE(WriteFileBytes(lockPath, LockFileContent(LockLayout::TenCharacters, gone, {})));
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    SettingsFolder config;
    config.Write("[Port Devices]\n1=" + silent.SlavePath().toLocal8Bit() + "\n");

    const LogRun run = RunFind(config, {QStringLiteral("0.5")});
    const QString line = LineFor(run.Out, silent.SlavePath());
    const QString out = QString::fromLocal8Bit(run.Out);
    EXPECT_TRUE(out.contains(line + QStringLiteral("\n  Removed the lock file %1 of PID %2, which "
                                                   "no longer runs.\n")
                                        .arg(lockPath, QString::number(gone))))
        << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

TEST(VerbanelLog, FindSaysWhatToCheckWhenNoPortLooksLikeAnInterface)
{
    Pty silent;
    SettingsFolder config;
    config.Write("[Port Devices]\n1=" + silent.SlavePath().toLocal8Bit() + "\n");
    const LogRun run = RunFind(config, {QStringLiteral("0.5")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.contains("No port looks like an interface. Check that the transmitter is "
                                 "on, that the trainer lead is in"))
        << run.Out.toStdString();
}

TEST(VerbanelLog, FailsClearlyOnInputsThatCannotBeRead)
{
    const LogRun port = RunLog({QStringLiteral("--port"), QStringLiteral("250")});
    EXPECT_EQ(port.ExitCode, 1);
    EXPECT_TRUE(port.Out.isEmpty()); // no header for a port that never opened
    EXPECT_TRUE(port.Err.contains("COM 250")) << port.Err.toStdString();

    const LogRun file = RunLog({QStringLiteral("/nonexistent/stream.bin")});
    EXPECT_EQ(file.ExitCode, 1);

    const LogRun raw = RunLog(
        {QStringLiteral("--raw"), QStringLiteral("/nonexistent/capture.txt"), QStringLiteral("-")},
        Stream);
    EXPECT_EQ(raw.ExitCode, 1);
    EXPECT_TRUE(raw.Out.isEmpty());
    EXPECT_TRUE(raw.Err.contains("/nonexistent/capture.txt")) << raw.Err.toStdString();

    // A FIFO or a device is no place for a capture: refused at once, never waited on.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/null")}) {
        const LogRun notAFile =
            RunLog({QStringLiteral("--raw"), path, QStringLiteral("-")}, Stream);
        EXPECT_EQ(notAFile.ExitCode, 1);
        EXPECT_TRUE(notAFile.Out.isEmpty());
        EXPECT_TRUE(notAFile.Err.contains(path.toLocal8Bit() + ": a "))
            << notAFile.Err.toStdString();
        EXPECT_TRUE(notAFile.Err.contains(", not a regular file")) << notAFile.Err.toStdString();
    }

    // A symbolic link at the capture's name (another user's, where the kernel lets links be
    // followed in shared folders) is refused: what it points to is neither emptied nor made.
    const QString target = dir.filePath(QStringLiteral("owned-by-someone"));
    ASSERT_TRUE(WriteFileBytes(target, "27 bytes of someone's file\n"));
    const QString dangling = dir.filePath(QStringLiteral("would-be-made"));
    for (const QString& to : {target, dangling}) {
        const QString link = dir.filePath(QStringLiteral("capture-link"));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(to, link));
        const LogRun linked = RunLog({QStringLiteral("--raw"), link, QStringLiteral("-")}, Stream);
        EXPECT_EQ(linked.ExitCode, 1);
        EXPECT_TRUE(linked.Out.isEmpty());
        EXPECT_TRUE(linked.Err.contains(link.toLocal8Bit() + ": a symbolic link"))
            << linked.Err.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(target), "27 bytes of someone's file\n");
    EXPECT_FALSE(QFileInfo::exists(dangling));

    // A folder is refused at once, before the CSV's header.
    const LogRun folder = RunLog({dir.path()});
    EXPECT_EQ(folder.ExitCode, 1);
    EXPECT_TRUE(folder.Out.isEmpty());
    EXPECT_EQ(folder.Err, "verbanel-log: " + dir.path().toLocal8Bit() +
                              " is a folder: give a file, a pipe, a device or - for standard "
                              "input\n");

    // A device given by its path is named by it, never as a port number it does not have.
    const LogRun zero = RunLog({QStringLiteral("/dev/zero")});
    EXPECT_EQ(zero.ExitCode, 1);
    EXPECT_EQ(zero.Err, "verbanel-log: /dev/zero is not a serial port or terminal device\n");

    const LogRun usage = RunLog({});
    EXPECT_EQ(usage.ExitCode, 2);
    const LogRun bad = RunLog({QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("-")});
    EXPECT_EQ(bad.ExitCode, 2);
    for (const QStringList& args :
         {QStringList{"--find", "-"}, QStringList{"--find", "0"},
          QStringList{"--find", "--summary"}, QStringList{"--find", "--settings", "19200,X,8,1"}})
        EXPECT_EQ(RunLog(args).ExitCode, 2) << args.join(u' ').toStdString();
}

} // namespace
