// Faults in the running program: devices that go away and come back, floods, settings files
// that cannot be read.
#include "WindowTest.h"
#include "port/PortLock.h"
#include "support/Clicks.h"
#include "support/Files.h"
#include "support/LockHolders.h"
#include "support/Programs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A frame with channel 1 at `value` every 5 ms into a pseudo-terminal, from another thread, until
// stopped or the master is gone.
class FrameSender
{
public:
    FrameSender(Pty& pty, char value)
        : m_thread([this, &pty, value] {
              const char frame[] = {'\xff', value, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, '\x80'};
              while (!m_stop) {
                  try {
                      pty.Write(std::string_view(frame, sizeof frame));
                  } catch (...) {
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~FrameSender() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// The program in this process, past start-up with the splash closed at once.
class FaultTest : public WindowTest
{
protected:
    void WriteFile(const QByteArray& contents) { folder.Write(contents); }
    QByteArray ReadFile() const { return folder.Read(); }

    void Start()
    {
        Create();
        LoadClosingSplashByOk();
    }

    Label* Status() const { return Find<Label>(QStringLiteral("Label1")); }
    QString In1() const { return Find<Label>(QStringLiteral("In1"))->Caption(); }
};

TEST_F(FaultTest, AVanishingDeviceLeavesTheProgramQuietAndExitStillStores)
{
    WriteFile("[Port Devices]\n1=" + pty.SlavePath().toLocal8Bit() + "\n");
    Start();
    ASSERT_TRUE(Port().PortOpen());

    FrameSender sender(pty, 0x10);
    ASSERT_TRUE(WaitUntil([&] { return In1() == QLatin1String("16"); }));
    sender.Stop();
    pty.CloseMaster(); // the adapter is unplugged

    ASSERT_TRUE(WaitUntil([&] { return !Port().PortOpen(); }, 2000));
    // Its number goes to the next terminal opened: it is not looked for again.
    EXPECT_EQ(Status()->Caption(), QStringLiteral(" Comms Port 1: device lost"));
    // No busy loop: over half a second the process uses next to no time.
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunEventsFor(500);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.25 * clock.elapsed() / 1000.0);
    EXPECT_TRUE(form->NoSignalVisible());
    EXPECT_EQ(In1(), QStringLiteral("-"));

    form->FExit_Click();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(ReadFile().contains("[Calibration]\nCh1Min=16\nCh1Max=16\n"))
        << ReadFile().toStdString();
}

// A port that another program holds is left to it, and the tooltip says who holds it; once that
// program is gone, its lock is removed and the tooltip says so too.
TEST_F(FaultTest, APortAnotherProgramHoldsIsLeftToItAndItsStaleLockSaid)
{
    const QString lockPath = locks.filePath(PortLock::LockNames(pty.SlavePath()).front());
    WriteFile("[Port Devices]\n1=" + pty.SlavePath().toLocal8Bit() + "\n");
    qint64 holderPid = 0;
    {
        const LockHolder holder(LockHolder::Program::Other, pty.SlavePath());
        holderPid = holder.Pid();
        ASSERT_TRUE(WriteFileBytes(
            lockPath, LockFileContent(LockLayout::TenCharacters, holderPid, QString())));
        Create();
        LoadClosingSplashByOk();
        EXPECT_FALSE(Port().PortOpen());
        EXPECT_EQ(Status()->Caption(), QStringLiteral("Unable to open COM 1!"));
        EXPECT_TRUE(
            Status()->ToolTip().contains(QStringLiteral("in use by PID %1 (sleep)").arg(holderPid)))
            << Status()->ToolTip().toStdString();
        EXPECT_EQ(beeps, 1);
    }

    form.reset();
    Create();
    LoadClosingSplashByOk();
    ASSERT_TRUE(Port().PortOpen()) << Port().LastError().Text.toStdString();
    // Under the verdict, the device and what opening it took.
    EXPECT_TRUE(Status()->ToolTip().contains(
        QStringLiteral("\n") + pty.SlavePath() +
        QStringLiteral("\nRemoved the lock file %1 of PID %2, which no longer runs.\n")
            .arg(lockPath, QString::number(holderPid))))
        << Status()->ToolTip().toStdString();
    EXPECT_EQ(ReadFileBytes(lockPath), PortLock::StandardLock(::getpid()));
    form->FExit_Click();
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

// The adapter behind a name of the user's (a symbolic link in Port Devices) is unplugged, then
// plugged in again as another device: the status line says so and frames come back by themselves.
// A settings file that cannot be used is said once, at the end of the status line's tooltip,
// whatever the line says; the line's own texts stay as they are.
TEST_F(FaultTest, ASettingsFileThatCannotBeUsedIsSaidInTheStatusTooltip)
{
    ASSERT_TRUE(QDir(folder.Dir()).mkdir(QStringLiteral("Verbanel.ini")));
    Create();
    Port().SetDeviceLookup([this](int) { return pty.SlavePath(); });
    LoadClosingSplashByOk();
    ASSERT_TRUE(Port().PortOpen()) << Port().LastError().Text.toStdString();
    EXPECT_EQ(Status()->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));
    const QString note = QStringLiteral("The settings file %1 is a folder: Verbanel started with "
                                        "the default settings and stores nothing in it.")
                             .arg(folder.FilePath());
    const QString tip = Status()->ToolTip();
    EXPECT_TRUE(tip.endsWith(QStringLiteral("\n\n") + note)) << tip.toStdString();
    EXPECT_EQ(tip.count(note), 1);

    form.reset();
    Create();
    Port().SetDeviceLookup([](int) { return QStringLiteral("/dev/verbanel-no-such-device"); });
    LoadClosingSplashByOk();
    EXPECT_EQ(Status()->Caption(), QStringLiteral("Unable to open COM 1!"));
    EXPECT_TRUE(Status()->ToolTip().endsWith(QStringLiteral("\n\n") + note))
        << Status()->ToolTip().toStdString();
    form->FExit_Click();
    EXPECT_TRUE(QFileInfo(folder.FilePath()).isDir());
}

TEST_F(FaultTest, ALostDeviceIsSaidAndFoundAgain)
{
    const QString link = folder.Dir() + QStringLiteral("/adapter");
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    WriteFile("[Port Devices]\n1=" + link.toLocal8Bit() + "\n");
    Start();
    ASSERT_TRUE(Port().PortOpen());
    {
        FrameSender sender(pty, 0x10);
        ASSERT_TRUE(WaitUntil([&] { return In1() == QLatin1String("16"); }));
    }
    const QByteArray stored = ReadFile();

    pty.CloseMaster();
    ASSERT_TRUE(QFile::remove(link));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Status()->Caption() ==
                   QLatin1String(" Comms Port 1: device lost, waiting for it");
        },
        1000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(Status()->ToolTip().startsWith(link + QStringLiteral(" went away at ")))
        << Status()->ToolTip().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return form->NoSignalVisible(); }, 1000));
    // Looked for within a second, not found.
    EXPECT_TRUE(WaitUntil([&] {
        return Status()->Caption() == QStringLiteral(" Comms Port 1: device lost, waiting for it");
    }));

    Pty replugged;
    ASSERT_TRUE(QFile::link(replugged.SlavePath(), link));
    ASSERT_TRUE(WaitUntil([&] { return Port().PortOpen(); }, 2500));
    EXPECT_EQ(Status()->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));
    EXPECT_TRUE(Status()->ToolTip().contains(QStringLiteral("frames a second")))
        << Status()->ToolTip().toStdString();
    FrameSender sender(replugged, 0x21);
    EXPECT_TRUE(WaitUntil([&] { return In1() == QLatin1String("33"); }));
    // The figures start afresh at the reopening: the time away is no gap of this link.
    EXPECT_TRUE(WaitUntil([&] {
        return Status()->ToolTip().contains(
            QStringLiteral("dropouts (over 250 ms without a frame): 0\nlongest gap: "));
    })) << Status()->ToolTip().toStdString();
    // A fresh calibration on the signal's return.
    EXPECT_EQ(Find<Label>(QStringLiteral("Min1"))->Caption(), QStringLiteral("33"));
    sender.Stop();
    EXPECT_EQ(ReadFile(), stored);
}

// Choosing a port in the dialog while a lost device is awaited ends the wait.
TEST_F(FaultTest, OkWhileADeviceIsAwaitedOpensTheChoiceAndStopsLooking)
{
    const QString link = folder.Dir() + QStringLiteral("/adapter");
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    WriteFile("[Port Devices]\n1=" + link.toLocal8Bit() + "\n2=" + pty.SlavePath().toLocal8Bit() +
              "\n");
    Start();
    Pty other;
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(other.SlavePath(), link)); // will be there for the next look
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !Port().PortOpen(); }, 1000));

    QTimer::singleShot(0, [&] {
        Control<QComboBox>(PortDialog(), QStringLiteral("Combo5"))
            ->setCurrentIndex(2); // port 3: nothing behind it
        Control<QPushButton>(PortDialog(), QStringLiteral("Command1"))->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(Status()->Caption(), QStringLiteral("Unable to open COM 3!"));
    RunEventsFor(1500);
    EXPECT_FALSE(Port().PortOpen());
    EXPECT_EQ(Status()->Caption(), QStringLiteral("Unable to open COM 3!"));
}

TEST_F(FaultTest, AFloodFarAboveTheLineRateNeitherStarvesClicksNorPilesUp)
{
    for (const QStringList& args :
         {QStringList{"--flood"}, QStringList{"--flood", "--garbage", "1"}}) {
        SimProcess sim(args);
        ASSERT_FALSE(sim.Device().isEmpty());
        WriteFile("[Port Devices]\n1=" + sim.Device().toLocal8Bit() + "\n");
        Start();
        ASSERT_TRUE(Port().PortOpen());
        ASSERT_TRUE(WaitUntil([&] { return In1() != QLatin1String("-"); }));

        QPushButton* calibrate = Find<QPushButton>(QStringLiteral("Command1"));
        int clicks = 0;
        QObject::connect(calibrate, &QPushButton::clicked, [&] { ++clicks; });
        const long residentBefore = ResidentKiB();
        long residentMost = residentBefore;
        for (int attempt = 0; attempt < 5; ++attempt) {
            PostClick(calibrate); // behind the flood
            ASSERT_TRUE(WaitUntil(
                [&] {
                    residentMost = std::max(residentMost, ResidentKiB());
                    return clicks == attempt + 1;
                },
                2000))
                << args.join(' ').toStdString();
        }
        // The stream really flowed meanwhile; a reader that falls behind leaves the rest in the
        // device, pushing back on the sender, so nothing piles up in memory (at the flood's
        // rate, a backlog would grow by tens of MB a second).
        // With garbage before every frame, a misread frame can blank the row for a moment.
        EXPECT_TRUE(WaitUntil([&] { return In1() != QLatin1String("-"); }, 2000))
            << args.join(' ').toStdString();
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer holds freed memory back on purpose: there, memory says nothing.
        EXPECT_LE(residentMost - residentBefore, 8 * 1024) << args.join(' ').toStdString();
#endif
        form.reset();
    }
}

} // namespace
