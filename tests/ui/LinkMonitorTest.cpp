// The Link monitor: how it opens, what it shows of frames sent on the wire, Freeze, the span,
// the picture, a capture that verbanel-sim replays into verbanel-log, its place in the settings
// file and what a screen reader reads. The trace's own rules are tested in tests/link.
#include "ui/LinkMonitor.h"
#include "WindowTest.h"
#include "support/Files.h"
#include "support/Programs.h"
#include "ui/LinkTraceView.h"
#include "ui/WrappedLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <atomic>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

class LinkMonitorTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        WriteSettings("");
        Create();
    }

    void TearDown() override
    {
        StopSending();
        WindowTest::TearDown();
    }

    LinkMonitor* Monitor() const
    {
        return form->findChild<LinkMonitor*>(QStringLiteral("LinkMonitor"));
    }
    template <typename T> T* InMonitor(const char* name) const
    {
        return Control<T>(Monitor(), QLatin1String(name));
    }
    LinkTraceView* Trace() const { return InMonitor<LinkTraceView>("Trace"); }
    std::size_t FramesShown() const { return Trace()->Shown().FrameCount(); }
    // Waits until the trace shows more than `count` frames.
    bool WaitForFrames(std::size_t count) const
    {
        return WaitUntil([&] { return FramesShown() > count; }, 10000);
    }
    // Waits until no frame has come for `ms` milliseconds, a dropout.
    bool WaitForGap(int ms) const
    {
        return WaitUntil(
            [&] {
                const auto at = LinkTrace::Clock::now();
                const auto open = Trace()->Shown().OpenDropoutSince(at);
                return open && at - *open > std::chrono::milliseconds(ms);
            },
            10000);
    }
    QStringList EventTexts() const
    {
        auto* list = InMonitor<QListWidget>("Events");
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    QPushButton* Button(const char* name) const { return InMonitor<QPushButton>(name); }

    void OpenFromTheMenu()
    {
        Control<QAction>(form.get(), QStringLiteral("LMenu"))->trigger();
        ASSERT_NE(Monitor(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Monitor()));
        // Its access keys reach it once it is the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Monitor()));
    }

    // Frames at the interface's rate from another thread: channel 1 counting up, the others
    // fixed, `present` channels present.
    void StartSending(int present = 8)
    {
        m_stop = false;
        m_sender = std::thread([this, present] {
            std::uint8_t count = 0;
            while (!m_stop) {
                Bytes frame = {255, count, 20, 30, 40, 50, 60, 70, 80};
                for (int k = present; k < 8; ++k)
                    frame[static_cast<std::size_t>(k + 1)] = 255;
                count = static_cast<std::uint8_t>((count + 1) % 200);
                pty.Write(frame);
                ++m_sent;
                std::this_thread::sleep_for(std::chrono::microseconds(22500));
            }
        });
    }

    void StopSending()
    {
        m_stop = true;
        if (m_sender.joinable())
            m_sender.join();
    }

    // Chooses the file in the save dialog of that name once it shows.
    static void ChooseInDialog(const char* name, const QString& path)
    {
        InModal(
            [name, path] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog || dialog->objectName() != QLatin1String(name)) {
                    ADD_FAILURE() << "no dialog " << name;
                    if (QApplication::activeModalWidget())
                        QApplication::activeModalWidget()->close();
                    return;
                }
                // Typed into the name field, as a user does.
                Control<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->setText(path);
                static_cast<QDialog*>(dialog)->accept();
            },
            50);
    }

    std::atomic<bool> m_stop = false;
    // Frames the sender has written.
    std::atomic<int> m_sent = 0;
    std::thread m_sender;
    QTemporaryDir m_files;
};

TEST_F(LinkMonitorTest, OpensFromTheViewMenuCtrlLAndADoubleClickOnTheStatusLine)
{
    QStringList menus;
    for (QAction* menu : form->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Settings", "&View", "&Help"}));
    auto* item = Control<QAction>(form.get(), QStringLiteral("LMenu"));
    EXPECT_EQ(item->text(), QStringLiteral("&Link monitor"));
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(Monitor(), nullptr);
    OpenFromTheMenu();
    EXPECT_TRUE(Monitor()->isVisible());
    EXPECT_FALSE(Monitor()->isModal());
    EXPECT_EQ(Monitor()->windowTitle(), QStringLiteral("Link monitor - Verbanel"));
    Monitor()->close();
    EXPECT_FALSE(Monitor()->isVisible());

    QTest::mouseDClick(form->centralWidget(), Qt::LeftButton, {},
                       Find<Label>("Label1")->Geometry().center());
    EXPECT_TRUE(Monitor()->isVisible());
    Monitor()->close();
    // A double-click elsewhere opens nothing.
    QTest::mouseDClick(form->centralWidget(), Qt::LeftButton, {},
                       Find<Label>("Label11")->Geometry().center());
    EXPECT_FALSE(Monitor()->isVisible());

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(Monitor()->isVisible());
}

// Frames on the wire reach the trace only while the monitor is open.
TEST_F(LinkMonitorTest, GathersFramesWhileOpenOnly)
{
    LoadClosingSplashByOk();
    StartSending(6);
    ASSERT_TRUE(WaitUntil([&] { return m_sent > 10 && !form->NoSignalVisible(); }));
    const LinkTrace::TimePoint opened = LinkTrace::Clock::now();
    OpenFromTheMenu();
    ASSERT_TRUE(WaitForFrames(10));
    const std::size_t frames = Trace()->Shown().FrameCount();
    EXPECT_GE(Trace()->Shown().FrameAt(0).At, opened);
    const LinkTrace::Frame& last = Trace()->Shown().FrameAt(frames - 1);
    EXPECT_EQ(last.PresentCount, 6);
    EXPECT_EQ(last.Values[1], 20);

    Monitor()->close();
    EXPECT_EQ(Trace()->Shown().FrameCount(), 0u);
    // Frames that come after the close reach the window, not the trace.
    const int sent = m_sent;
    const QString value = Row(1)[0];
    ASSERT_TRUE(WaitUntil([&] { return m_sent > sent + 5 && Row(1)[0] != value; }));
    EXPECT_EQ(Trace()->Shown().FrameCount(), 0u);
}

TEST_F(LinkMonitorTest, FreezeHoldsTheTraceAndFiguresWhileFramesAreStillGathered)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending();
    auto* figures = InMonitor<QLabel>("Figures");
    EXPECT_TRUE(WaitUntil([&] {
        return FramesShown() > 20 && figures->text().startsWith(QStringLiteral("Link healthy\n"));
    }));
    EXPECT_TRUE(figures->text().startsWith(QStringLiteral("Link healthy\n") + pty.SlavePath() +
                                           QStringLiteral("\nOver the last ")))
        << figures->text().toStdString();

    Trace()->setFocus();
    QTest::keyClick(Trace(), Qt::Key_Space);
    EXPECT_TRUE(Trace()->Frozen());
    EXPECT_EQ(Button("Freeze")->text(), QStringLiteral("&Resume"));
    const std::size_t frozenFrames = Trace()->Shown().FrameCount();
    const LinkTrace::TimePoint frozenLast = Trace()->Shown().FrameAt(frozenFrames - 1).At;
    const QString frozenFigures = figures->text();
    // Sixty frames more on the wire, at their pace: more than a second, past a look at the figures.
    const int sent = m_sent;
    ASSERT_TRUE(WaitUntil([&] { return m_sent > sent + 60; }, 20000));
    EXPECT_EQ(Trace()->Shown().FrameCount(), frozenFrames);
    EXPECT_EQ(figures->text(), frozenFigures);

    // Resume jumps to now, with the frames that came meanwhile.
    Button("Freeze")->click();
    EXPECT_FALSE(Trace()->Frozen());
    EXPECT_EQ(Button("Freeze")->text(), QStringLiteral("&Freeze"));
    EXPECT_TRUE(WaitForFrames(frozenFrames + 40));
    EXPECT_GT(Trace()->Shown().FrameAt(Trace()->Shown().FrameCount() - 1).At,
              frozenLast + std::chrono::seconds(1));
    EXPECT_NE(figures->text(), frozenFigures);
}

TEST_F(LinkMonitorTest, OffersTenThirtyAndSixtySeconds)
{
    OpenFromTheMenu();
    auto* range = InMonitor<QComboBox>("Range");
    QStringList items;
    for (int i = 0; i < range->count(); ++i)
        items << range->itemText(i);
    EXPECT_EQ(items, (QStringList{"10 s", "30 s", "60 s"}));
    EXPECT_EQ(Trace()->SpanSeconds(), 10);
    range->setCurrentIndex(2);
    EXPECT_EQ(Trace()->SpanSeconds(), 60);
    range->setCurrentIndex(1);
    EXPECT_EQ(Trace()->SpanSeconds(), 30);
    EXPECT_TRUE(WaitUntil(
        [&] { return Trace()->accessibleDescription().startsWith(QStringLiteral("Last 30 s")); }));
}

TEST_F(LinkMonitorTest, SavesAPictureOfTheTraceWithTheFigures)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending();
    ASSERT_TRUE(WaitForFrames(10));
    const QString path = m_files.filePath(QStringLiteral("link.png"));
    ChooseInDialog("PictureFile", path);
    Button("SavePicture")->click();
    QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), Trace()->width());
    EXPECT_GT(picture.height(), Trace()->height() + 60);
    EXPECT_EQ(InMonitor<QLabel>("CaptureStatus")->text(), QStringLiteral("Saved link.png"));

    // At the least width the figures' long lines wrap within the picture: more lines of text
    // than the heading and the figures have, none reaching the right edge.
    Monitor()->resize(Monitor()->minimumSize());
    ASSERT_TRUE(WaitUntil([&] { return Trace()->width() < 500; }, 2000));
    const QString narrowPath = m_files.filePath(QStringLiteral("narrow.png"));
    const QString figures = InMonitor<QLabel>("Figures")->text();
    ChooseInDialog("PictureFile", narrowPath);
    Button("SavePicture")->click();
    const QImage narrow = QImage(narrowPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(narrow.isNull());
    const QRgb ground = narrow.pixel(narrow.width() - 1, narrow.height() - 1);
    int atRightEdge = 0;
    for (int y = Trace()->height() + 2; y < narrow.height(); ++y) {
        for (int x = narrow.width() - 4; x < narrow.width(); ++x)
            atRightEdge += narrow.pixel(x, y) != ground;
    }
    // The heading and the figures' lines, and at least one more that a wrap made.
    const qsizetype lines = figures.count(QLatin1Char('\n')) + 2;
    EXPECT_GT(narrow.height() - Trace()->height(),
              lines * QFontMetrics(Monitor()->font()).lineSpacing())
        << figures.toStdString();
    EXPECT_EQ(atRightEdge, 0);
}

// A capture from the window holds exactly what came, in the format the tools read: replayed by
// verbanel-sim into verbanel-log, it gives the frames that were sent.
TEST_F(LinkMonitorTest, ACaptureReplaysIntoVerbanelLogWithTheSameFrames)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    const QString path = m_files.filePath(QStringLiteral("capture.txt"));
    ChooseInDialog("CaptureFile", path);
    Button("Capture")->click();
    EXPECT_EQ(Button("Capture")->text(), QStringLiteral("S&top"));
    EXPECT_TRUE(InMonitor<QLabel>("CaptureStatus")
                    ->text()
                    .startsWith(QStringLiteral("Capturing to capture.txt: ")))
        << InMonitor<QLabel>("CaptureStatus")->text().toStdString();

    std::size_t read = 0;
    Port().SetReadHook(this, [&read](QByteArrayView got) { read += got.size(); });
    QStringList sent;
    for (int n = 0; n < 60; ++n) {
        Bytes frame = {255};
        QStringList values;
        for (int k = 0; k < 8; ++k) {
            frame.push_back(static_cast<std::uint8_t>((n * 3 + k * 25) % 230));
            values << QString::number(frame.back());
        }
        sent << values.join(QLatin1Char(','));
        pty.Write(frame);
        RunEventsFor(20);
    }
    pty.Write(Bytes{255});
    // Every byte sent read and handled.
    ASSERT_TRUE(WaitUntil([&] { return read >= 60 * 9 + 1 && Port().InBufferCount() == 0; }));
    Port().SetReadHook(this, {});
    Button("Capture")->click();
    EXPECT_EQ(Button("Capture")->text(), QStringLiteral("&Capture..."));
    EXPECT_TRUE(InMonitor<QLabel>("CaptureStatus")
                    ->text()
                    .startsWith(QStringLiteral("Captured capture.txt: ")));

    SimProcess sim({QStringLiteral("--replay"), path});
    ASSERT_FALSE(sim.Device().isEmpty());
    QProcess log;
    log.start(QStringLiteral(VERBANEL_LOG_PATH), {sim.Device()});
    ASSERT_TRUE(log.waitForFinished(20000));
    QStringList logged;
    for (const QByteArray& line : log.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() > 11 && fields[0] != "t_ms")
            logged << QString::fromLatin1(line).section(QLatin1Char(','), 3, 10);
    }
    EXPECT_EQ(logged, sent);
}

TEST_F(LinkMonitorTest, ACaptureThatCannotStartSaysWhy)
{
    OpenFromTheMenu();
    ChooseInDialog("CaptureFile", m_files.filePath(QStringLiteral("missing/capture.txt")));
    Button("Capture")->click();
    auto* problem = Monitor()->findChild<QMessageBox*>(QStringLiteral("Problem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("The capture could not start: ")))
        << problem->text().toStdString();
    EXPECT_EQ(Button("Capture")->text(), QStringLiteral("&Capture..."));
    problem->close();
}

// A symbolic link at the chosen name (another user's, in a shared folder) is refused for a capture
// and a picture alike: nothing is made where it points. (The dialog, asked for a name that is
// there, would first ask whether to replace it; a link that leads nowhere yet is not there to it.)
TEST_F(LinkMonitorTest, NeitherACaptureNorAPictureIsWrittenThroughASymbolicLink)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    const QString target = m_files.filePath(QStringLiteral("someone-elses.txt"));
    const struct
    {
        const char* Dialog;
        const char* Button;
        const char* Words;
    } rows[] = {{"CaptureFile", "Capture", "a symbolic link"},
                {"PictureFile", "SavePicture", "is a symbolic link"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Button);
        const QString link = m_files.filePath(QLatin1String(row.Button) + QStringLiteral(".lnk"));
        ASSERT_TRUE(QFile::link(target, link));
        ChooseInDialog(row.Dialog, link);
        Button(row.Button)->click();
        auto* problem = Monitor()->findChild<QMessageBox*>(QStringLiteral("Problem"));
        ASSERT_NE(problem, nullptr);
        EXPECT_TRUE(problem->text().contains(QLatin1String(row.Words)))
            << problem->text().toStdString();
        problem->close();
        delete problem;
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_EQ(Button("Capture")->text(), QStringLiteral("&Capture..."));
}

TEST_F(LinkMonitorTest, ListsTheLinksEventsNewestFirstWithTheirClockTimes)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending();
    ASSERT_TRUE(WaitForFrames(10));
    StopSending();
    ASSERT_TRUE(WaitForGap(450));
    StartSending();
    // The dropout has ended, and the signal's return recalibrated.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList texts = EventTexts();
        return texts.size() >= 3 && texts[0].endsWith(QStringLiteral(" recalibrated"));
    }));
    StopSending();
    Find<QPushButton>("Command1")->click();
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] {
        return EventTexts().value(0).endsWith(QStringLiteral("device lost: ") + pty.SlavePath());
    }));

    const QStringList texts = EventTexts();
    ASSERT_GE(texts.size(), 4) << texts.join(QLatin1Char('\n')).toStdString();
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    for (const QString& text : texts)
        EXPECT_TRUE(clock.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(texts[0].mid(13), QStringLiteral("device lost: ") + pty.SlavePath());
    EXPECT_EQ(texts[1].mid(13), QStringLiteral("recalibrated"));
    // The signal's return started a fresh calibration; the dropout is dated from its start.
    EXPECT_EQ(texts[2].mid(13), QStringLiteral("recalibrated"));
    const QRegularExpressionMatch dropout =
        QRegularExpression(QStringLiteral("^dropout (\\d+) ms$")).match(texts[3].mid(13));
    ASSERT_TRUE(dropout.hasMatch()) << texts[3].toStdString();
    EXPECT_GE(dropout.captured(1).toInt(), 400);
    EXPECT_EQ(texts.last().mid(13), QStringLiteral("port opened: ") + pty.SlavePath());
    EXPECT_TRUE(
        texts.contains(texts.last().left(13) + QStringLiteral("port opened: ") + pty.SlavePath()));
}

TEST_F(LinkMonitorTest, RemembersItsPlaceAndSizeInASectionOfItsOwn)
{
    form->show();
    OpenFromTheMenu();
    Monitor()->move(40, 50);
    Monitor()->resize(600, 400);
    WaitUntil([&] { return Monitor()->size() == QSize(600, 400); }, 2000);
    // The frame's place, as the window manager gives it, and the client area's size.
    const QRect placed(Monitor()->pos(), Monitor()->size());
    Monitor()->close();
    const QByteArray file = folder.Read();
    EXPECT_TRUE(file.contains("[Link Monitor]\nLeft=" + QByteArray::number(placed.x()) +
                              "\nTop=" + QByteArray::number(placed.y()) +
                              "\nWidth=" + QByteArray::number(placed.width()) +
                              "\nHeight=" + QByteArray::number(placed.height()) + "\n"))
        << file.toStdString();

    form.reset();
    Create();
    OpenFromTheMenu();
    EXPECT_EQ(Monitor()->geometry().size(), placed.size());
}

TEST_F(LinkMonitorTest, AScreenReaderReadsTheTraceFiguresAndEvents)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending(5);
    ASSERT_TRUE(WaitForFrames(10));
    StopSending();
    // The figures and the events are looked at once a second.
    ASSERT_TRUE(WaitUntil([&] {
        return InMonitor<QLabel>("Figures")->text().contains(QStringLiteral("frames a second")) &&
               !EventTexts().isEmpty() &&
               Trace()->accessibleDescription().endsWith(QStringLiteral("Channel 8: absent"));
    }));
    auto text = [](QObject* object, QAccessible::Text which) {
        return QAccessible::queryAccessibleInterface(object)->text(which);
    };
    EXPECT_EQ(text(Trace(), QAccessible::Name), QStringLiteral("Link trace"));
    const QString description = text(Trace(), QAccessible::Description);
    EXPECT_TRUE(description.startsWith(QStringLiteral("Last 10 s. Channel 1: ")))
        << description.toStdString();
    EXPECT_TRUE(description.endsWith(QStringLiteral(
        "Channel 2: 20, Channel 3: 30, Channel 4: 40, Channel 5: 50, Channel 6: absent, "
        "Channel 7: absent, Channel 8: absent")))
        << description.toStdString();

    // The figures are the label's own text.
    auto* figures = InMonitor<QLabel>("Figures");
    EXPECT_EQ(text(figures, QAccessible::Description), QStringLiteral("Link figures"));
    EXPECT_TRUE(text(figures, QAccessible::Name).contains(QStringLiteral("frames a second")))
        << text(figures, QAccessible::Name).toStdString();

    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(InMonitor<QListWidget>("Events"));
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Link events, newest first"));
    ASSERT_GT(list->childCount(), 0);
    bool readsAnEvent = false;
    for (int i = 0; i < list->childCount(); ++i)
        readsAnEvent =
            readsAnEvent ||
            list->child(i)->text(QAccessible::Name).contains(QStringLiteral("port opened"));
    EXPECT_TRUE(readsAnEvent);

    // Freeze is a button, whose words say what it does; the page shown is the selected tab.
    QAccessibleInterface* freeze = QAccessible::queryAccessibleInterface(Button("Freeze"));
    EXPECT_EQ(freeze->role(), QAccessible::Button);
    EXPECT_FALSE(freeze->state().checkable);
    auto* views = InMonitor<QTabWidget>("Views");
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(views->tabBar());
    ASSERT_EQ(tabs->childCount(), 2);
    for (int page = 0; page < 2; ++page) {
        views->setCurrentIndex(page);
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* tab = tabs->child(i);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_EQ(tab->text(QAccessible::Name),
                      i == 0 ? QStringLiteral("Events") : QStringLiteral("Bytes"));
            EXPECT_TRUE(tab->state().selectable);
            EXPECT_EQ(tab->state().selected, i == page) << page << " " << i;
        }
    }
    // A screen reader's press shows a page.
    tabs->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(views->currentIndex(), 0);
}

// At 10 s a frame is about two pixels wide: a spike of one frame shows at its full height, and
// its glitch mark on its lane hides none of it.
TEST_F(LinkMonitorTest, AOneFrameSpikeShowsAtTenSeconds)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    std::size_t read = 0;
    Port().SetReadHook(this, [&read](QByteArrayView got) { read += got.size(); });
    std::atomic<bool> sent = false;
    std::thread sender([this, &sent] {
        for (int n = 0; n < 120; ++n) {
            const std::uint8_t spike = n == 60 ? 250 : 40;
            pty.Write(Bytes{255, 40, 40, spike, 40, 40, 40, 40, 40});
            std::this_thread::sleep_for(std::chrono::microseconds(22500));
        }
        sent = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return sent.load(); }, 10000));
    sender.join();
    // Every byte sent read and handled.
    ASSERT_TRUE(WaitUntil([&] { return read >= 120 * 9 && Port().InBufferCount() == 0; }));
    Port().SetReadHook(this, {});
    Button("Freeze")->click();
    const QImage picture = Trace()->Picture();

    // The rows where the value line is drawn, over the width of the trace.
    const QRgb line = qRgb(0, 60, 160);
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = picture.width() / 2; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == line) {
                rows.push_back(y);
                break;
            }
        }
    }
    ASSERT_FALSE(rows.empty());
    // Eight flat lines at 40, and channel 3's one frame at 250 reaching near its lane's top:
    // the lane's rows between its flat line and its top are drawn for that one frame.
    const double laneHeight = (rows.back() - rows.front()) / 7.0;
    int spikeRows = 0;
    for (const int y : rows) {
        const double fromChannel3Line = rows.front() + 2 * laneHeight - y;
        if (fromChannel3Line > 2 && fromChannel3Line < laneHeight)
            ++spikeRows;
    }
    EXPECT_GT(spikeRows, laneHeight * 0.6) << "lane height " << laneHeight;

    // The spike is a glitch: marked on channel 3's lane alone (the legend below has its colour).
    const QRgb glitch = qRgb(190, 0, 130);
    int marked = 0;
    int elsewhere = 0;
    const double lanesTop = rows.front() - laneHeight * (1 - 40.0 / 255);
    const double lane3Top = lanesTop + 2 * laneHeight;
    for (int y = static_cast<int>(lanesTop) - 2; y < lanesTop + 8 * laneHeight + 2; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != glitch)
                continue;
            ++(y > lane3Top - 2 && y < lane3Top + laneHeight + 2 ? marked : elsewhere);
        }
    }
    EXPECT_GT(marked, 0);
    EXPECT_EQ(elsewhere, 0);
}

// Every button works from the keyboard as everywhere else: Space and Return press the focused
// one and nothing else; Space freezes only from the trace, and access keys are unique.
TEST_F(LinkMonitorTest, TheKeyboardPressesEveryButtonAndAccessKeysAreUnique)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Monitor()));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
        Button("Freeze")->setFocus();
        QTest::keyClick(Button("Freeze"), key);
        EXPECT_TRUE(Trace()->Frozen());
        QTest::keyClick(Button("Freeze"), key);
        EXPECT_FALSE(Trace()->Frozen());

        auto* beep = InMonitor<QCheckBox>("BeepOnDropout");
        const bool was = beep->isChecked();
        beep->setFocus();
        QTest::keyClick(beep, key);
        EXPECT_NE(beep->isChecked(), was);
        EXPECT_FALSE(Trace()->Frozen());

        // The capture's button asks for a file, and Return or Space on it does no more.
        bool asked = false;
        InModal(
            [&asked] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                asked = dialog && dialog->objectName() == QLatin1String("CaptureFile");
                if (QApplication::activeModalWidget())
                    QApplication::activeModalWidget()->close();
            },
            50);
        Button("Capture")->setFocus();
        QTest::keyClick(Button("Capture"), key);
        WaitUntil([&] { return asked; }, 2000);
        EXPECT_TRUE(asked);
        EXPECT_FALSE(Trace()->Frozen());
    }
    Monitor()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Monitor()));
    Trace()->setFocus();
    QTest::keyClick(Trace(), Qt::Key_Space);
    EXPECT_TRUE(Trace()->Frozen());
    QTest::keyClick(Trace(), Qt::Key_Pause);
    EXPECT_FALSE(Trace()->Frozen());

    // Access keys, as the captions mark them: one control each.
    QStringList keys;
    const auto add = [&keys](const QString& caption) {
        const qsizetype at = caption.indexOf(QLatin1Char('&'));
        if (at >= 0 && at + 1 < caption.size())
            keys << caption.mid(at + 1, 1).toLower();
    };
    for (QAbstractButton* button : Monitor()->findChildren<QAbstractButton*>())
        add(button->text());
    for (QLabel* label : Monitor()->findChildren<QLabel*>())
        if (label->buddy())
            add(label->text());
    auto* views = InMonitor<QTabWidget>("Views");
    for (int i = 0; i < views->count(); ++i)
        add(views->tabText(i));
    add(QStringLiteral("&Resume"));
    add(QStringLiteral("S&top"));
    QStringList unique = keys;
    unique.removeDuplicates();
    EXPECT_EQ(unique.size(), keys.size()) << keys.join(QLatin1Char(' ')).toStdString();
}

// Tab walks through every control once, in reading order, and comes back round; the smallest
// window still shows the events list whole, a line of bytes and of events whole, and the figures'
// first line when Tab reaches them; the trace shows a frame while it has the focus.
TEST_F(LinkMonitorTest, TabWalksThroughEveryControlAndTheSmallestSizeCutsNothing)
{
    OpenFromTheMenu();
    Monitor()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Monitor()));
    InMonitor<QComboBox>("Range")->setFocus();
    QStringList walk;
    for (int i = 0; i < 11; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        walk << (focus->objectName().isEmpty()
                     ? QString::fromLatin1(focus->metaObject()->className())
                     : focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(walk,
              (QStringList{"Range", "Freeze", "SavePicture", "Capture", "TestLink", "BeepOnDropout",
                           "Trace", "Figures", "qt_tabwidget_tabbar", "Events", "Range"}))
        << walk.join(QLatin1Char(' ')).toStdString();

    Monitor()->resize(Monitor()->minimumSizeHint());
    auto* events = InMonitor<QListWidget>("Events");
    const auto shown = [&](const QWidget* widget) {
        return QRect(widget->mapTo(Monitor(), QPoint(0, 0)), widget->size());
    };
    EXPECT_TRUE(WaitUntil([&] { return Monitor()->rect().contains(shown(events)); }, 2000));
    EXPECT_GE(events->height(), 3 * events->fontMetrics().height());
    // At the least width a frame's line of bytes and the longest event line show whole.
    auto* bytes = InMonitor<QPlainTextEdit>("Bytes");
    const QString bytesLine = QStringLiteral("12:03:04.512  frame   F0 09 28 28 28 28 28 28 28 28");
    EXPECT_GE(bytes->viewport()->width(), bytes->fontMetrics().horizontalAdvance(bytesLine) +
                                              2 * bytes->document()->documentMargin());
    EXPECT_GE(events->viewport()->width(),
              events->fontMetrics().horizontalAdvance(
                  QStringLiteral("12:03:04.512 glitch on channel 8: 255 for 2 frames")));
    // Tab to the figures keeps their first line, the verdict, in view.
    auto* figures = InMonitor<QLabel>("Figures");
    figures->setFocus();
    QTest::keyClick(figures, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), figures);
    const QRect verdict(figures->mapTo(Monitor(), QPoint(0, 0)),
                        QSize(figures->width(), figures->fontMetrics().height()));
    EXPECT_TRUE(Monitor()->rect().contains(verdict));

    // However many lines the figures run to (a note of the port's adds some), the views keep a
    // few lines of their own.
    Button("Freeze")->click();
    const int before = figures->height();
    static_cast<WrappedLabel*>(figures)->SetText(
        figures->text() +
        QStringLiteral("\nRemoved the lock file of a program that ended.").repeated(6));
    // The figures whole, and the events with room for three lines beside them.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return figures->height() >= before + 5 * figures->fontMetrics().height() &&
                   events->viewport()->height() >= 3 * events->fontMetrics().height();
        },
        2000));

    // The trace shows a frame while it has the focus.
    Trace()->setFocus();
    const QColor frame = Trace()->palette().color(QPalette::Highlight);
    EXPECT_TRUE(WaitUntil(
        [&] { return Trace()->grab().toImage().pixelColor(Trace()->width() / 2, 1) == frame; },
        2000));
    figures->setFocus();
    EXPECT_TRUE(WaitUntil(
        [&] { return Trace()->grab().toImage().pixelColor(Trace()->width() / 2, 1) != frame; },
        2000));
}

// On a dark desktop the trace takes the palette's colours whole: a dark ground with light names
// and times, in the window and in the saved picture alike.
TEST_F(LinkMonitorTest, ADarkPaletteGivesADarkTraceWithLightText)
{
    LoadClosingSplashByOk();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(36, 36, 36));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    dark.setColor(QPalette::Base, QColor(24, 24, 24));
    dark.setColor(QPalette::Text, QColor(238, 238, 238));
    OpenFromTheMenu();
    Monitor()->setPalette(dark);
    StartSending(6);
    ASSERT_TRUE(WaitForFrames(10));
    const QString path = m_files.filePath(QStringLiteral("dark.png"));
    ChooseInDialog("PictureFile", path);
    Button("SavePicture")->click();
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());

    for (const QImage& picture : {Trace()->Picture(), saved}) {
        // The lanes' names: the column at the left, ground and text.
        int light = 0;
        int darkPixels = 0;
        for (int y = 0; y < picture.height() * 3 / 4; ++y) {
            for (int x = 0; x < 60; ++x) {
                const int lightness = QColor(picture.pixel(x, y)).lightness();
                light += lightness > 160;
                darkPixels += lightness < 60;
            }
        }
        EXPECT_GT(light, 100) << "light text pixels";
        EXPECT_GT(darkPixels, light * 5) << "a dark ground";
        // The plot's ground at the right, where the lanes' lines cross it here and there.
        int darkColumn = 0;
        for (int y = 0; y < picture.height(); ++y)
            darkColumn += QColor(picture.pixel(picture.width() - 10, y)).lightness() < 60;
        EXPECT_GT(darkColumn, picture.height() * 3 / 4);
    }
    // The figures beneath the saved trace are light on dark too.
    int lightText = 0;
    for (int y = Trace()->height() + 4; y < saved.height(); ++y)
        for (int x = 0; x < saved.width() / 2; ++x)
            lightText += QColor(saved.pixel(x, y)).lightness() > 160;
    EXPECT_GT(lightText, 100);
}

// Frozen, the events list holds still with the trace, a click puts the cursor where it reads
// every channel's value, and + and - zoom within the last minute.
TEST_F(LinkMonitorTest, FrozenTheCursorReadsTheValuesAndTheEventsHoldStill)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending(5);
    ASSERT_TRUE(WaitForFrames(20));
    auto* events = InMonitor<QListWidget>("Events");
    // A click on the live trace freezes it, with the cursor there.
    const QPoint middle(Trace()->width() - 30, Trace()->height() / 2);
    QTest::mouseClick(Trace(), Qt::LeftButton, {}, middle);
    const int listed = events->count();
    EXPECT_TRUE(Trace()->Frozen());
    EXPECT_EQ(Button("Freeze")->text(), QStringLiteral("&Resume"));
    ASSERT_TRUE(Trace()->Cursor().has_value());
    const QString text = Trace()->CursorText();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: channel 1 \\d+, channel 2 "
                                   "20, channel 3 30, channel 4 40, channel 5 50, channel 6 "
                                   "absent, channel 7 absent, channel 8 absent$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_TRUE(Trace()->accessibleDescription().contains(text))
        << Trace()->accessibleDescription().toStdString();

    // New events come while frozen: the list does not take them.
    StopSending();
    Find<QPushButton>("Command1")->click();
    RunEventsFor(1200);
    EXPECT_EQ(events->count(), listed);

    Trace()->setFocus();
    const LinkTrace::TimePoint cursor = *Trace()->Cursor();
    QTest::keyClick(Trace(), Qt::Key_Left);
    EXPECT_LT(*Trace()->Cursor(), cursor);
    // The span box says what the zoom shows.
    auto* range = InMonitor<QComboBox>("Range");
    QTest::keyClick(Trace(), Qt::Key_Plus);
    EXPECT_EQ(Trace()->ShownSeconds(), 5);
    EXPECT_EQ(range->currentText(), QStringLiteral("5 s"));
    QTest::keyClick(Trace(), Qt::Key_Minus);
    QTest::keyClick(Trace(), Qt::Key_Minus);
    QTest::keyClick(Trace(), Qt::Key_Minus);
    QTest::keyClick(Trace(), Qt::Key_Minus);
    EXPECT_EQ(Trace()->ShownSeconds(), 60);
    EXPECT_EQ(range->currentText(), QStringLiteral("60 s"));
    EXPECT_EQ(range->count(), 3);
    const LinkTrace::TimePoint until = Trace()->ShownUntil();
    QTest::keyClick(Trace(), Qt::Key_PageDown);
    EXPECT_EQ(Trace()->ShownUntil(), until) << "nothing after the freeze";

    // Alt+F resumes as it froze, as Pause does.
    QTest::keyClick(Monitor(), Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(Trace()->Frozen());
    EXPECT_FALSE(Trace()->Cursor().has_value());
    EXPECT_EQ(range->currentText(), QStringLiteral("10 s"));
    EXPECT_GT(events->count(), listed);
    // An access key presses its button as a click shows it, a moment later.
    QTest::keyClick(Monitor(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return Trace()->Frozen(); }, 2000));
    QTest::keyClick(Monitor(), Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(Trace()->Frozen());
}

// A glitch looked into: the cursor's frame, the Bytes view's line and the event say one time and
// one value. A click or Return on the event freezes the trace with the cursor on the glitch's
// frame, and the Bytes view, chosen after the freeze, shows the frozen moment on that frame's
// line, the frames around it marked and channel 7's byte picked out; the cursor moved a frame on,
// the Bytes view follows. The window runs on a clock the test moves, and each frame is read on
// the next frame's sync byte, a frame after its bytes came.
TEST_F(LinkMonitorTest, TheCursorTheBytesViewAndTheEventTellAGlitchAtOneTime)
{
    form.reset();
    CreateOnOwnClock();
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    std::size_t read = 0;
    Port().SetReadHook(this, [&read](QByteArrayView got) { read += got.size(); });
    std::size_t sent = 0;
    for (int n = 0; n < 40; ++n) {
        now += std::chrono::microseconds(22500);
        const std::uint8_t channel7 = n == 20 ? 130 : 40;
        pty.Write(Bytes{255, 40, 40, 40, 40, 40, 40, channel7, 40});
        sent += 9;
        ASSERT_TRUE(WaitUntil([&] { return read >= sent && Port().InBufferCount() == 0; }));
    }
    Port().SetReadHook(this, {});
    auto* events = InMonitor<QListWidget>("Events");
    const auto glitchRow = [&] {
        for (int row = 0; row < events->count(); ++row) {
            if (events->item(row)->text().endsWith(
                    QStringLiteral(" glitch on channel 7: 130 for one frame")))
                return row;
        }
        return -1;
    };
    ASSERT_TRUE(WaitUntil([&] { return glitchRow() >= 0; }));
    auto* views = InMonitor<QTabWidget>("Views");
    auto* bytes = InMonitor<QPlainTextEdit>("Bytes");
    const auto check = [&](const char* how) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(Trace()->Frozen());
        const QString eventTime = events->item(glitchRow())->text().left(12);
        const QString cursor = Trace()->CursorText();
        EXPECT_TRUE(cursor.startsWith(eventTime + QStringLiteral(": "))) << cursor.toStdString();
        EXPECT_TRUE(cursor.contains(QStringLiteral("channel 6 40, channel 7 130, channel 8 40")))
            << cursor.toStdString();
        // Chosen after the freeze, the Bytes view shows the frozen moment.
        views->setCurrentWidget(bytes);
        const QString line = bytes->textCursor().block().text();
        EXPECT_EQ(line, eventTime + QStringLiteral("  frame   FF 28 28 28 28 28 28 82 28"));
        // The glitch's frame and two whole frames on each side marked; channel 7's byte alone
        // picked out.
        const QList<QTextEdit::ExtraSelection> marks = bytes->extraSelections();
        int lines = 0;
        QStringList picked;
        for (const QTextEdit::ExtraSelection& mark : marks) {
            if (mark.format.property(QTextFormat::FullWidthSelection).toBool())
                ++lines;
            else
                picked << mark.cursor.selectedText();
        }
        EXPECT_EQ(lines, 5);
        EXPECT_EQ(picked, QStringList{"82"});
        views->setCurrentWidget(events);
    };

    // A click on the event.
    QTest::mouseClick(events->viewport(), Qt::LeftButton, {},
                      events->visualItemRect(events->item(glitchRow())).center());
    check("click");
    // A frame on, the Bytes view follows the cursor.
    Trace()->setFocus();
    QTest::keyClick(Trace(), Qt::Key_Right);
    views->setCurrentWidget(bytes);
    EXPECT_EQ(bytes->textCursor().block().text(),
              Trace()->CursorText().left(12) +
                  QStringLiteral("  frame   FF 28 28 28 28 28 28 28 28"));
    views->setCurrentWidget(events);
    Button("Freeze")->click();
    ASSERT_FALSE(Trace()->Frozen());

    // Return on it, from the keyboard.
    events->setFocus();
    events->setCurrentRow(glitchRow());
    QTest::keyClick(events, Qt::Key_Return);
    check("Return");
}

// The Bytes view: one decoded frame a line with its time, and the bytes of no frame marked stray
// in a word and a colour of their own.
TEST_F(LinkMonitorTest, TheBytesViewShowsFramesALineAndMarksStrayBytes)
{
    LoadClosingSplashByOk();
    // The link in step before the monitor opens.
    for (int n = 0; n < 3; ++n)
        pty.Write(Bytes{255, 10, 20, 30, 40, 50, 60, 70, 80});
    ASSERT_TRUE(WaitUntil([&] { return Row(2)[0] == QLatin1String("20"); }));
    OpenFromTheMenu();
    auto* views = InMonitor<QTabWidget>("Views");
    QTest::keyClick(Monitor(), Qt::Key_B, Qt::AltModifier);
    ASSERT_EQ(views->currentWidget()->objectName(), QStringLiteral("Bytes"));
    for (int n = 0; n < 30; ++n) {
        pty.Write(Bytes{255, 10, 20, 30, 40, 50, 60, 70, 80});
        if (n == 15)
            pty.Write(Bytes{0x11, 0x22, 0x33});
        RunEventsFor(22);
    }
    auto* view = InMonitor<QPlainTextEdit>("Bytes");
    // The view takes what came once a second.
    EXPECT_TRUE(WaitUntil([&] {
        return view->toPlainText().count(QStringLiteral("frame   FF 0A")) >= 25 &&
               view->toPlainText().contains(QLatin1String("stray"));
    }));
    const QStringList lines = view->toPlainText().split(QLatin1Char('\n'));
    const QRegularExpression frame(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  frame   FF 0A 14 1E 28 32 3C 46 50$"));
    int frames = 0;
    QStringList stray;
    for (const QString& line : lines) {
        frames += frame.match(line).hasMatch();
        if (line.contains(QLatin1String("stray")))
            stray << line.mid(14);
    }
    EXPECT_GE(frames, 25) << view->toPlainText().toStdString();
    // Noise after a frame of sync byte 255 costs that frame too: its channel 8 is followed by no
    // sync byte.
    EXPECT_EQ(stray, QStringList{QStringLiteral("stray   FF 0A 14 1E 28 32 3C 46 50 11 22 33")})
        << view->toPlainText().toStdString();
    // Its colour is the trace's stray colour, the frames' the text's.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const QColor color = block.begin().fragment().charFormat().foreground().color();
        if (block.text().contains(QLatin1String("stray"))) {
            EXPECT_EQ(color, Trace()->StrayColor());
        } else {
            EXPECT_NE(color, Trace()->StrayColor());
        }
    }
}

// Beep on dropout, for wiggling the lead: each dropout beeps while the box is ticked, and the
// choice is kept.
TEST_F(LinkMonitorTest, BeepsOnEachDropoutWhenAskedAndRemembersTheChoice)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    auto* box = InMonitor<QCheckBox>("BeepOnDropout");
    EXPECT_FALSE(box->isChecked());
    const int before = beeps;
    StartSending();
    ASSERT_TRUE(WaitForFrames(5));
    StopSending();
    ASSERT_TRUE(WaitForGap(400));
    EXPECT_EQ(beeps, before);

    box->click();
    for (int dropout = 1; dropout <= 2; ++dropout) {
        const std::size_t frames = FramesShown();
        StartSending();
        ASSERT_TRUE(WaitForFrames(frames + 5));
        StopSending();
        EXPECT_TRUE(WaitUntil([&] { return beeps == before + dropout; })) << dropout;
        ASSERT_TRUE(WaitForGap(400));
    }
    EXPECT_EQ(beeps, before + 2);
    EXPECT_TRUE(folder.Read().contains("BeepOnDropout=1"));
    Monitor()->close();
    form.reset();
    Create();
    OpenFromTheMenu();
    EXPECT_TRUE(InMonitor<QCheckBox>("BeepOnDropout")->isChecked());
}

// It opens beside the main window where there is room, and a stored place off every screen is
// brought back whole.
TEST_F(LinkMonitorTest, OpensBesideTheMainWindowAndNeverOffTheScreen)
{
    WriteSettings("[Link Monitor]\nWidth=360\nHeight=300\n");
    form.reset();
    Create();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->move(0, 0);
    WaitUntil([&] { return form->pos() == QPoint(0, 0); }, 2000);
    OpenFromTheMenu();
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_FALSE(Monitor()->frameGeometry().intersects(form->frameGeometry()));
    EXPECT_TRUE(screen.contains(Monitor()->frameGeometry()));
    Monitor()->close();

    WriteSettings("[Link Monitor]\nLeft=2500\nTop=-400\nWidth=5000\nHeight=300\n");
    form.reset();
    Create();
    form->show();
    OpenFromTheMenu();
    EXPECT_TRUE(screen.contains(Monitor()->frameGeometry()))
        << Monitor()->frameGeometry().x() << "," << Monitor()->frameGeometry().y();
}

// Where its controls need more than the screen (a large scale on a small screen), the window
// stays within the screen and they scroll, every one still reached.
TEST_F(LinkMonitorTest, NeverNeedsMoreThanTheScreenAndScrollsWhatDoesNotFit)
{
    OpenFromTheMenu();
    QFont large = Monitor()->font();
    large.setPointSizeF(large.pointSizeF() * 4);
    Monitor()->setFont(large);
    QCoreApplication::processEvents();
    const QRect screen = Monitor()->screen()->availableGeometry();
    const QSize least = Monitor()->minimumSizeHint();
    EXPECT_LE(least.width(), screen.width());
    EXPECT_LE(least.height(), screen.height());
    Monitor()->resize(least);
    QCoreApplication::processEvents();
    auto* events = InMonitor<QListWidget>("Events");
    Monitor()->findChild<QScrollArea*>()->ensureWidgetVisible(events);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Monitor()->rect().intersects(
                QRect(events->mapTo(Monitor(), QPoint(0, 0)), events->size()));
        },
        2000));
}

TEST_F(LinkMonitorTest, AScreenReaderAnnouncesItAsAWindow)
{
    OpenFromTheMenu();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Monitor())->role(), QAccessible::Window);
}

// The picture is the trace at the click, not at the dialog's close.
TEST_F(LinkMonitorTest, ThePictureIsTakenAtTheClick)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending();
    ASSERT_TRUE(WaitForFrames(10));
    const QString path = m_files.filePath(QStringLiteral("now.png"));
    std::size_t atClickFrames = 0;
    InModal(
        [this, path, &atClickFrames] {
            // The trace moves on while the dialog is open.
            EXPECT_TRUE(WaitForFrames(atClickFrames + 20));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            Control<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        },
        50);
    const QImage atClick = Trace()->Picture();
    atClickFrames = FramesShown();
    Button("SavePicture")->click();
    const QImage later = Trace()->Picture();
    const QImage saved = QImage(path).copy(0, 0, atClick.width(), atClick.height());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              atClick.convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(later.convertToFormat(QImage::Format_RGB32),
              atClick.convertToFormat(QImage::Format_RGB32));
}

} // namespace
