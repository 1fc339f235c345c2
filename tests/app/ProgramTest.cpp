#include "port/PortLock.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Programs.h"
#include "support/QtPrinters.h"
#include "support/SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// The real program, with its settings in a folder of the test's own.
class ProgramTest : public testing::Test
{
protected:
    void WriteSettings(const QByteArray& contents) { config.Write(contents); }
    QByteArray Settings() const { return config.Read(); }

    // Starts the simulator on a pseudo-terminal and returns the device it prints.
    QByteArray StartSim(const QStringList& args)
    {
        sim = std::make_unique<SimProcess>(args);
        return sim->Device().toLocal8Bit();
    }

    // Started, and handling SIGTERM itself: until then the signal's default would end it.
    void StartVerbanel()
    {
        verbanel = std::make_unique<ProgramProcess>(config.Dir());
        ASSERT_TRUE(verbanel->Running());
        ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(verbanel->Pid(), SIGTERM); }, 20000));
    }

    // SIGTERM, as a desktop session ending sends it; the program shuts down as File > Exit does.
    void Terminate() { EXPECT_EQ(verbanel->Terminate(), 0); }

    SettingsFolder config;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ProgramProcess> verbanel;
};

// The 22 keys in their three sections, in the order shutdown writes them.
QByteArray SavedState(const QByteArray& calibration)
{
    return "[Reverse Settings]\nChannel1=0\nChannel2=0\nChannel3=0\nChannel4=0\n"
           "[Mode Settings]\nMode1=True\nMode2=False\n[Calibration]\n" +
           calibration;
}

TEST_F(ProgramTest, StoresTheRangesItSawWhenTheSessionEnds)
{
    const QByteArray device =
        StartSim({"--channel", "1=sweep:40:200:0.5", "--channel", "2=fixed:77", "--channel",
                  "3=fixed:0", "--channel", "4=fixed:239", "--channel", "5=fixed:128", "--channel",
                  "6=fixed:1", "--channel", "7=fixed:2", "--channel", "8=fixed:3"});
    ASSERT_FALSE(device.isEmpty());
    WriteSettings("; kept as it is\n[Port Devices]\n1=" + device + "\n");
    StartVerbanel();
    // The port's lock names the program while it runs, from the splash's end on, and goes with
    // the shutdown.
    QString lock;
    EXPECT_TRUE(WaitUntil(
        [&] {
            lock = SystemLockFile(QString::fromLocal8Bit(device));
            return !lock.isEmpty() &&
                   ReadFileBytes(lock) == PortLock::StandardLock(verbanel->Pid());
        },
        20000));
    RunEventsFor(1500); // three sweeps of channel 1 on the wire
    Terminate();
    EXPECT_FALSE(QFileInfo::exists(lock));

    const QByteArray saved = Settings();
    ASSERT_TRUE(
        saved.startsWith("; kept as it is\n[Port Devices]\n1=" + device + "\n[Reverse Settings]\n"))
        << saved.toStdString();
    const qsizetype calibrationAt = saved.indexOf("[Calibration]\n");
    ASSERT_GT(calibrationAt, 0);
    EXPECT_EQ(saved.left(calibrationAt),
              "; kept as it is\n[Port Devices]\n1=" + device + "\n" + SavedState("").chopped(14));
    const QList<QByteArray> lines = saved.mid(calibrationAt).split('\n');
    ASSERT_GE(lines.size(), 17);
    // Channel 1 swept through most of its range in the seconds it ran; the others stood still.
    const double min1 = lines[1].mid(7).toDouble();
    const double max1 = lines[2].mid(7).toDouble();
    EXPECT_TRUE(lines[1].startsWith("Ch1Min=") && min1 >= 40 && min1 < 60)
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("Ch1Max=") && max1 <= 200 && max1 > 180)
        << lines[2].toStdString();
    EXPECT_EQ(lines.mid(3, 14),
              (QList<QByteArray>{"Ch2Min=77", "Ch2Max=77", "Ch3Min=0", "Ch3Max=0", "Ch4Min=239",
                                 "Ch4Max=239", "Ch5Min=128", "Ch5Max=128", "Ch6Min=1", "Ch6Max=1",
                                 "Ch7Min=2", "Ch7Max=2", "Ch8Min=3", "Ch8Max=3"}));
}

TEST_F(ProgramTest, WithoutItsPortItStillStartsAndStores)
{
    WriteSettings("[Port Devices]\n1=/dev/verbanel-absent\n");
    StartVerbanel();
    RunEventsFor(2500);
    ASSERT_TRUE(verbanel->Running());
    Terminate();
    EXPECT_EQ(Settings(),
              "[Port Devices]\n1=/dev/verbanel-absent\n" +
                  SavedState("Ch1Min=1000\nCh1Max=0\nCh2Min=1000\nCh2Max=0\nCh3Min=1000\nCh3Max=0\n"
                             "Ch4Min=1000\nCh4Max=0\nCh5Min=1000\nCh5Max=0\nCh6Min=1000\nCh6Max=0\n"
                             "Ch7Min=1000\nCh7Max=0\nCh8Min=1000\nCh8Max=0\n"));
}

TEST_F(ProgramTest, ASignalDuringTheSplashEndsItWithTheSameShutdown)
{
    WriteSettings("[Port Devices]\n1=/dev/verbanel-absent\n[Calibration]\nCh3Max=12.5\n");
    StartVerbanel();
    Terminate();
    const QByteArray saved = Settings();
    EXPECT_TRUE(saved.contains("[Calibration]\nCh3Max=12.5\nCh1Min=1000\nCh1Max=0\n"))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Mode Settings]\nMode1=True\nMode2=False\n"));
}

// --help and --version answer on standard output and end, without a display and without
// touching the settings folder.
TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutAWindowOrASettingsFile)
{
    SettingsFolder config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const auto run = [&env](const QString& option) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VERBANEL_PATH), {option});
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        return QString::fromLocal8Bit(program.readAllStandardOutput());
    };

    const QString help = run(QStringLiteral("--help"));
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: verbanel"))) << help.toStdString();
    EXPECT_TRUE(help.contains(config.FilePath())) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("verbanel-log --find")));
    EXPECT_TRUE(help.contains(QStringLiteral("verbanel-sim")));

    const QString version = run(QStringLiteral("--version"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^verbanel \\d+\\.\\d+\\.\\d+\n$"))
                    .match(version)
                    .hasMatch())
        << version.toStdString();

    EXPECT_TRUE(QDir(config.Dir()).isEmpty());
}

// Anything it does not know is a usage error, as in every program, said before a window or the
// settings file is touched; Qt's own options still reach Qt.
TEST(ProgramCommandLine, AnUnknownArgumentIsAUsageErrorAndQtsOwnOptionsWork)
{
    SettingsFolder config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    for (const QStringList& args :
         {QStringList{"--bogus"}, QStringList{"capture.txt"}, QStringList{"-platform"},
          QStringList{"-reverse=1"}, QStringList{"-style", "Fusion", "--port"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VERBANEL_PATH), args);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("verbanel: unknown argument '")))
            << err.toStdString();
        EXPECT_TRUE(err.endsWith(QStringLiteral("' (try --help)\n"))) << err.toStdString();
    }
    EXPECT_TRUE(QDir(config.Dir()).isEmpty());

    // Qt's options, with one dash or two and a value after them or after "=": the program starts
    // (on the platform they name) and ends as a session's end ends it.
    for (const QStringList& args : {QStringList{"-platform", "offscreen", "-reverse"},
                                    QStringList{"--platform=offscreen", "--style", "Fusion"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VERBANEL_PATH), args);
        ASSERT_TRUE(program.waitForStarted());
        EXPECT_FALSE(program.waitForFinished(1500));
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

// A settings file that cannot be used is said on stderr, once, as the program starts; its window
// tells it in the status line's tooltip (tests/ui).
TEST(ProgramSettings, ASettingsFileThatCannotBeUsedIsSaidOnStderr)
{
    SettingsFolder config;
    ASSERT_TRUE(QDir(config.Dir()).mkdir(QStringLiteral("Verbanel.ini")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VERBANEL_PATH));
    ASSERT_TRUE(program.waitForStarted());
    const QString note = QStringLiteral("verbanel: The settings file %1 is a folder: Verbanel "
                                        "started with the default settings and stores nothing in "
                                        "it.\n")
                             .arg(config.FilePath());
    QString err;
    for (int waits = 0; waits < 100 && !err.contains(note); ++waits) {
        program.waitForReadyRead(100);
        err += QString::fromLocal8Bit(program.readAllStandardError());
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    err += QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(err.count(note), 1) << err.toStdString();
    EXPECT_TRUE(QFileInfo(config.FilePath()).isDir());
}

} // namespace
