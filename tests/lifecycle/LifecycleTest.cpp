// What the windows add to start-up, shutdown and the port dialog: the splash and the About box
// with their timing and keys, the dialog's lists, keys and re-creation, and the close button.
// The rules themselves are tested with a recording view in tests/settings.
#include "ui/Timer.h"
#include "ui/WindowTest.h"

#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

namespace {

class LifecycleTest : public WindowTest
{
protected:
    // The calibration as exit stores it: whether it was started afresh shows there.
    QByteArray StoredCh1Min()
    {
        form->FExit_Click();
        const QByteArray file = folder.Read();
        const qsizetype at = file.indexOf("Ch1Min=");
        return file.mid(at + 7, file.indexOf('\n', at) - at - 7);
    }

    static QComboBox* List(QDialog* dialog, const char* name)
    {
        return Control<QComboBox>(dialog, QLatin1String(name));
    }
    static QPushButton* Button(QDialog* dialog, const char* name)
    {
        return Control<QPushButton>(dialog, QLatin1String(name));
    }
    static bool TimerRuns(QObject* box)
    {
        return Control<Timer>(box, QStringLiteral("Timer1"))->Enabled();
    }
};

TEST_F(LifecycleTest, SplashClosesItselfAfter2000MsWhileTheWatchdogTicks)
{
    WriteSettings("[Calibration]\nCh1Min=5\n");
    Create();
    QElapsedTimer clock;
    clock.start();
    bool shownAsSplash = false;
    InModal([&] { shownAsSplash = AboutBox()->isVisible() && form->isHidden(); }, 100);
    form->Form_Load();
    EXPECT_GE(clock.elapsed(), 1990);
    EXPECT_TRUE(shownAsSplash);
    ASSERT_NE(AboutBox(), nullptr);
    EXPECT_TRUE(AboutBox()->isHidden());
    EXPECT_FALSE(TimerRuns(AboutBox()));
    EXPECT_EQ(Control<Label>(AboutBox(), QStringLiteral("Label1"))->Caption(),
              QStringLiteral("Version 1.0.4"));
    EXPECT_EQ(Find<Label>("Label1")->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));

    // The watchdog counted from the window's creation: No signal, with the timer stopped.
    EXPECT_TRUE(form->NoSignalVisible());
    EXPECT_FALSE(Control<Timer>(form.get(), QStringLiteral("Timer1"))->Enabled());
    // The first byte starts a fresh calibration.
    pty.Write(std::string_view("\x01", 1));
    ASSERT_TRUE(WaitUntil([&] { return !form->NoSignalVisible(); }));
    EXPECT_EQ(StoredCh1Min(), "1000");
}

TEST_F(LifecycleTest, ASilentRunKeepsTheStoredCalibrationAndTheCloseButtonRunsTheShutdown)
{
    WriteSettings("[Calibration]\nCh1Min=5\n");
    Create();
    LoadClosingSplashByOk();
    form->close();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(folder.Read().contains("[Calibration]\nCh1Min=5\nCh1Max=0\n"))
        << folder.Read().toStdString();
}

TEST_F(LifecycleTest, StoredCalibrationNeverReachesTheLabels)
{
    WriteSettings("[Calibration]\nCh1Min=3\nCh1Max=254.5\n");
    Create();
    LoadClosingSplashByOk();
    pty.Write(std::string_view("\xff\x64\x64\x64\x64\x64\x64\x64\x64\xff", 10));
    ASSERT_TRUE(WaitUntil([&] { return Find<Label>("In1")->Caption() == QLatin1String("100"); }));
    EXPECT_EQ(Find<Label>("Min1")->Caption(), QStringLiteral("100"));
    EXPECT_EQ(Find<Label>("Max1")->Caption(), QStringLiteral("100"));
}

TEST_F(LifecycleTest, OkEnterAndEscCloseTheSplashAtOnce)
{
    for (int way = 0; way < 3; ++way) {
        WriteSettings("");
        Create();
        InModal(
            [&] {
                if (way == 0)
                    QTest::mouseClick(Button(AboutBox(), "cmdOK"), Qt::LeftButton);
                else
                    QTest::keyClick(AboutBox(), way == 1 ? Qt::Key_Return : Qt::Key_Escape);
            },
            50);
        QElapsedTimer clock;
        clock.start();
        form->Form_Load();
        EXPECT_LT(clock.elapsed(), 1500) << way;
        EXPECT_FALSE(TimerRuns(AboutBox())) << way;
    }
}

TEST_F(LifecycleTest, HelpAboutStaysUpUntilOk)
{
    WriteSettings("");
    Create();
    LoadClosingSplashByOk();
    bool stayed = false;
    InModal(
        [&] {
            stayed = AboutBox()->isVisible() && !TimerRuns(AboutBox());
            QTest::keyClick(AboutBox(), Qt::Key_Escape);
        },
        100);
    form->AMenu_Click();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(AboutBox()->isHidden());
}

TEST_F(LifecycleTest, ASplashClosedByItsCloseButtonMakesTheNextAboutCloseItself)
{
    WriteSettings("");
    Create();
    InModal([&] { AboutBox()->close(); }, 50);
    form->Form_Load();
    EXPECT_EQ(AboutBox(), nullptr); // destroyed, to be created again
    EXPECT_EQ(Find<Label>("Label1")->Caption(), QStringLiteral(" Comms Port 1: 19200,N,8,1"));

    // Created again, its timer runs: it closes itself 2000 ms later, like the splash.
    QElapsedTimer clock;
    clock.start();
    form->AMenu_Click();
    EXPECT_GE(clock.elapsed(), 1990);
    EXPECT_LT(clock.elapsed(), 5000);

    // Later showings stay up until OK.
    bool running = true;
    InModal(
        [&] {
            running = TimerRuns(AboutBox());
            Button(AboutBox(), "cmdOK")->click();
        },
        50);
    form->AMenu_Click();
    EXPECT_FALSE(running);
}

TEST_F(LifecycleTest, AnAboutClosedByItsCloseButtonIsCreatedAgainHiddenAndStopped)
{
    WriteSettings("");
    Create();
    LoadClosingSplashByOk();
    const QPointer<Form3> first = AboutBox();
    InModal([&] { AboutBox()->close(); }, 50);
    form->AMenu_Click();
    ASSERT_NE(AboutBox(), nullptr);
    EXPECT_TRUE(first.isNull()); // the old box was destroyed, and this one created anew
    EXPECT_TRUE(AboutBox()->isHidden());
    EXPECT_FALSE(TimerRuns(AboutBox()));
    // Its next showing stays up until OK.
    bool stayed = false;
    InModal(
        [&] {
            stayed = AboutBox()->isVisible() && !TimerRuns(AboutBox());
            Button(AboutBox(), "cmdOK")->click();
        },
        100);
    form->AMenu_Click();
    EXPECT_TRUE(stayed);
}

TEST_F(LifecycleTest, PortDialogStartsFromTheFieldsInUse)
{
    struct Case
    {
        const char* Lines;
        QStringList Selected; // Combo5, Combo1, Combo2, Combo3, Combo4
    };
    const Case cases[] = {
        {"", {"1", "19200", "N", "8", "1"}},
        {"[Port Settings]\nPort=2\nSettings=9600,E,7,2\n", {"2", "9600", "E", "7", "2"}},
        // Fields that are none of the items keep the defaults.
        {"[Port Settings]\nPort=7\nSettings=38400,N,3,1\n", {"1", "19200", "N", "8", "1"}},
    };
    for (const Case& c : cases) {
        WriteSettings(c.Lines);
        Create();
        LoadClosingSplashByOk();
        QStringList selected;
        InModal([&] {
            QDialog* dialog = PortDialog();
            for (const char* list : {"Combo5", "Combo1", "Combo2", "Combo3", "Combo4"})
                selected << List(dialog, list)->currentText();
            EXPECT_TRUE(List(dialog, "Combo5")->isEnabled() && List(dialog, "Combo1")->isEnabled());
            EXPECT_FALSE(List(dialog, "Combo2")->isEnabled() ||
                         List(dialog, "Combo3")->isEnabled() ||
                         List(dialog, "Combo4")->isEnabled());
            Button(dialog, "Command2")->click();
        });
        form->CMenu_Click();
        EXPECT_EQ(selected, c.Selected) << c.Lines;
    }
}

// A screen reader names each list of the port dialog by the label above it (the relation a
// desktop's accessibility bus reports), not by its value.
TEST_F(LifecycleTest, TheDialogsListsAreNamedByTheirLabels)
{
    WriteSettings("");
    Create();
    LoadClosingSplashByOk();
    QStringList names;
    InModal([&] {
        QDialog* dialog = PortDialog();
        for (const char* list : {"Combo5", "Combo1", "Combo3", "Combo2", "Combo4"}) {
            const auto labels = QAccessible::queryAccessibleInterface(List(dialog, list))
                                    ->relations(QAccessible::Label);
            names << (labels.size() == 1 ? labels.front().first->text(QAccessible::Name)
                                         : QStringLiteral("%1 labels").arg(labels.size()));
        }
        Button(dialog, "Command2")->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(names, (QStringList{"Port", "Baud Rate", "Data Bits", "Parity", "Stop Bits"}));
}

TEST_F(LifecycleTest, EnterInTheDialogPressesOkAndTheCalibrationStartsAfresh)
{
    // A pseudo-terminal takes no parity or short characters, so two stop bits show the fields
    // that the dialog carries over unchanged.
    WriteSettings("[Port Settings]\nSettings=19200,N,8,2\n[Calibration]\nCh1Min=5\n");
    Create();
    LoadClosingSplashByOk();
    InModal([&] {
        List(PortDialog(), "Combo1")->setCurrentIndex(0); // 9600
        QTest::keyClick(List(PortDialog(), "Combo1"), Qt::Key_Return);
    });
    form->CMenu_Click();
    EXPECT_EQ(Find<Label>("Label1")->Caption(), QStringLiteral(" Comms Port 1: 9600,N,8,2"));
    EXPECT_TRUE(Port().PortOpen());
    EXPECT_EQ(Port().Settings(), QStringLiteral("9600,N,8,2"));
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(PortDialog()->isHidden());
    EXPECT_EQ(StoredCh1Min(), "1000");
}

TEST_F(LifecycleTest, CloseAndTheCloseButtonChangeNothingButTheCalibration)
{
    WriteSettings("[Calibration]\nCh1Min=5\n");
    Create();
    LoadClosingSplashByOk();
    const QByteArray before = folder.Read();

    InModal([&] {
        List(PortDialog(), "Combo1")->setCurrentIndex(0);
        Button(PortDialog(), "Command2")->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(folder.Read(), before);
    EXPECT_EQ(Port().Settings(), QStringLiteral("19200,N,8,1"));

    // The next opening shows the choice as the user left it; the close button then destroys it.
    QString shown;
    InModal([&] {
        shown = List(PortDialog(), "Combo1")->currentText();
        QTest::keyClick(PortDialog(), Qt::Key_Escape);
        EXPECT_TRUE(PortDialog()->isVisible()); // nothing answers Escape
        PortDialog()->close();
    });
    form->CMenu_Click();
    EXPECT_EQ(shown, QStringLiteral("9600"));
    EXPECT_EQ(PortDialog(), nullptr);

    // Created again: the fields in use.
    InModal([&] {
        shown = List(PortDialog(), "Combo1")->currentText();
        Button(PortDialog(), "Command2")->click();
    });
    form->CMenu_Click();
    EXPECT_EQ(shown, QStringLiteral("19200"));
    EXPECT_EQ(folder.Read(), before);
    EXPECT_EQ(StoredCh1Min(), "1000");
}

// On a dark desktop the About box's texts take the palette's window text, as the main window's
// do, rather than staying black on dark.
TEST_F(LifecycleTest, TheAboutBoxReadsOnADarkPalette)
{
    WriteSettings("");
    Create();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    InModal(
        [&] {
            AboutBox()->setPalette(dark);
            const QImage about = AboutBox()->Client()->grab().toImage();
            // The title and the credit line, each in its own band of the box.
            for (const char* name : {"Title", "lblDisclaimer"}) {
                const QRect logical = Control<Label>(AboutBox(), QLatin1String(name))->Geometry();
                const qreal ratio = about.devicePixelRatio();
                const QRect band =
                    QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio)
                        .toAlignedRect()
                        .intersected(about.rect());
                int light = 0;
                for (int y = band.top(); y <= band.bottom(); ++y) {
                    for (int x = band.left(); x <= band.right(); ++x)
                        light += about.pixelColor(x, y).lightness() > 150 ? 1 : 0;
                }
                EXPECT_GT(light, 20) << name;
            }
            Button(AboutBox(), "cmdOK")->click();
        },
        50);
    form->Form_Load();
}

} // namespace
