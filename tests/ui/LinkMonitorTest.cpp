// The Link monitor: how it opens, what it shows of frames sent on the wire, Freeze, the span,
// the picture, a capture that verbanel-sim replays into verbanel-log, its place in the settings
// file and what a screen reader reads. The trace's own rules are tested in tests/link.
#include "ui/LinkMonitor.h"
#include "WindowTest.h"
#include "support/Files.h"
#include "support/Programs.h"
#include "ui/LinkTraceView.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
    QPushButton* Button(const char* name) const { return InMonitor<QPushButton>(name); }

    void OpenFromTheMenu()
    {
        Control<QAction>(form.get(), QStringLiteral("LMenu"))->trigger();
        ASSERT_NE(Monitor(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Monitor()));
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
    RunEventsFor(300);
    const LinkTrace::TimePoint opened = LinkTrace::Clock::now();
    OpenFromTheMenu();
    RunEventsFor(500);
    const std::size_t frames = Trace()->Shown().FrameCount();
    EXPECT_GT(frames, 10u);
    EXPECT_GE(Trace()->Shown().FrameAt(0).At, opened);
    const LinkTrace::Frame& last = Trace()->Shown().FrameAt(frames - 1);
    EXPECT_EQ(last.PresentCount, 6);
    EXPECT_EQ(last.Values[1], 20);

    Monitor()->close();
    EXPECT_EQ(Trace()->Shown().FrameCount(), 0u);
    RunEventsFor(200);
    EXPECT_EQ(Trace()->Shown().FrameCount(), 0u);
}

TEST_F(LinkMonitorTest, FreezeHoldsTheTraceAndFiguresWhileFramesAreStillGathered)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending();
    RunEventsFor(1200);
    auto* figures = InMonitor<QLabel>("Figures");
    EXPECT_TRUE(figures->text().startsWith(QStringLiteral("Link healthy\n") + pty.SlavePath() +
                                           QStringLiteral("\nOver the last ")))
        << figures->text().toStdString();

    QTest::keyClick(Monitor(), Qt::Key_Space);
    EXPECT_TRUE(Trace()->Frozen());
    EXPECT_TRUE(Button("Freeze")->isChecked());
    EXPECT_EQ(Button("Freeze")->text(), QStringLiteral("&Resume"));
    const std::size_t frozenFrames = Trace()->Shown().FrameCount();
    const LinkTrace::TimePoint frozenLast = Trace()->Shown().FrameAt(frozenFrames - 1).At;
    const QString frozenFigures = figures->text();
    RunEventsFor(1300);
    EXPECT_EQ(Trace()->Shown().FrameCount(), frozenFrames);
    EXPECT_EQ(figures->text(), frozenFigures);

    // Resume jumps to now, with the frames that came meanwhile.
    Button("Freeze")->click();
    EXPECT_FALSE(Trace()->Frozen());
    EXPECT_EQ(Button("Freeze")->text(), QStringLiteral("&Freeze"));
    EXPECT_GT(Trace()->Shown().FrameCount(), frozenFrames + 40);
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
    RunEventsFor(1100);
    EXPECT_TRUE(Trace()->accessibleDescription().startsWith(QStringLiteral("Last 30 s")));
}

TEST_F(LinkMonitorTest, SavesAPictureOfTheTraceWithTheFigures)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
    StartSending();
    RunEventsFor(600);
    const QString path = m_files.filePath(QStringLiteral("link.png"));
    ChooseInDialog("PictureFile", path);
    Button("SavePicture")->click();
    QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), Trace()->width());
    EXPECT_GT(picture.height(), Trace()->height() + 60);
    EXPECT_EQ(InMonitor<QLabel>("CaptureStatus")->text(), QStringLiteral("Saved link.png"));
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
    EXPECT_EQ(Button("Capture")->text(), QStringLiteral("&Stop"));
    EXPECT_TRUE(InMonitor<QLabel>("CaptureStatus")
                    ->text()
                    .startsWith(QStringLiteral("Capturing to capture.txt: ")))
        << InMonitor<QLabel>("CaptureStatus")->text().toStdString();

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
    RunEventsFor(200);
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
    RunEventsFor(300);
    StopSending();
    RunEventsFor(400);
    StartSending();
    RunEventsFor(300);
    StopSending();
    Find<QPushButton>("Command1")->click();
    pty.CloseMaster();
    RunEventsFor(1200);

    auto* list = InMonitor<QListWidget>("Events");
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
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
    Monitor()->setGeometry(QRect(40, 50, 900, 500));
    RunEventsFor(50);
    const QRect placed = Monitor()->geometry();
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
    RunEventsFor(1200);
    StopSending();
    RunEventsFor(1100);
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
}

// At 10 s a frame is about two pixels wide: a spike of one frame shows at its full height.
TEST_F(LinkMonitorTest, AOneFrameSpikeShowsAtTenSeconds)
{
    LoadClosingSplashByOk();
    OpenFromTheMenu();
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
    RunEventsFor(100);
    QTest::keyClick(Monitor(), Qt::Key_Space);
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
}

} // namespace
