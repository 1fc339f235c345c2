// The main window: its layout, keys, accessibility and look, and how what the program tells it
// reaches its controls.
#include "WindowTest.h"
#include "ui/AppIcon.h"
#include "ui/CheckBox.h"
#include "ui/Shape.h"
#include "ui/Timer.h"
#include "ui/Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Column = ChannelView::Column;

// The main window as created, and as start-up leaves it with its port on a pseudo-terminal.
class Form1Test : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        WriteSettings("");
        Create();
    }

    // Sends the bytes and waits until the program has read and handled all of them: a port
    // handles what it read before it reads again.
    void Send(const Bytes& bytes)
    {
        std::size_t read = 0;
        Port().SetReadHook(this, [&read](QByteArrayView got) { read += got.size(); });
        pty.Write(bytes);
        const bool taken =
            WaitUntil([&] { return read >= bytes.size() && Port().InBufferCount() == 0; });
        Port().SetReadHook(this, {});
        ASSERT_TRUE(taken);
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

    CheckBox* Check(int box) const { return Find<CheckBox>(QStringLiteral("Check%1").arg(box)); }
    QRadioButton* Mode(int option) const
    {
        return Find<QRadioButton>(QStringLiteral("Mode%1").arg(option));
    }
    QPushButton* Calibrate() const { return Find<QPushButton>(QStringLiteral("Command1")); }
    Shape* Ball(int ball) const { return Find<Shape>(QStringLiteral("Ball%1").arg(ball)); }
    Label* Status() const { return Find<Label>(QStringLiteral("Label1")); }
    Timer* Watchdog() const { return Control<Timer>(form.get(), QStringLiteral("Timer1")); }

    bool m_syncPending = false;
};

TEST_F(Form1Test, ShowsTheWindowAsDesigned)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Verbanel"));
    EXPECT_EQ(form->centralWidget()->size(), QSize(384, 362));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    // A few places from the layout, in twips.
    EXPECT_EQ(Find<Label>("In1")->Geometry(), Twips::ToRect(1320, 720, 735, 255));
    EXPECT_EQ(Find<Label>("P8")->Geometry(), Twips::ToRect(3840, 3240, 735, 255));
    EXPECT_EQ(Check(4)->geometry(), Twips::ToRect(4920, 1800, 855, 255));
    EXPECT_EQ(Calibrate()->geometry(), Twips::ToRect(360, 4440, 975, 255));
    // Mode 2 as tall as Mode 1, so that its circle is whole.
    EXPECT_EQ(Mode(2)->geometry(), Twips::ToRect(360, 4080, 855, 255));
    EXPECT_EQ(Status()->Geometry(), Twips::ToRect(45, 5160, 5655, 255));
    EXPECT_EQ(Find<Label>("Label11")->Caption(), QStringLiteral("No PPM signal present..."));
    EXPECT_EQ(Status()->Caption(), QStringLiteral("Label1"));

    // The channel names run from top to bottom although their indexes do not.
    const int indexOfChannel[] = {0, 6, 5, 4, 3, 2, 1, 7};
    for (int channel = 1; channel <= 8; ++channel) {
        const Label* name =
            Find<Label>(QStringLiteral("Label10_%1").arg(indexOfChannel[channel - 1]));
        EXPECT_EQ(name->Caption(), QStringLiteral("Channel %1").arg(channel));
        EXPECT_EQ(name->Geometry().top(), Twips::ToPixels(720 + 360 * (channel - 1)));
        EXPECT_EQ(Row(channel), (QStringList{"-", "-", "-", "-"}));
    }
    EXPECT_TRUE(form->NoSignalVisible());
    EXPECT_TRUE(Watchdog()->Enabled());
    EXPECT_FALSE(Mode(1)->isChecked());
    EXPECT_FALSE(Mode(2)->isChecked());

    QStringList menus;
    for (QAction* menu : form->menuBar()->actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        menus << menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    EXPECT_EQ(menus, (QStringList{"&File: E&xit", "&Settings: &Recalibrate, -, &Comms...",
                                  "&View: &Link monitor, &Test link...", "&Help: &About..."}));
}

// The desktop's icon, from the same artwork: every size it is rendered in, and 32 pixels in the
// About box.
TEST_F(Form1Test, WearsTheProgramsIconInEverySize)
{
    const QList<QSize> sizes = form->windowIcon().availableSizes();
    for (const int size : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    const QPixmap about = AppIconPixmap();
    EXPECT_EQ(about.deviceIndependentSize(), QSizeF(32, 32));
    // Opaque in the middle, clear in the rounded corners.
    const QImage image = about.toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// What the channel display, the watchdog and start-up tell the window, as it lands on the
// controls; what they tell it when is the monitor's and the lifecycle's own tests' concern.
TEST_F(Form1Test, TheViewsCallsReachTheControls)
{
    form->SetCaption(Column::In, 3, "42");
    form->SetCaption(Column::Min, 8, "7");
    form->SetCaption(Column::Max, 1, "254");
    form->SetCaption(Column::P, 4, "-");
    EXPECT_EQ(Find<Label>("In3")->Caption(), QStringLiteral("42"));
    EXPECT_EQ(Find<Label>("Min8")->Caption(), QStringLiteral("7"));
    EXPECT_EQ(Find<Label>("Max1")->Caption(), QStringLiteral("254"));
    EXPECT_EQ(Find<Label>("P4")->Caption(), QStringLiteral("-"));

    form->SetNoSignalVisible(false);
    EXPECT_FALSE(Find<Label>("Label11")->Visible());
    EXPECT_FALSE(form->NoSignalVisible());
    form->SetWatchdogEnabled(false);
    EXPECT_FALSE(Watchdog()->Enabled());

    form->SetBallLeft(1, 3275.5f);
    form->SetBallTop(2, 4500);
    EXPECT_EQ(Ball(1)->Left(), 3275.5f);
    EXPECT_EQ(Ball(2)->Top(), 4500.0f);

    EXPECT_TRUE(form->SetReverseValue(2, 1));
    EXPECT_TRUE(form->SetReverseValue(4, 2));
    EXPECT_FALSE(form->SetReverseValue(3, 7));
    EXPECT_EQ(Check(2)->Value(), 1);
    EXPECT_EQ(Check(4)->Value(), 2);
    EXPECT_EQ(Check(3)->Value(), 0);
    Check(1)->click();
    EXPECT_EQ(form->ReverseValue(1), 1);

    form->SelectMode(2);
    EXPECT_TRUE(Mode(2)->isChecked());
    EXPECT_TRUE(form->Mode2Selected());
    Mode(1)->click();
    EXPECT_TRUE(form->ModeSelected(1));
    EXPECT_FALSE(form->ModeSelected(2));

    form->SetStatusText(QStringLiteral("Unable to open COM 3!"), QStringLiteral("why"));
    EXPECT_EQ(Status()->Caption(), QStringLiteral("Unable to open COM 3!"));
    EXPECT_EQ(Status()->ToolTip(), QStringLiteral("why"));
}

// The whole path in the window: bytes on the wire, the table, the dots and the watchdog.
TEST_F(Form1Test, FramesFromTheWireReachTheTableAndTheWatchdogReportsSilence)
{
    LoadClosingSplashByOk();
    ASSERT_TRUE(Port().PortOpen());
    SendFrame({100, 150, 200, 50, 60, 70, 80, 90});
    // The first byte hid the no-signal label and started a fresh calibration.
    EXPECT_FALSE(form->NoSignalVisible());
    EXPECT_EQ(Row(1), (QStringList{"100", "100", "100", "0"}));
    SendFrame({120, 160, 200, 60, 60, 70, 80, 90});
    EXPECT_EQ(Row(1), (QStringList{"120", "100", "120", "100"}));
    EXPECT_EQ(Row(3), (QStringList{"200", "200", "200", "0"}));
    EXPECT_EQ(Row(8), (QStringList{"90", "90", "90", "0"}));
    // 100 % on channel 2 with its box clear: the right dot at its left end.
    EXPECT_EQ(Ball(1)->Left(), 3275.0f);

    const float dot = Ball(1)->Left();
    ASSERT_TRUE(WaitUntil([&] { return form->NoSignalVisible(); }, 2000));
    EXPECT_FALSE(Watchdog()->Enabled());
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_EQ(Row(channel), (QStringList{"-", "-", "-", "-"}));
    EXPECT_EQ(Ball(1)->Left(), dot);

    // Bytes that never form a frame hide the label for good: no watchdog runs to show it again.
    Send({1, 2, 3});
    EXPECT_FALSE(form->NoSignalVisible());
    EXPECT_FALSE(Watchdog()->Enabled());
}

TEST_F(Form1Test, DotsReachTheirTravelEndsInsideTheSquares)
{
    const QRectF right = Find<Shape>("Shape2")->DrawnRect();
    const QRectF left = Find<Shape>("Shape1")->DrawnRect();
    auto inside = [](const QRectF& dot, const QRectF& square) {
        return dot.left() > square.left() && dot.top() > square.top() &&
               dot.right() < square.right() && dot.bottom() < square.bottom();
    };
    // Stick values 0 and 100, across and down, as the channel display places them.
    for (const float travel : {0.0f, 800.0f}) {
        form->SetBallLeft(1, 3275 + travel);
        form->SetBallTop(1, 3700 + travel);
        form->SetBallLeft(2, 1715 + travel);
        form->SetBallTop(2, 3700 + travel);
        EXPECT_TRUE(inside(Ball(1)->DrawnRect(), right)) << travel;
        EXPECT_TRUE(inside(Ball(2)->DrawnRect(), left)) << travel;
    }
}

// What a user comes to this tool for: how the link fares, in the status line's tooltip, kept
// current while it shows.
TEST_F(Form1Test, TheStatusTooltipGivesTheLinkFiguresAndKeepsThemCurrent)
{
    // On the window's own clock, which moves a frame's 22.5 ms as each frame is sent.
    form.reset();
    CreateOnOwnClock();
    LoadClosingSplashByOk();
    const auto sendFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            now += std::chrono::microseconds(22500);
            SendFrame({10, 20, 30, 40, 50, 60, 70, 80});
        }
    };
    sendFrames(26);
    const QString figures = Status()->ToolTip();
    EXPECT_TRUE(figures.startsWith(QStringLiteral("Link healthy\n") + pty.SlavePath() +
                                   QStringLiteral("\nOver the last 0.")))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("frame interval: median 2")))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("stray bytes (no part of a frame): 0")))
        << figures.toStdString();

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWidget* surface = form->centralWidget();
    const QPoint at = Status()->Geometry().center();
    QHelpEvent help(QEvent::ToolTip, at, surface->mapToGlobal(at));
    QApplication::sendEvent(surface, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    const QString shown = QToolTip::text();
    // The span grows with the frames that come (figures are in tenths of a second).
    const auto span = [](const QString& text) {
        const QString from = QStringLiteral("Over the last ");
        return text.mid(text.indexOf(from) + from.size())
            .section(QLatin1Char(' '), 0, 0)
            .toDouble();
    };
    sendFrames(45);
    EXPECT_TRUE(WaitUntil([&] { return span(QToolTip::text()) >= span(shown) + 0.5; }))
        << shown.toStdString() << "\n"
        << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::isVisible());
    QToolTip::hideText();
}

TEST_F(Form1Test, EnterAndAltLPressCalibrateWhereverTheFocusIs)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), Check(1));

    int presses = 0;
    QObject::connect(Calibrate(), &QPushButton::clicked, [&] { ++presses; });
    for (QWidget* focus : std::initializer_list<QWidget*>{Check(3), Mode(1), Calibrate()}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Enter);
        EXPECT_EQ(presses, 2) << focus->objectName().toStdString();
        presses = 0;
    }
    EXPECT_EQ(Check(3)->Value(), 0); // Enter does not tick a box
    Check(1)->setFocus();
    QTest::keyClick(Check(1), Qt::Key_L, Qt::AltModifier);
    // An access key presses the button as a short animated click.
    EXPECT_TRUE(WaitUntil([&] { return presses == 1; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(presses, 1);
}

// The focus goes round the Reverse boxes, the selected stick-mode option and Calibrate; the
// arrow keys move within the option pair.
TEST_F(Form1Test, TabReachesTheSelectedModeOption)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto tabs = [&](Qt::Key key) {
        QStringList visited;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            visited << QApplication::focusWidget()->objectName();
        }
        return visited;
    };
    const QStringList neither = {"Check2",   "Check3", "Check4", "Mode1",
                                 "Command1", "Check1", "Check2"};
    Check(1)->setFocus();
    EXPECT_EQ(tabs(Qt::Key_Tab), neither);

    form->SelectMode(2);
    Check(1)->setFocus();
    EXPECT_EQ(tabs(Qt::Key_Tab),
              (QStringList{"Check2", "Check3", "Check4", "Mode2", "Command1", "Check1", "Check2"}));
    Calibrate()->setFocus();
    EXPECT_EQ(tabs(Qt::Key_Backtab),
              (QStringList{"Mode2", "Check4", "Check3", "Check2", "Check1", "Command1", "Mode2"}));
    QTest::keyClick(Mode(2), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), Mode(1));
    EXPECT_TRUE(Mode(1)->isChecked());
}

TEST_F(Form1Test, AssistiveTechnologyReadsTheWholeWindow)
{
    auto name = [](QObject* control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    };
    auto description = [](QObject* control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description);
    };
    form->SetCaption(Column::In, 3, "57");
    EXPECT_EQ(name(Find<Label>("In3")), QStringLiteral("57"));
    EXPECT_EQ(description(Find<Label>("In3")), QStringLiteral("Channel 3 value"));
    EXPECT_EQ(description(Find<Label>("Min8")), QStringLiteral("Channel 8 minimum"));
    EXPECT_EQ(description(Find<Label>("Max1")), QStringLiteral("Channel 1 maximum"));
    EXPECT_EQ(description(Find<Label>("P4")), QStringLiteral("Channel 4 percent"));
    EXPECT_EQ(name(Check(3)), QStringLiteral("Reverse channel 3"));
    EXPECT_EQ(name(Mode(2)), QStringLiteral("Mode 2"));
    EXPECT_EQ(name(Calibrate()), QStringLiteral("Calibrate"));
    EXPECT_EQ(name(Find<Shape>("Shape1")), QStringLiteral("Left stick"));
    EXPECT_EQ(name(Find<Shape>("Shape2")), QStringLiteral("Right stick"));
    EXPECT_EQ(description(Status()), QStringLiteral("Status"));
    EXPECT_EQ(description(Find<Label>("Label11")), QStringLiteral("Signal"));

    // The drawn controls are children of the client area, alongside the windowed ones.
    QAccessibleInterface* client = QAccessible::queryAccessibleInterface(form->centralWidget());
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Find<Label>("P1"));
    const int index = client->indexOfChild(box);
    ASSERT_GE(index, 0);
    EXPECT_EQ(client->child(index)->object(), Find<Label>("P1"));
    EXPECT_EQ(box->parent()->object(), form->centralWidget());
    EXPECT_EQ(box->role(), QAccessible::StaticText);
}

// Each option's circle is drawn whole: as the style draws it in a button with room to spare.
TEST_F(Form1Test, ModeOptionsShowTheirWholeCircle)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto indicator = [](QRadioButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect rect =
            button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
        // The grab is in device pixels: at a scale factor, more of them than logical ones.
        const QImage image = button->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        return image.copy(
            QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect());
    };
    for (int option = 1; option <= 2; ++option) {
        QRadioButton* button = Mode(option);
        QWidget roomy;
        roomy.setFont(button->font());
        auto* reference = new QRadioButton(button->text(), &roomy);
        reference->setGeometry(0, 0, button->width(), button->height() + 20);
        roomy.resize(reference->size());
        roomy.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&roomy));
        EXPECT_EQ(indicator(button), indicator(reference)) << option;
    }
}

// On a dark desktop the Reverse boxes' and the stick modes' indicators stand clear of the ground,
// and a tick or a chosen option's mark clear of its indicator.
TEST_F(Form1Test, OnADarkDesktopTheIndicatorsAndTheirMarksStandOut)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(36, 36, 36));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    dark.setColor(QPalette::Base, QColor(24, 24, 24));
    dark.setColor(QPalette::Text, QColor(238, 238, 238));
    dark.setColor(QPalette::Button, QColor(48, 48, 48));
    form->setPalette(dark);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(Find<CheckBox>(QStringLiteral("Check1"))->SetValue(1));
    Mode(2)->setChecked(true);
    // The indicator's fill (its median lightness) and its mark (its lightest pixel).
    const auto looks = [](QAbstractButton* button, QStyle::SubElement element) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect rect = button->style()->subElementRect(element, &option, button);
        const QImage image = button->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QImage part = image.copy(
            QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect());
        std::vector<int> lightness;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                lightness.push_back(part.pixelColor(x, y).lightness());
        std::sort(lightness.begin(), lightness.end());
        return std::pair{lightness[lightness.size() / 2], lightness.back()};
    };
    const int ground = QColor(36, 36, 36).lightness();
    for (const auto& [button, element] :
         {std::pair<QAbstractButton*, QStyle::SubElement>{Find<CheckBox>(QStringLiteral("Check1")),
                                                          QStyle::SE_CheckBoxIndicator},
          {Find<CheckBox>(QStringLiteral("Check2")), QStyle::SE_CheckBoxIndicator},
          {Mode(2), QStyle::SE_RadioButtonIndicator},
          {Mode(1), QStyle::SE_RadioButtonIndicator}}) {
        const auto [fill, mark] = looks(button, element);
        EXPECT_GE(fill - ground, 20) << button->objectName().toStdString();
        if (button->isChecked()) {
            EXPECT_GE(mark - fill, 80) << button->objectName().toStdString();
        }
    }
}

// Tab onto Calibrate, the default button, shows it: the style's focus frame.
TEST_F(Form1Test, CalibrateShowsKeyboardFocus)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Mode(1)->setFocus();
    const QImage unfocused = Calibrate()->grab().toImage();
    QTest::keyClick(Mode(1), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Calibrate());
    const QImage focused = Calibrate()->grab().toImage();
    ASSERT_EQ(focused.size(), unfocused.size());
    int differing = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x)
            differing += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
    }
    EXPECT_GT(differing, 20);
}

TEST_F(Form1Test, GreyReverseBoxIsKeptAndClicksToggleClearAndTicked)
{
    CheckBox* box = Check(3);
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

} // namespace
