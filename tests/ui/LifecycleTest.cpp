/*
 * Drives the program's start-up, shutdown and dialogs through the main window in this process, and
 * checks what reaches the status label, the port, the settings file, the beep count and the end
 * count. Each test writes the settings file, creates the window, then calls Form_Load or a menu
 * handler. When a call opens a dialog, it blocks in that dialog's modal loop, so the action
 * InModal scheduled before the call fires inside that loop and closes the dialog, letting the call
 * return. The shared SplashActive flag and Desktop's two handlers are set per test so that no test
 * sees another's state.
 */
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "ui/Desktop.h"
#include "ui/Form1.h"
#include "ui/Form2.h"
#include "ui/Form3.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The program in this process: a settings file in a temporary folder whose port 1 leads to a
// pseudo-terminal, the main window, and beeps and the program's end counted instead of done.
class LifecycleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // SplashActive is global and outlives each window: the about box sets and clears it, and
        // several tests read it after a splash is closed.
        SplashActive = false;
        // Both handlers capture this, so TearDown replaces them to keep any later beep or end from
        // reaching a destroyed fixture.
        Desktop::SetBeepHandler([this] { ++beeps; });
        Desktop::SetEndProgramHandler([this] { ++ends; });
    }

    void TearDown() override
    {
        Desktop::SetBeepHandler([] {});
        Desktop::SetEndProgramHandler([] {});
    }

    QString Path() const { return dir.filePath(QStringLiteral("Verbanel.ini")); }

    // The settings file: the given lines, and port 1 leading to the pseudo-terminal.
    void WriteSettings(const QString& lines, const QString& port1 = {})
    {
        // An empty port1 means the pseudo-terminal; a test passes another device path, such as an
        // absent one, to make opening fail. The devices section follows the test's own lines,
        // which is why a stored file starts with those lines and then "[Port Devices]".
        const QString devices =
            QStringLiteral("[Port Devices]\n1=%1\n").arg(port1.isEmpty() ? pty.SlavePath() : port1);
        ASSERT_TRUE(WriteFileBytes(Path(), (lines + devices).toLatin1()));
    }

    QByteArray FileContents() const { return ReadFileBytes(Path()); }

    // Runs the action once the next modal loop (a dialog's) is running.
    static void InModal(std::function<void()> action, int delayMs = 0)
    {
        // A queued single-shot runs only once an event loop processes events. The blocking call
        // after it opens a dialog whose modal loop does that, so it must be scheduled before that
        // call. The delay leaves time for the dialog to show before the action checks it.
        QTimer::singleShot(delayMs, std::move(action));
    }

    // Start-up, with the splash closed at once by its OK button.
    void LoadClosingSplashByOk()
    {
        // Scheduled first: Form_Load does not return until the splash's modal loop ends on this
        // click.
        InModal([this] { form->AboutBox()->cmdOK->click(); });
        form->Form_Load();
    }

    // Replaces any earlier window. Every test writes its settings before calling this.
    void Create() { form = std::make_unique<Form1>(settings); }

    // Declared before settings, so the folder exists when settings is built from Path().
    QTemporaryDir dir;
    ProfileFile settings{Path()};
    Pty pty;
    std::unique_ptr<Form1> form;
    int beeps = 0;
    int ends = 0;
};

// With no lines, the file holds only the devices section, and start-up falls back to its defaults
// throughout.
TEST_F(LifecycleTest, FirstStartRestoresDefaultsAndOpensPort1)
{
    WriteSettings(QString());
    Create();
    // Before Form_Load the status shows the layout's own caption; start-up replaces it.
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("Label1"));
    LoadClosingSplashByOk();
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(form->MSComm1.RThreshold(), 1);
    EXPECT_EQ(form->MSComm1.InputLen(), 1);
    EXPECT_TRUE(form->MSComm1.RTSEnable());
    EXPECT_FALSE(form->MSComm1.DTREnable());
    EXPECT_TRUE(form->Mode1->isChecked());
    EXPECT_FALSE(form->Mode2->isChecked());
    for (CheckBox* box : form->Check)
        EXPECT_EQ(box->Value(), 0);
    // 1000 is the minimum each channel starts from, the same value a fresh calibration resets to.
    EXPECT_EQ(form->Monitor().Stats().ChMin,
              (std::array<double, 8>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(beeps, 0);
    ASSERT_NE(form->AboutBox(), nullptr);
    EXPECT_TRUE(form->AboutBox()->isHidden());
    EXPECT_FALSE(form->AboutBox()->Timer1.isActive());
    EXPECT_FALSE(SplashActive);
}

TEST_F(LifecycleTest, SplashClosesItselfAfter2000MsWhileTheWatchdogTicks)
{
    WriteSettings(QStringLiteral("[Calibration]\nCh1Min=5\n"));
    Create();
    QElapsedTimer clock;
    clock.start();
    bool shownAsSplash = false;
    // At 100 ms into the modal loop, the box shows as a splash while the main window is still
    // hidden.
    InModal([&] { shownAsSplash = form->AboutBox()->isVisible() && form->isHidden(); }, 100);
    form->Form_Load();
    // Nothing closes the splash here, so Form_Load returns only after the box's own 2000 ms timer.
    // The 1990 bound allows for timer coarseness.
    EXPECT_GE(clock.elapsed(), 1990);
    EXPECT_TRUE(shownAsSplash);
    EXPECT_TRUE(form->AboutBox()->isHidden());
    EXPECT_EQ(form->AboutBox()->Label1->Caption(), QStringLiteral("Version 1.0.4"));

    // The watchdog counted from the window's creation: No signal, with the timer stopped.
    EXPECT_TRUE(form->NoSignalVisible());
    // The watchdog ran during the 2 s splash with no input, so it has already shown No signal and
    // stopped itself.
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Monitor().Stats().ChMin[0], 5);
    // The first byte starts a fresh calibration, once.
    pty.Write(std::string_view("\x01", 1));
    ASSERT_TRUE(WaitUntil([&] { return !form->NoSignalVisible(); }));
    EXPECT_EQ(form->Monitor().Stats().ChMin[0], 1000);
}

TEST_F(LifecycleTest, StoredValuesThatCannotApplyBeepAndStartUpGoesOn)
{
    // Each case holds settings lines, the beeps start-up should count for them, and the status
    // caption that should follow.
    struct Case
    {
        const char* Lines;
        int Beeps;
        const char* Status;
    };
    const Case cases[] = {
        // A Reverse box refuses 7 and keeps its state.
        {"[Reverse Settings]\nChannel3=7\nChannel2=1x\n", 1, " Comms Port 1: 19200,N,8,1"},
        // Two field steps fail, then the port refuses the rebuilt ",,6,0".
        {"[Port Settings]\nSettings=9600\n", 3, " Comms Port 1: ,,6,0"},
        {"[Port Settings]\nSettings=\n", 5, " Comms Port 1: ,,,"},
        // Port 0 is refused; the port keeps its number 1 and that one opens.
        {"[Port Settings]\nPort=x\n", 1, " Comms Port 1: 19200,N,8,1"},
        {"[Port Settings]\nPort=12\nSettings=9600,n,8,1\n", 0, " Comms Port 1: 9600,N,8,1"},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh window, so the count restarts per case.
        beeps = 0;
        WriteSettings(QString::fromLatin1(c.Lines));
        Create();
        LoadClosingSplashByOk();
        EXPECT_EQ(beeps, c.Beeps) << c.Lines;
        EXPECT_EQ(form->Label1->Caption(), QString::fromLatin1(c.Status)) << c.Lines;
        EXPECT_TRUE(form->MSComm1.PortOpen()) << c.Lines;
    }
    // The first case is run again to inspect the boxes. Channel3=7 is refused, so box 3 (index 2)
    // stays at 0. "1x" ends as 1 on box 2 without a beep of its own: that case counts only the one
    // beep for 7.
    WriteSettings(QString::fromLatin1(cases[0].Lines));
    Create();
    LoadClosingSplashByOk();
    EXPECT_EQ(form->Check[2]->Value(), 0);
    EXPECT_EQ(form->Check[1]->Value(), 1);
}

TEST_F(LifecycleTest, APortThatCannotOpenIsReportedAndExitStillStoresEverything)
{
    WriteSettings(QStringLiteral("[Port Settings]\nPort=x\n"),
                  QStringLiteral("/dev/verbanel-absent"));
    Create();
    LoadClosingSplashByOk();
    // Port 0 was refused (one beep), port 1 kept and failed to open (another).
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("Unable to open COM 0!"));
    EXPECT_FALSE(form->Label1->ToolTip().isEmpty());
    EXPECT_FALSE(form->MSComm1.PortOpen());

    // The Exit item goes through shutdown: the end handler is counted once, and every section is
    // written back.
    form->FExit_Click();
    EXPECT_EQ(ends, 1);
    const QByteArray file = FileContents();
    EXPECT_TRUE(file.contains(
        "[Reverse Settings]\nChannel1=0\nChannel2=0\nChannel3=0\nChannel4=0\n"
        "[Mode Settings]\nMode1=True\nMode2=False\n[Calibration]\nCh1Min=1000\nCh1Max=0\n"))
        << file.toStdString();
    EXPECT_TRUE(file.endsWith("Ch8Min=1000\nCh8Max=0\n"));
    // The file keeps the test's own lines and the devices section first, with the stored sections
    // after them.
    EXPECT_TRUE(file.startsWith("[Port Settings]\nPort=x\n[Port Devices]\n"));
}

TEST_F(LifecycleTest, ASilentRunStoresTheCalibrationItRead)
{
    // The test covers a leading space (" 12.5" read as 12.5), text that is no number ("abc" stored
    // as 0) and mode words in varying case.
    WriteSettings(QStringLiteral("[Calibration]\nCh1Min= 12.5\nCh1Max=200\nCh2Min=abc\n[Mode "
                                 "Settings]\nMode1=true\nMode2=T\n"));
    Create();
    LoadClosingSplashByOk();
    EXPECT_TRUE(form->Mode2->isChecked());
    EXPECT_FALSE(form->Mode1->isChecked());
    ASSERT_TRUE(form->Check[3]->SetValue(2));
    // Closing the window counts one end, as Exit does, and stores the same sections.
    form->close(); // the window's close button: the same shutdown
    EXPECT_EQ(ends, 1);
    const QByteArray file = FileContents();
    EXPECT_TRUE(file.contains("Ch1Min=12.5\nCh1Max=200\nCh2Min=0\n")) << file.toStdString();
    // Mode words are written back as "True" and "False" whatever case they were read in.
    EXPECT_TRUE(file.contains("Mode1=False\nMode2=True\n"));
    EXPECT_TRUE(file.contains("Channel4=2\n"));
}

TEST_F(LifecycleTest, StoredCalibrationNeverReachesTheLabels)
{
    WriteSettings(QStringLiteral("[Calibration]\nCh1Min=3\nCh1Max=254.5\n"));
    Create();
    LoadClosingSplashByOk();
    // One frame of eight 100s between sync bytes. The first byte starts a fresh calibration, so
    // the stored 3 and 254.5 are discarded and both Min and Max show 100.
    pty.Write(std::string_view("\xff\x64\x64\x64\x64\x64\x64\x64\x64\xff", 10));
    ASSERT_TRUE(WaitUntil([&] { return form->In[0]->Caption() == QLatin1String("100"); }));
    EXPECT_EQ(form->Min[0]->Caption(), QStringLiteral("100"));
    EXPECT_EQ(form->Max[0]->Caption(), QStringLiteral("100"));
}

TEST_F(LifecycleTest, OkEnterAndEscCloseTheSplashAtOnce)
{
    // The splash is closed by a mouse click on OK (0), by Return (1) or by Escape (2).
    for (int way = 0; way < 3; ++way) {
        // Reset each round, since each round loads a new window and splash.
        SplashActive = false;
        WriteSettings(QString());
        Create();
        InModal(
            [&] {
                Form3* box = form->AboutBox();
                if (way == 0)
                    QTest::mouseClick(box->cmdOK, Qt::LeftButton);
                else
                    QTest::keyClick(box, way == 1 ? Qt::Key_Return : Qt::Key_Escape);
            },
            50);
        QElapsedTimer clock;
        clock.start();
        form->Form_Load();
        // Well under the 2000 ms self-close, so the closing came from the input, not the timer.
        EXPECT_LT(clock.elapsed(), 1500) << way;
        EXPECT_FALSE(form->AboutBox()->Timer1.isActive()) << way;
        EXPECT_FALSE(SplashActive);
    }
}

TEST_F(LifecycleTest, HelpAboutStaysUpUntilOk)
{
    WriteSettings(QString());
    Create();
    LoadClosingSplashByOk();
    bool stayed = false;
    InModal(
        [&] {
            Form3* box = form->AboutBox();
            // Opened from the menu, the box shows with its timer stopped; only the input closes
            // it.
            stayed = box->isVisible() && !box->Timer1.isActive();
            QTest::keyClick(box, Qt::Key_Escape);
        },
        100);
    form->AMenu_Click();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(form->AboutBox()->isHidden());
}

TEST_F(LifecycleTest, ASplashClosedByItsCloseButtonMakesTheNextAboutCloseItself)
{
    WriteSettings(QString());
    Create();
    // The close button destroys the box rather than hiding it, and the OK path that clears
    // SplashActive never runs.
    InModal([&] { form->AboutBox()->close(); }, 50);
    form->Form_Load();
    EXPECT_EQ(form->AboutBox(), nullptr); // destroyed, to be created again
    // The flag left set is what makes the next box run its timer like a splash.
    EXPECT_TRUE(SplashActive);
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));

    // Created again, its timer runs: it closes itself like the splash.
    bool running = false;
    InModal(
        [&] {
            running = form->AboutBox()->Timer1.isActive();
            // The timer's handler is called at once, so the test need not wait out the timer.
            form->AboutBox()->Timer1_Timer();
        },
        50);
    form->AMenu_Click();
    EXPECT_TRUE(running);
    EXPECT_FALSE(SplashActive);

    // Later showings stay up until OK.
    InModal(
        [&] {
            running = form->AboutBox()->Timer1.isActive();
            form->AboutBox()->cmdOK->click();
        },
        50);
    form->AMenu_Click();
    EXPECT_FALSE(running);
}

TEST_F(LifecycleTest, AnAboutClosedByItsCloseButtonIsCreatedAgainHiddenAndStopped)
{
    WriteSettings(QString());
    Create();
    LoadClosingSplashByOk();
    // QPointer becomes null once the box it points to is destroyed, which is how the test detects
    // the replacement.
    const QPointer<Form3> first = form->AboutBox();
    InModal([&] { form->AboutBox()->close(); }, 50);
    form->AMenu_Click();
    ASSERT_NE(form->AboutBox(), nullptr);
    EXPECT_TRUE(first.isNull()); // the old box was destroyed, and this one created anew
    EXPECT_TRUE(form->AboutBox()->isHidden());
    EXPECT_FALSE(form->AboutBox()->Timer1.isActive());
    EXPECT_TRUE(SplashActive); // set by the new box's load; its OK action clears it
    InModal([&] { form->AboutBox()->cmdOK->click(); }, 50);
    form->AMenu_Click();
    EXPECT_FALSE(SplashActive);
}

TEST_F(LifecycleTest, PortDialogStartsFromTheFieldsInUse)
{
    struct Case
    {
        const char* Lines;
        // The order is port, speed, parity, data bits and stop bits.
        QStringList Selected; // Combo5, Combo1, Combo2, Combo3, Combo4
    };
    const Case cases[] = {
        {"", {"1", "19200", "N", "8", "1"}},
        {"[Port Settings]\nPort=2\nSettings=9600,E,7,2\n", {"2", "9600", "E", "7", "2"}},
        // Fields that are none of the items keep the defaults.
        {"[Port Settings]\nPort=7\nSettings=38400,N,3,1\n", {"1", "19200", "N", "8", "1"}},
    };
    for (const Case& c : cases) {
        WriteSettings(QString::fromLatin1(c.Lines));
        Create();
        LoadClosingSplashByOk();
        QStringList selected;
        InModal([&] {
            Form2* dialog = form->PortDialog();
            for (QComboBox* list :
                 {dialog->Combo5, dialog->Combo1, dialog->Combo2, dialog->Combo3, dialog->Combo4})
                selected << list->currentText();
            // Only the port and the speed can be chosen; the other three fields are carried over
            // from the settings in use.
            EXPECT_TRUE(dialog->Combo5->isEnabled() && dialog->Combo1->isEnabled());
            EXPECT_FALSE(dialog->Combo2->isEnabled() || dialog->Combo3->isEnabled() ||
                         dialog->Combo4->isEnabled());
            // Command2 closes the dialog without storing anything (see the Close test below).
            dialog->Command2->click();
        });
        form->CMenu_Click();
        EXPECT_EQ(selected, c.Selected) << c.Lines;
    }
}

TEST_F(LifecycleTest, APortHeldByAnotherProgramNamesItInTheTooltip)
{
    QProcess holder;
    // The logging program opens the pseudo-terminal and holds it while it runs.
    holder.start(QStringLiteral(VERBANEL_LOG_PATH), {pty.SlavePath()});
    // Its first output is the CSV header, written only once it has the port open.
    ASSERT_TRUE(holder.waitForReadyRead(5000)); // its CSV header: the port is open
    WriteSettings(QString());
    Create();
    LoadClosingSplashByOk();
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("Unable to open COM 1!"));
    // By its lock file or by its open descriptor, whichever the port's lock leaves.
    EXPECT_TRUE(form->Label1->ToolTip().contains(
        QStringLiteral("Process %1 (verbanel-log)").arg(holder.processId())))
        << form->Label1->ToolTip().toStdString();
    holder.terminate(); // ends it cleanly, its lock file with it
    holder.waitForFinished();
}

TEST_F(LifecycleTest, OkReopensThePortStoresBothKeysAndResetsTheCalibration)
{
    // A pseudo-terminal takes no parity or short characters, so two stop bits show the fields
    // that the dialog carries over unchanged.
    WriteSettings(QStringLiteral("[Port Settings]\nSettings=19200,N,8,2\n"));
    Create();
    LoadClosingSplashByOk();
    ASSERT_EQ(beeps, 0);
    // Changed by hand, so that the reset to 1000 after OK shows.
    form->Monitor().Stats().ChMin.fill(5);
    InModal([&] {
        // The test picks 9600 and presses Return, which answers as OK.
        form->PortDialog()->Combo1->setCurrentIndex(0); // 9600
        QTest::keyClick(form->PortDialog()->Combo1, Qt::Key_Return);
    });
    form->CMenu_Click();
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral(" Comms Port 1: 9600,N,8,2"))
        << form->Label1->ToolTip().toStdString();
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("9600,N,8,2"));
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->Monitor().Stats().ChMin[0], 1000);
    // Both keys are written, Settings before Port, and the two stop bits are kept.
    EXPECT_TRUE(FileContents().startsWith("[Port Settings]\nSettings=9600,N,8,2\nPort=1\n"));
}

TEST_F(LifecycleTest, OkWithAPortThatCannotOpenStoresTheChoiceAnyway)
{
    // The lowercase parity letter is stored back in upper case after OK.
    WriteSettings(QStringLiteral("[Port Settings]\nSettings=19200,e,7,2\n"),
                  QStringLiteral("/dev/verbanel-absent"));
    Create();
    LoadClosingSplashByOk();
    InModal([&] {
        // Index 3 is port 4, and no device path is set for it.
        form->PortDialog()->Combo5->setCurrentIndex(3); // port 4: no device behind it here
        form->PortDialog()->Command1->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("Unable to open COM 4!"));
    EXPECT_FALSE(form->Label1->ToolTip().isEmpty());
    EXPECT_EQ(beeps, 2); // port 1 at start-up, port 4 now
    EXPECT_FALSE(form->MSComm1.PortOpen());
    // The parity and data bits in use are carried over unchanged.
    EXPECT_TRUE(FileContents().startsWith("[Port Settings]\nSettings=19200,E,7,2\nPort=4\n"))
        << FileContents().toStdString();
}

TEST_F(LifecycleTest, CloseAndTheCloseButtonChangeNothingButTheCalibration)
{
    WriteSettings(QString());
    Create();
    LoadClosingSplashByOk();
    const QByteArray before = FileContents();

    // Command2 still resets the calibration, though it stores nothing and leaves the port as it
    // was.
    form->Monitor().Stats().ChMin.fill(5);
    InModal([&] {
        form->PortDialog()->Combo1->setCurrentIndex(0);
        form->PortDialog()->Command2->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(form->Monitor().Stats().ChMin[0], 1000);
    EXPECT_EQ(FileContents(), before);
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("19200,N,8,1"));

    // The next opening shows the choice as the user left it; the close button then destroys it.
    QString shown;
    form->Monitor().Stats().ChMin.fill(5);
    InModal([&] {
        shown = form->PortDialog()->Combo1->currentText();
        QTest::keyClick(form->PortDialog(), Qt::Key_Escape);
        // Escape leaves the dialog open; only the close button below ends it here.
        EXPECT_TRUE(form->PortDialog()->isVisible()); // nothing answers Escape
        form->PortDialog()->close();
    });
    form->CMenu_Click();
    EXPECT_EQ(shown, QStringLiteral("9600"));
    // The close button destroys the dialog, so the next opening builds a new one.
    EXPECT_EQ(form->PortDialog(), nullptr);
    EXPECT_EQ(form->Monitor().Stats().ChMin[0], 1000);

    // Created again: the fields in use.
    InModal([&] {
        shown = form->PortDialog()->Combo1->currentText();
        form->PortDialog()->Command2->click();
    });
    form->CMenu_Click();
    // The new dialog starts from the fields in use, not from the 9600 left in the destroyed one.
    EXPECT_EQ(shown, QStringLiteral("19200"));
    EXPECT_EQ(FileContents(), before);
}

// Saves images of the about box and the port dialog in the test output folder. Nothing compares
// them; a person looks at them.
TEST_F(LifecycleTest, WritesScreenshotsOfTheDialogsForAPersonToLookAt)
{
    WriteSettings(QString());
    Create();
    // Each grab happens while its dialog is up inside the modal loop, just before the dialog is
    // closed.
    const QDir out(QStringLiteral(VERBANEL_TEST_OUTPUT_DIR));
    InModal(
        [&] {
            EXPECT_TRUE(form->AboutBox()->grab().save(out.filePath(QStringLiteral("Form3.png"))));
            form->AboutBox()->cmdOK->click();
        },
        50);
    form->Form_Load();
    InModal(
        [&] {
            EXPECT_TRUE(form->PortDialog()->grab().save(out.filePath(QStringLiteral("Form2.png"))));
            form->PortDialog()->Command2->click();
        },
        50);
    form->CMenu_Click();
}

} // namespace
