#include "support/EventLoop.h"
#include "support/Files.h"

#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "ui/Desktop.h"
#include "ui/Form1.h"
#include "ui/Form2.h"
#include "ui/Form3.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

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

// The program in this process, with port 1 on a pseudo-terminal, past start-up.
class FaultTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SplashActive = false;
        Desktop::SetBeepHandler([] {});
        Desktop::SetEndProgramHandler([this] { ++ends; });
    }

    void TearDown() override
    {
        Desktop::SetEndProgramHandler([] {});
    }

    QString Path() const { return dir.filePath(QStringLiteral("Verbanel.ini")); }

    void WriteFile(const QByteArray& contents) { ASSERT_TRUE(WriteFileBytes(Path(), contents)); }

    QByteArray ReadFile() const { return ReadFileBytes(Path()); }

    void Start()
    {
        form = std::make_unique<Form1>(settings);
        QTimer::singleShot(0, [this] { form->AboutBox()->cmdOK->click(); });
        form->Form_Load();
    }

    QTemporaryDir dir;
    ProfileFile settings{Path()};
    Pty pty;
    std::unique_ptr<Form1> form;
    int ends = 0;
};

TEST_F(FaultTest, AVanishingDeviceLeavesTheProgramQuietAndExitStillStores)
{
    WriteFile("[Port Devices]\n1=" + pty.SlavePath().toLocal8Bit() + "\n");
    Start();
    ASSERT_TRUE(form->MSComm1.PortOpen());

    FrameSender sender(pty, 0x10);
    ASSERT_TRUE(WaitUntil([&] { return form->In[0]->Caption() == QLatin1String("16"); }));
    sender.Stop();
    pty.CloseMaster(); // the adapter is unplugged

    ASSERT_TRUE(WaitUntil([&] { return !form->MSComm1.PortOpen(); }, 2000));
    // Its number goes to the next terminal opened: it is not looked for again.
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral(" Comms Port 1: device lost"));
    // No busy loop: over half a second the process uses next to no time.
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunEventsFor(500);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.25 * clock.elapsed() / 1000.0);
    EXPECT_TRUE(form->NoSignalVisible());
    EXPECT_EQ(form->In[0]->Caption(), QStringLiteral("-"));

    form->FExit_Click();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(ReadFile().contains("[Calibration]\nCh1Min=16\nCh1Max=16\n"))
        << ReadFile().toStdString();
}

// The adapter behind a name of the user's (a symbolic link in Port Devices) is unplugged, then
// plugged in again as another device: the status line says so and frames come back by themselves.
TEST_F(FaultTest, ALostDeviceIsSaidAndFoundAgain)
{
    const QString link = dir.filePath(QStringLiteral("adapter"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    WriteFile("[Port Devices]\n1=" + link.toLocal8Bit() + "\n");
    Start();
    ASSERT_TRUE(form->MSComm1.PortOpen());
    {
        FrameSender sender(pty, 0x10);
        ASSERT_TRUE(WaitUntil([&] { return form->In[0]->Caption() == QLatin1String("16"); }));
    }
    const QByteArray stored = ReadFile();

    pty.CloseMaster();
    ASSERT_TRUE(QFile::remove(link));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return form->Label1->Caption() ==
                   QLatin1String(" Comms Port 1: device lost, waiting for it");
        },
        1000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(form->Label1->ToolTip().startsWith(link + QStringLiteral(" went away at ")))
        << form->Label1->ToolTip().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return form->NoSignalVisible(); }, 1000));
    RunEventsFor(1500); // looked for, not found
    EXPECT_EQ(form->Label1->Caption(),
              QStringLiteral(" Comms Port 1: device lost, waiting for it"));

    Pty replugged;
    ASSERT_TRUE(QFile::link(replugged.SlavePath(), link));
    ASSERT_TRUE(WaitUntil([&] { return form->MSComm1.PortOpen(); }, 2500));
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));
    EXPECT_TRUE(form->Label1->ToolTip().contains(QStringLiteral("frames a second")))
        << form->Label1->ToolTip().toStdString();
    FrameSender sender(replugged, 0x21);
    EXPECT_TRUE(WaitUntil([&] { return form->In[0]->Caption() == QLatin1String("33"); }));
    // A fresh calibration on the signal's return.
    EXPECT_EQ(form->Min[0]->Caption(), QStringLiteral("33"));
    sender.Stop();
    EXPECT_EQ(ReadFile(), stored);
}

// Choosing a port in the dialog while a lost device is awaited ends the wait.
TEST_F(FaultTest, OkWhileADeviceIsAwaitedOpensTheChoiceAndStopsLooking)
{
    const QString link = dir.filePath(QStringLiteral("adapter"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    WriteFile("[Port Devices]\n1=" + link.toLocal8Bit() + "\n2=" + pty.SlavePath().toLocal8Bit() +
              "\n");
    Start();
    Pty other;
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(other.SlavePath(), link)); // will be there for the next look
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !form->MSComm1.PortOpen(); }, 1000));

    QTimer::singleShot(0, [&] {
        form->PortDialog()->Combo5->setCurrentIndex(2); // port 3: nothing behind it
        form->PortDialog()->Command1->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("Unable to open COM 3!"));
    RunEventsFor(1500);
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("Unable to open COM 3!"));
}

TEST_F(FaultTest, AFloodFarAboveTheLineRateNeitherStarvesClicksNorPilesUp)
{
    for (const QStringList& args :
         {QStringList{"--flood"}, QStringList{"--flood", "--garbage", "1"}}) {
        QProcess sim;
        sim.setStandardErrorFile(QProcess::nullDevice());
        sim.start(QStringLiteral(VERBANEL_SIM_PATH), args);
        ASSERT_TRUE(sim.waitForReadyRead(5000));
        WriteFile("[Port Devices]\n1=" + sim.readLine().trimmed() + "\n");
        Start();
        ASSERT_TRUE(form->MSComm1.PortOpen());
        RunEventsFor(300);

        int clicks = 0;
        QObject::connect(form->Command1, &QPushButton::clicked, [&] { ++clicks; });
        qint64 largestBacklog = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A click queued behind the flood, as the window system would deliver it.
            const QPointF centre = QRectF(form->Command1->rect()).center();
            const QPointF global = form->Command1->mapToGlobal(centre);
            QCoreApplication::postEvent(form->Command1,
                                        new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
            QCoreApplication::postEvent(form->Command1,
                                        new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
            ASSERT_TRUE(WaitUntil(
                [&] {
                    largestBacklog = std::max(largestBacklog, form->MSComm1.InBufferCount());
                    return clicks == attempt + 1;
                },
                2000))
                << args.join(' ').toStdString();
        }
        // The stream really flowed meanwhile, and what waited stayed within the read buffers.
        EXPECT_NE(form->In[0]->Caption(), QStringLiteral("-")) << args.join(' ').toStdString();
        EXPECT_LE(largestBacklog, 128 * 1024);
        form.reset();
        sim.kill();
        sim.waitForFinished(3000);
    }
}

TEST_F(FaultTest, UnreadableSettingsFilesGiveTheDefaults)
{
    QByteArray junk(64 * 1024, '\0');
    QRandomGenerator random(20261213);
    for (char& c : junk)
        c = static_cast<char>(random.bounded(256));
    QByteArray large;
    while (large.size() < 10 * 1024 * 1024)
        large += "[Other " + QByteArray::number(large.size()) + "]\nkey=value ; with a comment\n\n";
    const std::pair<const char*, QByteArray> files[] = {
        {"binary junk", junk},
        {"10 MB of other sections", large},
        {"no line break", QByteArray(200 * 1024, 'x') + "[Mode Settings]Mode1=False"},
        {"NUL bytes in the names",
         QByteArray("[Mode\0Settings]\nMode1=False\n[Calibration]\nCh1\0Min=5\n", 52)},
    };
    for (const auto& [what, contents] : files) {
        WriteFile(contents);
        Start();
        EXPECT_TRUE(form->Mode1->isChecked()) << what;
        EXPECT_FALSE(form->Mode2->isChecked()) << what;
        EXPECT_EQ(form->Check[0]->Value(), 0) << what;
        EXPECT_EQ(form->Monitor().Stats().ChMin[0], 1000) << what;
        EXPECT_EQ(form->Monitor().Stats().ChMax[7], 0) << what;
        EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("19200,N,8,1")) << what;
        EXPECT_EQ(form->MSComm1.CommPort(), 1) << what;
    }
}

} // namespace
