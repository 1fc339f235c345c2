#include "ui/Form1.h"
#include "support/EventLoop.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "ui/Twips.h"

#include <sys/ioctl.h>

#include <atomic>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The main window with its serial port on a pseudo-terminal, set up as start-up sets it.
class Form1Test : public testing::Test
{
protected:
    void SetUp() override
    {
        form.MSComm1.SetDeviceLookup([this](int) { return pty.SlavePath(); });
        ASSERT_TRUE(form.MSComm1.SetRThreshold(1));
        ASSERT_TRUE(form.MSComm1.SetInputLen(1));
    }

    void OpenPort()
    {
        ASSERT_TRUE(form.MSComm1.SetPortOpen(true)) << form.MSComm1.LastError().Text.toStdString();
    }

    // Sends the bytes and waits until the program has taken all of them.
    void Send(const Bytes& bytes)
    {
        pty.Write(bytes);
        ASSERT_TRUE(WaitUntil([&] {
            int waiting = 0;
            return ::ioctl(pty.MasterFd(), TIOCOUTQ, &waiting) == 0 && waiting == 0;
        }));
        RunEventsFor(30);
    }

    // Sends one frame and the sync byte after it, so that it is decoded at once; that sync byte
    // starts the next frame sent this way.
    void SendFrame(std::initializer_list<int> channels)
    {
        Bytes bytes;
        if (!m_syncPending)
            bytes.push_back(255);
        for (int c : channels)
            bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(255);
        m_syncPending = true;
        Send(bytes);
    }

    QStringList Row(int channel)
    {
        const auto k = static_cast<std::size_t>(channel - 1);
        return {form.In[k]->Caption(), form.Min[k]->Caption(), form.Max[k]->Caption(),
                form.P[k]->Caption()};
    }

    QTemporaryDir dir;
    ProfileFile settings{dir.filePath(QStringLiteral("Verbanel.ini"))};
    Pty pty;
    Form1 form{settings};
    bool m_syncPending = false;
};

TEST_F(Form1Test, ShowsTheWindowAsDesigned)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Verbanel"));
    EXPECT_EQ(form.centralWidget()->size(), QSize(384, 362));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    // A few places from the layout, in twips.
    EXPECT_EQ(form.In[0]->Geometry(), Twips::ToRect(1320, 720, 735, 255));
    EXPECT_EQ(form.P[7]->Geometry(), Twips::ToRect(3840, 3240, 735, 255));
    EXPECT_EQ(form.Check[3]->geometry(), Twips::ToRect(4920, 1800, 855, 255));
    EXPECT_EQ(form.Command1->geometry(), Twips::ToRect(360, 4440, 975, 255));
    EXPECT_EQ(form.Label1->Geometry(), Twips::ToRect(45, 5160, 5655, 255));
    EXPECT_EQ(form.Label11->Caption(), QStringLiteral("No PPM signal present..."));
    EXPECT_EQ(form.Label1->Caption(), QStringLiteral("Label1"));

    // The channel names run from top to bottom although their indexes do not.
    const int indexOfChannel[] = {0, 6, 5, 4, 3, 2, 1, 7};
    for (int channel = 1; channel <= 8; ++channel) {
        const Label* name = form.Label10[static_cast<std::size_t>(indexOfChannel[channel - 1])];
        EXPECT_EQ(name->Caption(), QStringLiteral("Channel %1").arg(channel));
        EXPECT_EQ(name->Geometry().top(), Twips::ToPixels(720 + 360 * (channel - 1)));
        EXPECT_EQ(Row(channel), (QStringList{"-", "-", "-", "-"}));
    }
    EXPECT_TRUE(form.NoSignalVisible());
    EXPECT_TRUE(form.Timer1->Enabled());
    EXPECT_FALSE(form.Mode1->isChecked());
    EXPECT_FALSE(form.Mode2->isChecked());

    QStringList menus;
    for (QAction* menu : form.menuBar()->actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        menus << menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    EXPECT_EQ(menus, (QStringList{"&File: E&xit", "&Settings: &Recalibrate, -, &Comms...",
                                  "&Help: &About..."}));
}

TEST_F(Form1Test, FramesFromTheWireFillTheTable)
{
    OpenPort();
    SendFrame({100, 150, 200, 50, 60, 70, 80, 90});
    // The first byte hid the no-signal label and started a fresh calibration.
    EXPECT_FALSE(form.NoSignalVisible());
    EXPECT_EQ(Row(1), (QStringList{"100", "100", "100", "0"}));
    SendFrame({120, 160, 200, 60, 60, 70, 80, 90});
    EXPECT_EQ(Row(1), (QStringList{"120", "100", "120", "100"}));
    EXPECT_EQ(Row(3), (QStringList{"200", "200", "200", "0"}));
    EXPECT_EQ(Row(8), (QStringList{"90", "90", "90", "0"}));
}

TEST_F(Form1Test, ThreeChannelsPresentLeaveFiveRowsOfDashes)
{
    OpenPort();
    SendFrame({10, 20, 30, 255, 255, 255, 255, 255});
    EXPECT_EQ(Row(3), (QStringList{"30", "30", "30", "0"}));
    for (int channel = 4; channel <= 8; ++channel)
        EXPECT_EQ(Row(channel), (QStringList{"-", "-", "-", "-"}));
}

TEST_F(Form1Test, NoChannelPresentSendsClearDotsHomeAndLeavesSetOnes)
{
    OpenPort();
    ASSERT_TRUE(form.Check[1]->SetValue(1));
    ASSERT_TRUE(form.Check[3]->SetValue(2));
    for (Shape* ball : {form.Ball1, form.Ball2}) {
        ball->SetLeft(3000);
        ball->SetTop(4000);
    }
    // An interface without a signal: every channel absent.
    SendFrame({255, 255, 255, 255, 255, 255, 255, 255});
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_EQ(Row(channel), (QStringList{"-", "-", "-", "-"}));
    EXPECT_EQ(form.Ball1->Top(), 3700.0f);  // channel 1, box clear: to its base
    EXPECT_EQ(form.Ball1->Left(), 3000.0f); // channel 2, box ticked: stays
    EXPECT_EQ(form.Ball2->Top(), 3700.0f);  // channel 3, box clear
    EXPECT_EQ(form.Ball2->Left(), 3000.0f); // channel 4, box grey: stays
    EXPECT_TRUE(form.Timer1->Enabled());
}

TEST_F(Form1Test, DotsReachTheirTravelEndsInsideTheSquares)
{
    OpenPort();
    const QRectF right = form.Shape2->DrawnRect();
    const QRectF left = form.Shape1->DrawnRect();
    auto inside = [](const QRectF& dot, const QRectF& square) {
        return dot.left() > square.left() && dot.top() > square.top() &&
               dot.right() < square.right() && dot.bottom() < square.bottom();
    };
    auto bothInside = [&] {
        return inside(form.Ball1->DrawnRect(), right) && inside(form.Ball2->DrawnRect(), left);
    };

    // The first frame sets every range to a single value: 0 %, which a clear box turns into 100.
    SendFrame({0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(form.Ball1->Left(), 3275.0f + 800);
    EXPECT_EQ(form.Ball1->Top(), 3700.0f + 800);
    EXPECT_EQ(form.Ball2->Left(), 1715.0f + 800);
    EXPECT_EQ(form.Ball2->Top(), 3700.0f + 800);
    EXPECT_TRUE(bothInside());
    // 100 %: with the boxes clear the dots go to the top-left corner.
    SendFrame({200, 200, 200, 200, 0, 0, 0, 0});
    EXPECT_EQ(form.Ball1->Left(), 3275.0f);
    EXPECT_EQ(form.Ball1->Top(), 3700.0f);
    EXPECT_EQ(form.Ball2->Left(), 1715.0f);
    EXPECT_EQ(form.Ball2->Top(), 3700.0f);
    EXPECT_TRUE(bothInside());
    for (CheckBox* box : form.Check)
        ASSERT_TRUE(box->SetValue(1));
    SendFrame({200, 200, 200, 200, 0, 0, 0, 0});
    EXPECT_EQ(form.Ball1->Left(), 3275.0f + 800);
    EXPECT_EQ(form.Ball2->Top(), 3700.0f + 800);
    EXPECT_TRUE(bothInside());
}

TEST_F(Form1Test, Mode2MovesChannel1ToTheLeftStick)
{
    OpenPort();
    form.Mode2->setChecked(true);
    SendFrame({0, 100, 100, 100, 0, 0, 0, 0});
    SendFrame({200, 100, 100, 100, 0, 0, 0, 0});
    // The byte sent as channel 1 is channel 3 now.
    EXPECT_EQ(Row(3), (QStringList{"200", "0", "200", "100"}));
    EXPECT_EQ(Row(1), (QStringList{"100", "100", "100", "0"}));
    EXPECT_EQ(form.Ball2->Top(), 3700.0f); // 100 % with the box clear
}

// What a user comes to this tool for: how the link fares, in the status line's tooltip, kept
// current while it shows.
TEST_F(Form1Test, TheStatusTooltipGivesTheLinkFiguresAndKeepsThemCurrent)
{
    OpenPort();
    std::atomic<bool> stop = false;
    std::thread sender([&] {
        const Bytes frame = {255, 10, 20, 30, 40, 50, 60, 70, 80};
        while (!stop) {
            pty.Write(frame);
            std::this_thread::sleep_for(std::chrono::microseconds(22500));
        }
    });
    RunEventsFor(600);
    const QString figures = form.Label1->ToolTip();
    EXPECT_TRUE(figures.startsWith(pty.SlavePath() + QStringLiteral("\nOver the last 0.")))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("frame interval: median 2")))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("stray bytes (no part of a frame): 0")))
        << figures.toStdString();

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    RunEventsFor(100);
    QWidget* surface = form.centralWidget();
    const QPoint at = Twips::ToRect(45, 5160, 5655, 255).center();
    QHelpEvent help(QEvent::ToolTip, at, surface->mapToGlobal(at));
    QApplication::sendEvent(surface, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    const QString shown = QToolTip::text();
    RunEventsFor(1100);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_NE(QToolTip::text(), shown);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Over the last 1.")))
        << QToolTip::text().toStdString();
    stop = true;
    sender.join();
    QToolTip::hideText();
}

TEST_F(Form1Test, WatchdogReportsSilenceAfter250Ms)
{
    OpenPort();
    SendFrame({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Row(1), (QStringList{"1", "1", "1", "0"}));
    const float dot = form.Ball1->Left();
    ASSERT_TRUE(WaitUntil([&] { return form.NoSignalVisible(); }, 2000));
    EXPECT_FALSE(form.Timer1->Enabled());
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_EQ(Row(channel), (QStringList{"-", "-", "-", "-"}));
    EXPECT_EQ(form.Ball1->Left(), dot);

    // Bytes that never form a frame hide the label for good and start a fresh calibration.
    form.Monitor().Stats().ChMin.fill(5);
    Send({1, 2, 3});
    EXPECT_FALSE(form.NoSignalVisible());
    EXPECT_EQ(form.Monitor().Stats().ChMin[0], 1000);
    RunEventsFor(400);
    EXPECT_FALSE(form.NoSignalVisible());
}

TEST_F(Form1Test, EnterAndAltLPressCalibrateWhereverTheFocusIs)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Check[0]);

    auto calibrated = [&] {
        const bool reset = form.Monitor().Stats().ChMin[0] == 1000;
        form.Monitor().Stats().ChMin.fill(5);
        return reset;
    };
    form.Monitor().Stats().ChMin.fill(5);
    for (QWidget* focus :
         std::initializer_list<QWidget*>{form.Check[2], form.Mode1, form.Command1}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_TRUE(calibrated()) << focus->objectName().toStdString();
        QTest::keyClick(focus, Qt::Key_Enter);
        EXPECT_TRUE(calibrated()) << focus->objectName().toStdString();
    }
    EXPECT_EQ(form.Check[2]->Value(), 0); // Enter does not tick a box
    form.Check[0]->setFocus();
    QTest::keyClick(form.Check[0], Qt::Key_L, Qt::AltModifier);
    RunEventsFor(300); // an access key presses the button as a short animated click
    EXPECT_TRUE(calibrated());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(calibrated());
}

TEST_F(Form1Test, AssistiveTechnologyReadsTheWholeWindow)
{
    auto name = [](QObject* control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    };
    auto description = [](QObject* control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description);
    };
    form.In[2]->SetCaption(std::string_view("57"));
    EXPECT_EQ(name(form.In[2]), QStringLiteral("57"));
    EXPECT_EQ(description(form.In[2]), QStringLiteral("Channel 3 value"));
    EXPECT_EQ(description(form.Min[7]), QStringLiteral("Channel 8 minimum"));
    EXPECT_EQ(description(form.Max[0]), QStringLiteral("Channel 1 maximum"));
    EXPECT_EQ(description(form.P[3]), QStringLiteral("Channel 4 percent"));
    EXPECT_EQ(name(form.Check[2]), QStringLiteral("Reverse channel 3"));
    EXPECT_EQ(name(form.Mode2), QStringLiteral("Mode 2"));
    EXPECT_EQ(name(form.Command1), QStringLiteral("Calibrate"));
    EXPECT_EQ(name(form.Shape1), QStringLiteral("Left stick"));
    EXPECT_EQ(name(form.Shape2), QStringLiteral("Right stick"));
    EXPECT_EQ(description(form.Label1), QStringLiteral("Status"));
    EXPECT_EQ(description(form.Label11), QStringLiteral("Signal"));

    // The drawn controls are children of the client area, alongside the windowed ones.
    QAccessibleInterface* client = QAccessible::queryAccessibleInterface(form.centralWidget());
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.P[0]);
    const int index = client->indexOfChild(box);
    ASSERT_GE(index, 0);
    EXPECT_EQ(client->child(index)->object(), form.P[0]);
    EXPECT_EQ(box->parent()->object(), form.centralWidget());
    EXPECT_EQ(box->role(), QAccessible::StaticText);
}

TEST_F(Form1Test, GreyReverseBoxIsKeptAndClicksToggleClearAndTicked)
{
    CheckBox* box = form.Check[2];
    ASSERT_TRUE(box->SetValue(2));
    EXPECT_EQ(box->Value(), 2);
    EXPECT_FALSE(box->SetValue(7));
    EXPECT_EQ(box->Value(), 2);
    box->click();
    EXPECT_EQ(box->Value(), 0);
    box->click();
    EXPECT_EQ(box->Value(), 1);
    box->click();
    EXPECT_EQ(box->Value(), 0);
}

TEST_F(Form1Test, WritesAScreenshotForAPersonToLookAt)
{
    OpenPort();
    ASSERT_TRUE(form.Check[1]->SetValue(1));
    form.Mode1->setChecked(true);
    form.Label1->SetCaption(QStringLiteral(" Comms Port 1: 19200,N,8,1"));
    SendFrame({40, 60, 90, 200, 10, 120, 30, 40});
    SendFrame({140, 160, 190, 100, 30, 20, 50, 40});
    SendFrame({120, 100, 150, 160, 250, 70, 40, 40});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString path =
        QDir(QStringLiteral(VERBANEL_TEST_OUTPUT_DIR)).filePath(QStringLiteral("Form1.png"));
    ASSERT_TRUE(form.grab().save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
}

} // namespace
