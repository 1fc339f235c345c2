#include "support/EventLoop.h"
#include "support/Files.h"

#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "ui/Desktop.h"
#include "ui/Form1.h"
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

    std::atomic<bool> stop = false;
    std::thread sender([&] {
        const char frame[] = "\xff\x10\x20\x30\x40\x50\x60\x70\x80";
        while (!stop) {
            try {
                pty.Write(std::string_view(frame, 9));
            } catch (...) {
                return; // the master is gone
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return form->In[0]->Caption() == QLatin1String("16"); }));
    stop = true;
    sender.join();
    pty.CloseMaster(); // the adapter is unplugged

    ASSERT_TRUE(WaitUntil([&] { return !form->MSComm1.PortOpen(); }, 2000));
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
