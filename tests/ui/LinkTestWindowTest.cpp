// The Test link window: how it opens, a whole test run on its own clock, Cancel, a test with no
// frames, the report saved and copied, the keyboard and what a screen reader reads; and that the
// main window's receive path feeds it. The checks themselves are tested in tests/link.
#include "ui/LinkTestWindow.h"
#include "WindowTest.h"
#include "report/ReportFile.h"
#include "report/TracePicture.h"
#include "support/Files.h"
#include "support/RecordingView.h"
#include "support/TestTime.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A window over a channel monitor of its own, both on a clock the test moves: a minute's test in
// a moment. Frames go through the monitor's receive path as bytes.
class OwnClockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        view.NoSignal = false;
        window = std::make_unique<LinkTestWindow>(
            monitor,
            [](const QDateTime& ended) {
                return ReportFile::Source(ended, "1", "/dev/ttyUSB0", "19200,N,8,1", false);
            },
            UiClock([this] { return now; }, [] { return QDateTime::currentMSecsSinceEpoch(); }),
            nullptr);
        window->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T> T* Find(const char* name) const
    {
        return Control<T>(window.get(), QLatin1String(name));
    }
    QString Cell(int channel, int column) const
    {
        return Find<QTableWidget>("Checklist")->item(channel - 1, column)->text();
    }

    // Frames every 22.5 ms until `until`: channels 1 and 4 swung 30..220 for the first 48 s,
    // then at rest, channel 2 at 100 but 200 in frame 1000, channel 3 never moved; four
    // channels.
    void SendUntil(std::chrono::milliseconds until)
    {
        for (; now < TestTime::At(static_cast<double>(until.count())); now += 22500us, ++frame) {
            const double seconds = std::chrono::duration<double>(now - TestTime::At(0)).count();
            const int one = seconds < 48 ? 125 + static_cast<int>(95 * std::sin(seconds)) : 127;
            const int two = frame == 1000 ? 200 : 100;
            for (const int byte : {255, one, two, 90, 255 - one, 255, 255, 255, 255})
                monitor.OnByte(byte, view);
        }
        WaitForLook();
    }

    // The window looks at the test twice a second: until it has looked since the clock moved,
    // its progress at the clock's time or the test over.
    void WaitForLook() const
    {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(now - TestTime::At(0));
        EXPECT_TRUE(WaitUntil([&] {
            return Find<QProgressBar>("Progress")->value() == elapsed.count() ||
                   Find<QPushButton>("Start")->isEnabled();
        }));
    }

    LinkStats::TimePoint now = TestTime::At(0);
    int frame = 0;
    ChannelMonitor monitor{[this] { return now; }};
    RecordingView view;
    std::unique_ptr<LinkTestWindow> window;
};

// Start runs the length chosen (60 s at first, 30 and 120 on offer); the checklist fills as
// frames come, the rest at the end is judged in its last 10 s, and at the end come the verdict,
// the picture and the report, which Copy as text puts on the clipboard.
TEST_F(OwnClockTest, ATestRunsItsLengthAndReportsAtItsEnd)
{
    auto* length = Find<QComboBox>("Length");
    QStringList lengths;
    for (int i = 0; i < length->count(); ++i)
        lengths << length->itemText(i);
    EXPECT_EQ(lengths, (QStringList{"30 s", "60 s", "120 s"}));
    EXPECT_EQ(length->currentText(), QStringLiteral("60 s"));
    EXPECT_EQ(Find<QLabel>("Instructions")->text(),
              QStringLiteral("Move every stick and switch through its full travel, then let go "
                             "of the sticks for the last 10 seconds"));

    Find<QPushButton>("Start")->click();
    EXPECT_FALSE(Find<QPushButton>("Start")->isEnabled());
    SendUntil(25s);
    EXPECT_EQ(Find<QLabel>("Step")->text(),
              QStringLiteral("35 s left: move every stick and switch through its full travel."));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("yes"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("31 to 219 (74 %)"));
    EXPECT_EQ(Cell(3, 1), QStringLiteral("not yet"));
    EXPECT_EQ(Cell(5, 1), QStringLiteral("not sent"));
    EXPECT_EQ(Cell(1, 3), QStringLiteral("-"));

    SendUntil(55s);
    EXPECT_EQ(Find<QLabel>("Step")->text(), QStringLiteral("5 s left: let go of the sticks."));
    EXPECT_EQ(Cell(1, 3), QStringLiteral("yes"));

    SendUntil(61s);
    const QString verdict = Find<QLabel>("Verdict")->text();
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("2 problems found\n1. Glitches: 1 (channel 2: "
                                                  "1)")))
        << verdict.toStdString();
    EXPECT_TRUE(verdict.contains(QStringLiteral("\n2. Never moved: channels 2 and 3.")))
        << verdict.toStdString();
    const QString report = Find<QPlainTextEdit>("Report")->toPlainText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Verbanel link test: 2 problems found\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("  Device         /dev/ttyUSB0\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("  Test           60 s, 2666 frames")))
        << report.toStdString();
    EXPECT_FALSE(Find<QLabel>("Picture")->pixmap().isNull());
    // The bar's description says the test is over, as the line above it does.
    EXPECT_EQ(Find<QProgressBar>("Progress")->accessibleDescription(),
              QStringLiteral("The test is over."));
    EXPECT_TRUE(Find<QPushButton>("Start")->isEnabled());
    EXPECT_EQ(Find<QPushButton>("Start")->text(), QStringLiteral("Test &again"));

    Find<QPushButton>("CopyText")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), report);
}

// Cancel, Esc or closing the window ends a test and keeps nothing.
TEST_F(OwnClockTest, CancelKeepsNothing)
{
    Find<QPushButton>("Start")->click();
    SendUntil(5s);
    EXPECT_EQ(Cell(1, 1), QStringLiteral("yes"));
    Find<QPushButton>("Cancel")->click();
    EXPECT_FALSE(monitor.Check().Running());
    EXPECT_EQ(Cell(1, 1), QStringLiteral("not sent"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("-"));
    EXPECT_TRUE(Find<QLabel>("Step")->text().startsWith(QStringLiteral("Cancelled")));

    Find<QPushButton>("Start")->click();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(monitor.Check().Running());
    Find<QPushButton>("Start")->click();
    window->close();
    EXPECT_FALSE(monitor.Check().Running());
}

// No frames, no report: a test of a silent link says what to check instead.
TEST_F(OwnClockTest, NoFramesIsNoHealthyLink)
{
    Find<QComboBox>("Length")->setCurrentIndex(0);
    Find<QPushButton>("Start")->click();
    now += 31s;
    WaitForLook();
    EXPECT_EQ(Find<QLabel>("Verdict")->text(),
              QStringLiteral("No frames in 30 s: is the transmitter on and the trainer lead in?"));
    EXPECT_FALSE(Find<QPushButton>("SaveReport")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("CopyText")->isEnabled());
    EXPECT_TRUE(Find<QPlainTextEdit>("Report")->toPlainText().isEmpty());
}

// Chooses the file in the save dialog once it shows.
void ChooseReportFile(const QString& path)
{
    QTimer::singleShot(50, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("ReportFile")) {
            ADD_FAILURE() << "no report dialog";
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        Control<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Save report writes one HTML page with the picture in it; a symbolic link at the name is
// refused with a message, and nothing is made where it leads.
TEST_F(OwnClockTest, SaveReportWritesOneHtmlPageNeverThroughALink)
{
    Find<QPushButton>("Start")->click();
    SendUntil(61s);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    ChooseReportFile(path);
    Find<QPushButton>("SaveReport")->click();
    const QByteArray html = ReadFileBytes(path);
    EXPECT_TRUE(html.contains("<title>Verbanel link test: 2 problems found</title>"));
    EXPECT_TRUE(html.contains("src=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(Find<QLabel>("Saved")->text(), QStringLiteral("Saved report.html"));

    // A link that leads nowhere yet: the dialog, asked for a name that is there, would first ask
    // whether to replace it.
    const QString target = dir.filePath(QStringLiteral("someone-elses.html"));
    const QString link = dir.filePath(QStringLiteral("link.html"));
    ASSERT_TRUE(QFile::link(target, link));
    ChooseReportFile(link);
    Find<QPushButton>("SaveReport")->click();
    auto* problem = window->findChild<QMessageBox*>(QStringLiteral("Problem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->text().contains(QStringLiteral("symbolic link")))
        << problem->text().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Every control is reached by Tab and has a name; the checklist, the verdict and the report are
// text a screen reader reads.
TEST_F(OwnClockTest, TabReachesEveryControlAndEachHasAName)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto tour = [&] {
        QStringList visited;
        QWidget* first = QApplication::focusWidget();
        for (int i = 0; i < 20; ++i) {
            QWidget* focus = QApplication::focusWidget();
            visited << focus->objectName();
            const QString name =
                focus->accessibleName().isEmpty()
                    ? QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name)
                    : focus->accessibleName();
            EXPECT_FALSE(name.isEmpty()) << focus->objectName().toStdString();
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
        }
        return visited;
    };
    EXPECT_EQ(tour(), (QStringList{"Start", "Checklist", "Close", "Length"}));
    Find<QPushButton>("Start")->click();
    SendUntil(61s);
    Find<QPushButton>("Start")->setFocus();
    EXPECT_EQ(tour(), (QStringList{"Start", "Verdict", "Report", "SaveReport", "CopyText", "Close",
                                   "Length"}));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(Find<QLabel>("Verdict"))->text(QAccessible::Name),
        Find<QLabel>("Verdict")->text());
    EXPECT_FALSE(Find<QLabel>("Picture")->accessibleDescription().isEmpty());
}

// The picture marks each glitch in its own lane: red in channel 2's lane, none elsewhere.
TEST_F(OwnClockTest, ThePictureMarksAGlitchInItsLane)
{
    Find<QPushButton>("Start")->click();
    SendUntil(61s);
    const QImage picture = Find<QLabel>("Picture")->pixmap().toImage();
    ASSERT_EQ(picture.width(), TracePicture::Width);
    std::array<int, 8> red{};
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // The lanes begin 10 pixels down, 37 apart.
            if (pixel.red() > 180 && pixel.green() < 60 && pixel.blue() < 60 && y >= 10)
                ++red[static_cast<std::size_t>(std::min(7, (y - 10) / 37))];
        }
    }
    EXPECT_GT(red[1], 10);
    for (std::size_t k = 0; k < 8; ++k) {
        if (k != 1) {
            EXPECT_EQ(red[k], 0) << "lane " << k + 1;
        }
    }

    // On a dark desktop it follows the palette: a dark ground, light names.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(36, 36, 36));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    dark.setColor(QPalette::Base, QColor(24, 24, 24));
    dark.setColor(QPalette::Text, QColor(238, 238, 238));
    window->setPalette(dark);
    const QImage darkPicture = Find<QLabel>("Picture")->pixmap().toImage();
    EXPECT_LT(darkPicture.pixelColor(2, 2).lightness(), 60);
    int light = 0;
    for (int y = 0; y < darkPicture.height(); ++y)
        for (int x = 0; x < 60; ++x)
            light += darkPicture.pixelColor(x, y).lightness() > 160;
    EXPECT_GT(light, 100) << "light names";
}

class LinkTestWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        WriteSettings("");
        Create();
    }
    LinkTestWindow* TestWindow() const
    {
        return form->findChild<LinkTestWindow*>(QStringLiteral("LinkTestWindow"));
    }
};

// View > Test link..., after the Link monitor, opens the window; the main window's menus stay as
// they were, and what else offers the test opens the same window.
TEST_F(LinkTestWindowTest, OpensFromTheViewMenu)
{
    QStringList menus;
    for (QAction* menu : form->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Settings", "&View", "&Help"}));
    QStringList items;
    for (QAction* item : Control<QMenu>(form.get(), QStringLiteral("VMenu"))->actions())
        items << item->text();
    EXPECT_EQ(items, (QStringList{"&Link monitor", "&Test link..."}));

    EXPECT_EQ(TestWindow(), nullptr);
    Control<QAction>(form.get(), QStringLiteral("TMenu"))->trigger();
    ASSERT_NE(TestWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(TestWindow()));
    EXPECT_EQ(TestWindow()->windowTitle(), QStringLiteral("Test link - Verbanel"));
    // A window of its own to a screen reader, as the main window and the Link monitor are.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(TestWindow())->role(), QAccessible::Window);
    LinkTestWindow* first = TestWindow();
    TestWindow()->close();
    // The Link monitor's Test link... opens the same window, from the keyboard too.
    Control<QAction>(form.get(), QStringLiteral("LMenu"))->trigger();
    auto* monitor = form->findChild<QWidget*>(QStringLiteral("LinkMonitor"));
    ASSERT_NE(monitor, nullptr);
    auto* testLink = Control<QPushButton>(monitor, QStringLiteral("TestLink"));
    testLink->setFocus();
    QTest::keyClick(testLink, Qt::Key_Return);
    EXPECT_EQ(TestWindow(), first);
    EXPECT_TRUE(first->isVisible());
}

// The test takes its frames from the main window's receive path, one decoder for both: the
// checklist fills while the table goes on showing every frame.
TEST_F(LinkTestWindowTest, TheReceivePathFeedsItWhileTheTableShowsEveryFrame)
{
    LoadClosingSplashByOk();
    form->ShowLinkTest();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(TestWindow()));
    Control<QPushButton>(TestWindow(), QStringLiteral("Start"))->click();
    std::atomic<bool> stop = false;
    std::thread sender([&] {
        for (int n = 0; !stop; ++n) {
            pty.Write(std::vector<std::uint8_t>{255, static_cast<std::uint8_t>(30 + n * 5 % 190),
                                                100, 110, 120, 130, 140, 150, 160});
            std::this_thread::sleep_for(22500us);
        }
    });
    auto* checklist = Control<QTableWidget>(TestWindow(), QStringLiteral("Checklist"));
    const bool moved = WaitUntil([&] { return checklist->item(0, 1)->text() == "yes"; }, 10000);
    stop = true;
    sender.join();
    EXPECT_TRUE(moved);
    EXPECT_EQ(checklist->item(1, 1)->text(), QStringLiteral("not yet"));
    EXPECT_EQ(Row(2), (QStringList{"100", "100", "100", "0"}));
    TestWindow()->close();
}

} // namespace
