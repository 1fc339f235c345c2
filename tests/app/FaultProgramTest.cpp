#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Write(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(WriteFileBytes(path, contents));
}

// The two states the writer alternates between, as the settings file holds them.
QByteArray StoredState(const QByteArray& before, bool odd)
{
    std::string contents = before.toStdString();
    std::array<double, 8> chMin{};
    std::array<double, 8> chMax{};
    for (int k = 0; k < 8; ++k) {
        chMin[k] = odd ? 10 + k : 1000;
        chMax[k] = odd ? 200.5 + k : 0;
    }
    for (const ProfileWrite& w :
         StoredSettings::ShutdownWrites({odd ? 1 : 0, 0, odd ? 2 : 0, 0}, !odd, odd, chMin, chMax))
        contents = *ProfileFile::WriteValue(contents, w.Section, w.Key, w.Value);
    return QByteArray::fromStdString(contents);
}

TEST(FaultProgramTest, AKillAtAnyMomentLeavesTheOldSettingsOrTheNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Verbanel.ini"));
    const QByteArray before = "; my own notes\n[Port Devices]\n1=/dev/ttyUSB0\n";
    Write(path, before);
    const QByteArray even = StoredState(before, false);
    const QByteArray odd = StoredState(even, true);
    ASSERT_EQ(StoredState(odd, false), even);

    QRandomGenerator random(20261213);
    int sawEven = 0;
    int sawOdd = 0;
    for (int kill = 0; kill < 200; ++kill) {
        QProcess writer;
        writer.start(QStringLiteral(VERBANEL_SETTINGS_WRITER_PATH), {path});
        ASSERT_TRUE(writer.waitForReadyRead(5000));
        QThread::usleep(random.bounded(5000));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        writer.waitForFinished(5000);

        const QByteArray after = ReadFileBytes(path);
        ASSERT_TRUE(after == even || after == odd) << "after kill " << kill << ":\n"
                                                   << after.toStdString();
        ++(after == even ? sawEven : sawOdd);
    }
    // Killed in both halves of the cycle, so both outcomes were really at stake.
    EXPECT_GT(sawEven, 0);
    EXPECT_GT(sawOdd, 0);
}

// The real program, on the offscreen platform.
class RunningProgram
{
public:
    explicit RunningProgram(const QString& configDir, const QStringList& prefix = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command = prefix;
        command << QStringLiteral(VERBANEL_PATH);
        m_process.start(command.takeFirst(), command);
        m_process.waitForStarted();
    }

    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    qint64 Pid() const { return m_process.processId(); }
    bool Running() const { return m_process.state() == QProcess::Running; }

    // SIGTERM: the same shutdown as File > Exit. Returns the exit code, -1 for a crash.
    int Terminate()
    {
        ::kill(static_cast<pid_t>(Pid()), SIGTERM);
        if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

TEST(FaultProgramTest, AFolderThatCannotBeWrittenEndsNormallyAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Verbanel.ini"));
    const QByteArray old = "[Port Devices]\n1=/dev/verbanel-absent\n[Calibration]\nCh1Min=7\n";
    Write(path, old);

    // Permissions do not bind root: then the program runs as nobody, for whom they do.
    QStringList prefix;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    if (::geteuid() == 0) {
        prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("--")};
        if (QProcess::execute(prefix.first(),
                              prefix.mid(1) + QStringList{QStringLiteral("test"),
                                                          QStringLiteral("-r"), path}) != 0)
            GTEST_SKIP() << "cannot run the program as an unprivileged user here";
    }
    RunningProgram program(dir.path(), prefix);
    RunEventsFor(1000);
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(program.Terminate(), 0);
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Verbanel.ini"});
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

long ResidentKiB(qint64 pid)
{
    for (const QByteArray& line :
         ReadFileBytes(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

qsizetype OpenDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

TEST(FaultProgramTest, HoursOfStreamLeaveMemoryAndDescriptorsAsTheyWere)
{
    // The flood compresses time: in 15 s the program takes far more frames than a real
    // interface sends in a day.
    QProcess sim;
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(VERBANEL_SIM_PATH), {QStringLiteral("--flood")});
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("Verbanel.ini")),
          "[Port Devices]\n1=" + sim.readLine().trimmed() + "\n");

    RunningProgram program(dir.path());
    // Past the splash, and past the 10 s that the link's figures keep, which fill once.
    RunEventsFor(13000);
    const long residentStart = ResidentKiB(program.Pid());
    const qsizetype descriptorsStart = OpenDescriptors(program.Pid());
    RunEventsFor(15000);
    const long residentEnd = ResidentKiB(program.Pid());
    const qsizetype descriptorsEnd = OpenDescriptors(program.Pid());
    ASSERT_TRUE(program.Running());
    EXPECT_EQ(program.Terminate(), 0);
    sim.kill();
    sim.waitForFinished(3000);

    EXPECT_EQ(descriptorsEnd, descriptorsStart);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back on purpose; resident memory says nothing here.
    (void)residentStart;
    (void)residentEnd;
#else
    EXPECT_LE(residentEnd - residentStart, 1024)
        << residentStart << " KiB -> " << residentEnd << " KiB";
#endif
}

} // namespace
