/*
 * Runs a timed test of the link and shows its outcome. Start hands the chosen length to the
 * monitor's check. A 500 ms timer then polls that check, updating the step line, the progress bar
 * and an eight-row checklist. Once the clock passes the check's end, EndTest asks the monitor for
 * the result and takes the source text, then switches the stacked pages to the result page with
 * the verdict, picture and report. Save and Copy work from m_result, m_resultSource and m_text.
 * Cancel, Esc, closing and the destructor all cancel a check that is still running.
 */
#include "ui/LinkTestWindow.h"

#include "link/NumberText.h"
#include "report/ReportFile.h"
#include "report/TracePicture.h"
#include "ui/AccessibleRoles.h"
#include "ui/AppIcon.h"
#include "ui/Desktop.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The checklist and the time left, twice a second: the bar moves a second at a time, so that the
// window repaints little beside the main one.
constexpr int TickMs = 500;
// Indexes of the checklist's four columns, in the same order as the header labels set in
// BuildRunPage, from ChannelColumn at 0 to RestColumn at 3.
enum Column
{
    ChannelColumn,
    MovedColumn,
    TravelColumn,
    RestColumn,
};

// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Word for word as verbanel-log --test says it.
QString Instructions()
{
    // The rest span's count of seconds fills %1, so the sentence follows LinkCheck::RestSpan if
    // that changes.
    return QStringLiteral("Move every stick and switch through its full travel, then let go of "
                          "the sticks for the last %1 seconds")
        .arg(LinkCheck::RestSpan.count());
}

// Shows "-" until a lowest value exists, and reads Highest alongside it. The percentage is travel
// over the full range, rounded half away from zero: Lowest 1000, Highest 1750, range 1000 gives
// "1000 to 1750 (75 %)".
QString TravelText(const ChannelProgress& channel, int range)
{
    if (!channel.Lowest)
        return QStringLiteral("-");
    const int travel = *channel.Highest - *channel.Lowest;
    return QStringLiteral("%1 to %2 (%3 %)")
        .arg(*channel.Lowest)
        .arg(*channel.Highest)
        .arg(std::lround(100.0 * travel / range));
}

// Shows "-" outside the rest phase or for a channel that never sent, and "not yet" before a jitter
// is measured. After that it shows "yes", or "no: moved N" with the measured jitter.
QString RestText(const ChannelProgress& channel, bool resting)
{
    if (!resting || !channel.Sent)
        return QStringLiteral("-");
    if (!channel.RestJitter)
        return QStringLiteral("not yet");
    return channel.AtRest ? QStringLiteral("yes")
                          : QStringLiteral("no: moved %1").arg(*channel.RestJitter);
}

} // namespace

// Order matters here: BuildBar and BuildRunPage must create m_start, m_cancel, m_length and the
// checklist items before the connects, SetRunning and SetStep use them.
LinkTestWindow::LinkTestWindow(ChannelMonitor& monitor, SourceFunction source, UiClock clock,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), m_monitor(monitor), m_source(std::move(source)),
      m_clock(std::move(clock))
{
    AccessibleRoles::Install();
    setObjectName(QStringLiteral("LinkTestWindow"));
    setWindowTitle(QStringLiteral("Test link - Verbanel"));
    setWindowIcon(AppIcon());

    auto* instructions = new QLabel(Instructions(), this);
    instructions->setObjectName(QStringLiteral("Instructions"));
    instructions->setWordWrap(true);
    QHBoxLayout* bar = BuildBar();
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("Step"));
    m_step->setAccessibleDescription(QStringLiteral("What to do now"));

    // The run page is added first and the result page second, so index 0 and index 1 in StartTest
    // and ShowResult depend on this order.
    m_pages = new QStackedWidget(this);
    auto* runPage = new QWidget(m_pages);
    auto* resultPage = new QWidget(m_pages);
    BuildRunPage(runPage);
    BuildResultPage(resultPage);
    m_pages->addWidget(runPage);
    m_pages->addWidget(resultPage);

    auto* closeButton = new QPushButton(QStringLiteral("Cl&ose"), this);
    closeButton->setObjectName(QStringLiteral("Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instructions);
    layout->addLayout(bar);
    layout->addWidget(m_step);
    layout->addWidget(m_pages, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);

    connect(m_start, &QPushButton::clicked, this, &LinkTestWindow::StartTest);
    connect(m_cancel, &QPushButton::clicked, this, &LinkTestWindow::CancelTest);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc cancels a running test and leaves the window open; only when no test runs does it close
    // the window.
    connect(escape, &QShortcut::activated, this,
            [this] { m_monitor.Check().Running() ? CancelTest() : (void)QWidget::close(); });
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &LinkTestWindow::Tick);
    // Starts idle: Start and the length box enabled, Cancel disabled, focus on Start.
    SetRunning(false);
    SetStep(QStringLiteral("Press Start when ready."));
    resize(1000, 720);
}

// The length, Start, Cancel and the progress bar, in one row.
QHBoxLayout* LinkTestWindow::BuildBar()
{
    auto* lengthLabel = new QLabel(QStringLiteral("&Length:"), this);
    m_length = new QComboBox(this);
    m_length->setObjectName(QStringLiteral("Length"));
    // Each entry keeps its seconds as item data, which StartTest reads back through currentData.
    for (const int seconds : Lengths)
        m_length->addItem(QStringLiteral("%1 s").arg(seconds), seconds);
    // The second entry of Lengths is the default.
    m_length->setCurrentIndex(1);
    m_length->setAccessibleName(QStringLiteral("Test length"));
    lengthLabel->setBuddy(m_length);
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("Start"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    // Cancel has no mnemonic of its own; the Esc shortcut stands in for it.
    m_cancel->setToolTip(QStringLiteral("End the test and keep nothing (Esc)"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setAccessibleName(QStringLiteral("Test progress"));
    m_progress->setTextVisible(false);
    auto* bar = new QHBoxLayout;
    bar->addWidget(lengthLabel);
    bar->addWidget(m_length);
    bar->addWidget(m_start);
    bar->addWidget(m_cancel);
    bar->addWidget(m_progress, 1);
    return bar;
}

// Cancels the monitor's check so that no test goes on running after the window is gone.
LinkTestWindow::~LinkTestWindow()
{
    m_monitor.Check().Cancel();
}

void LinkTestWindow::BuildRunPage(QWidget* page)
{
    // One row per channel, eight in all, matching the eight entries ShowChecklist reads from
    // progress.Channels.
    m_checklist = new QTableWidget(8, 4, page);
    m_checklist->setObjectName(QStringLiteral("Checklist"));
    m_checklist->setAccessibleName(QStringLiteral("Checklist per channel"));
    m_checklist->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Moved"),
                                            QStringLiteral("Travel so far"),
                                            QStringLiteral("At rest at the end")});
    m_checklist->verticalHeader()->hide();
    m_checklist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves focus out of the table instead of stepping between its cells.
    m_checklist->setTabKeyNavigation(false);
    m_checklist->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 4; ++column)
            m_checklist->setItem(row, column, new QTableWidgetItem);
        SetCell(row, ChannelColumn, QStringLiteral("Channel %1").arg(row + 1));
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_checklist);
}

void LinkTestWindow::BuildResultPage(QWidget* page)
{
    m_verdict = new QLabel(page);
    m_verdict->setObjectName(QStringLiteral("Verdict"));
    m_verdict->setWordWrap(true);
    // Plain text, so that any markup characters in the verdict or problems are shown as written.
    m_verdict->setTextFormat(Qt::PlainText);
    m_verdict->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // In the tab order, so that the keyboard reaches it and a screen reader reads it there.
    m_verdict->setFocusPolicy(Qt::StrongFocus);
    // A screen reader reads the verdict itself as the label's name.
    m_verdict->setAccessibleDescription(QStringLiteral("Verdict"));
    QFont bold = m_verdict->font();
    bold.setBold(true);
    m_verdict->setFont(bold);
    m_picture = new QLabel(page);
    m_picture->setObjectName(QStringLiteral("Picture"));
    m_picture->setAccessibleName(QStringLiteral("Trace of the channels"));
    m_pictureArea = new QScrollArea(page);
    m_pictureArea->setWidget(m_picture);
    m_pictureArea->setFocusPolicy(Qt::NoFocus);
    m_report = new QPlainTextEdit(page);
    m_report->setObjectName(QStringLiteral("Report"));
    m_report->setAccessibleName(QStringLiteral("Report"));
    m_report->setReadOnly(true);
    // Tab moves focus on instead of typing a tab into the read-only report.
    m_report->setTabChangesFocus(true);
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_save = new QPushButton(QStringLiteral("Save &report..."), page);
    m_save->setObjectName(QStringLiteral("SaveReport"));
    m_save->setToolTip(QStringLiteral("Write the report as one HTML file, the trace in it"));
    m_copy = new QPushButton(QStringLiteral("&Copy as text"), page);
    m_copy->setObjectName(QStringLiteral("CopyText"));
    m_copy->setToolTip(QStringLiteral("Put the report on the clipboard, for a forum post"));
    m_saved = new QLabel(page);
    m_saved->setObjectName(QStringLiteral("Saved"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_save);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_saved, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_verdict);
    layout->addWidget(m_pictureArea);
    layout->addWidget(m_report, 1);
    layout->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &LinkTestWindow::SaveReport);
    connect(m_copy, &QPushButton::clicked, this, &LinkTestWindow::CopyText);
}

void LinkTestWindow::Open()
{
    // Placed only the first time; later opens keep the place and size the user left.
    if (!m_placed) {
        Place();
        m_placed = true;
    }
    show();
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// Beside the main window, as the Link monitor opens, never larger than the screen.
void LinkTestWindow::Place()
{
    // With no parent window, a hidden one or no screen, it returns without placing, and the
    // constructor's 1000 by 720 size stands.
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main || !main->isVisible() || !main->screen())
        return;
    // Until it is shown, the window manager's frame is known from the main window's.
    const QMargins frame = Desktop::FrameMargins(main);
    const QRect area = main->screen()->availableGeometry();
    // PlaceBeside works in outer sizes, frame included, so the result is shrunk back by the frame
    // before resize, which takes the inner size. The move happens only where the desktop lets a
    // program place its windows.
    const QRect place = Desktop::PlaceBeside(main->frameGeometry(), size().grownBy(frame),
                                             minimumSizeHint().grownBy(frame), area);
    resize(place.size().shrunkBy(frame));
    if (Desktop::KnowsWindowPlaces())
        move(place.topLeft());
}

void LinkTestWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The picture follows the desktop's colours, as the Link monitor's trace does.
    if (event->type() == QEvent::PaletteChange && m_result && m_result->Link.Frames > 0)
        ShowPicture();
}

void LinkTestWindow::closeEvent(QCloseEvent* event)
{
    // Closing during a test cancels it, just as Cancel does.
    if (m_monitor.Check().Running())
        CancelTest();
    QWidget::closeEvent(event);
}

void LinkTestWindow::SetRunning(bool running)
{
    m_length->setEnabled(!running);
    m_start->setEnabled(!running);
    m_cancel->setEnabled(running);
    if (running)
        m_cancel->setFocus();
    else
        m_start->setFocus();
}

void LinkTestWindow::StartTest()
{
    // Dropping the old result first means changeEvent and SaveReport, which both check m_result,
    // neither redraw nor save a stale one during the new run.
    m_result.reset();
    const int seconds = m_length->currentData().toInt();
    // The check itself runs in the monitor; this window only polls it on each tick.
    m_monitor.Check().Start(m_clock.Now(), std::chrono::seconds(seconds));
    // The bar counts whole seconds, and Tick sets its value from the elapsed seconds.
    m_progress->setRange(0, seconds);
    m_progress->setValue(0);
    m_saved->clear();
    m_pages->setCurrentIndex(0);
    // Puts back the label that EndTest changed to "Test again".
    m_start->setText(QStringLiteral("&Start"));
    SetRunning(true);
    // One immediate tick shows the step and checklist without waiting the first 500 ms.
    Tick();
    m_tick.start();
}

void LinkTestWindow::CancelTest()
{
    m_tick.stop();
    m_monitor.Check().Cancel();
    m_progress->setValue(0);
    // Redraws every row from a default-constructed progress, so no figures from the cancelled run
    // stay in the table.
    ShowChecklist({});
    SetStep(QStringLiteral("Cancelled: nothing kept. Press Start to test again."));
    SetRunning(false);
}

void LinkTestWindow::Tick()
{
    const LinkCheck& check = m_monitor.Check();
    // A tick that arrives after a stop or cancel does nothing.
    if (!check.Running())
        return;
    const LinkStats::TimePoint now = m_clock.Now();
    // The end is only noticed on a tick, so the result is taken at the first tick at or after it,
    // up to 500 ms late.
    if (now >= *check.End()) {
        EndTest();
        return;
    }
    const LinkCheckProgress progress = check.Progress(now);
    // The conversion truncates: 4.9 s elapsed puts the bar at 4.
    m_progress->setValue(static_cast<int>(progress.ElapsedSeconds));
    // Rounded up, so 2.3 s left reads "3 s left"; when no value is given it reads 0.
    const auto left = static_cast<long>(std::ceil(progress.LeftSeconds.value_or(0)));
    const QString step = progress.Resting
                             ? QStringLiteral("%1 s left: let go of the sticks.").arg(left)
                             : QStringLiteral("%1 s left: move every stick and switch through its "
                                              "full travel.")
                                   .arg(left);
    SetStep(step);
    ShowChecklist(progress);
}

void LinkTestWindow::SetStep(const QString& text)
{
    // Unchanged text is not set again, so the twice-a-second ticks do not rewrite the same step.
    if (m_step->text() == text)
        return;
    m_step->setText(text);
    // The bar's description carries the step as well, so a screen reader on the progress bar hears
    // what to do.
    m_progress->setAccessibleDescription(text);
}

void LinkTestWindow::ShowChecklist(const LinkCheckProgress& progress)
{
    for (int row = 0; row < 8; ++row) {
        const ChannelProgress& channel = progress.Channels[static_cast<std::size_t>(row)];
        // "not sent" when the channel sent nothing; otherwise "yes" once it moved and "not yet"
        // before then.
        SetCell(row, MovedColumn,
                !channel.Sent   ? QStringLiteral("not sent")
                : channel.Moved ? QStringLiteral("yes")
                                : QStringLiteral("not yet"));
        SetCell(row, TravelColumn, TravelText(channel, progress.Range));
        SetCell(row, RestColumn, RestText(channel, progress.Resting));
    }
}

void LinkTestWindow::SetCell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = m_checklist->item(row, column);
    // Only differing text is written, so cells that stay the same are not reset every tick.
    if (item->text() != text)
        item->setText(text);
}

void LinkTestWindow::EndTest()
{
    m_tick.stop();
    // The result is kept until the next Start, and saving, copying and redrawing the picture all
    // use it.
    m_result = m_monitor.FinishCheck(m_clock.Now());
    // The source text is taken at the moment the test ends, and the report and the saved file both
    // use it.
    m_resultSource = m_source(m_clock.WallTime());
    // Filled to the end even if the last tick came just before the end second.
    m_progress->setValue(m_progress->maximum());
    SetStep(QStringLiteral("The test is over."));
    ShowResult();
    m_start->setText(QStringLiteral("Test &again"));
    SetRunning(false);
}

void LinkTestWindow::ShowResult()
{
    const LinkCheckResult& result = *m_result;
    const bool frames = result.Link.Frames > 0;
    if (frames) {
        QString verdict = Text(LinkCheckVerdict(result));
        // Problems follow the verdict on numbered lines: "\n1. ...", "\n2. ...".
        for (std::size_t i = 0; i < result.Problems.size(); ++i)
            verdict += QStringLiteral("\n%1. %2").arg(i + 1).arg(Text(result.Problems[i]));
        m_verdict->setText(verdict);
        m_text = Text(LinkCheckText(result, m_resultSource));
        ShowPicture();
        m_picture->setAccessibleDescription(Text(TracePictureText(result)));
    } else {
        // No report of a link that sent nothing: it would read as a healthy one.
        QString none = Text(NoFramesText(result));
        // Capitalises the first character, which relies on the text not being empty.
        none[0] = none[0].toUpper();
        m_verdict->setText(none);
        m_text.clear();
        m_picture->clear();
    }
    m_report->setPlainText(m_text);
    // Report, picture, Save and Copy only appear when frames arrived, so a silent link offers
    // nothing to save or copy.
    m_report->setVisible(frames);
    m_pictureArea->setVisible(frames);
    m_save->setEnabled(frames);
    m_copy->setEnabled(frames);
    m_pages->setCurrentIndex(1);
}

void LinkTestWindow::ShowPicture()
{
    // Drawn with this window's palette so its colours match the desktop; adjustSize then sizes the
    // label to the pixmap.
    m_picture->setPixmap(QPixmap::fromImage(TracePicture::Draw(*m_result, palette())));
    m_picture->adjustSize();
    // The whole picture in view, the report below taking what is left.
    m_pictureArea->setMinimumHeight(m_picture->height() + 2 * m_pictureArea->frameWidth() +
                                    m_pictureArea->horizontalScrollBar()->sizeHint().height());
}

void LinkTestWindow::SaveReport()
{
    // Before any result there is nothing to save.
    if (!m_result)
        return;
    // The default name sits in the home folder and carries the wall-clock time as year, month,
    // day, then hour, minute, second.
    QFileDialog dialog(this, QStringLiteral("Save report"),
                       QDir::home().filePath(QStringLiteral("verbanel-link-test-%1.html")
                                                 .arg(m_clock.WallTime().toString(
                                                     QStringLiteral("yyyyMMdd-HHmmss")))),
                       QStringLiteral("HTML pages (*.html)"));
    dialog.setObjectName(QStringLiteral("ReportFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().front();
    // An empty string means the file was written; anything else is the reason it failed.
    const std::string failed = ReportFile::Save(path, *m_result, m_resultSource);
    if (!failed.empty()) {
        ShowProblem(QStringLiteral("The report was not saved: %1").arg(Text(failed)));
        return;
    }
    // Only the file name is shown, not the full path.
    m_saved->setText(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
}

void LinkTestWindow::CopyText()
{
    // The button is enabled only when frames arrived, so m_text holds a report here.
    QGuiApplication::clipboard()->setText(m_text);
    m_saved->setText(QStringLiteral("The report is on the clipboard."));
}

void LinkTestWindow::ShowProblem(const QString& text)
{
    // Not modal to the program: the main window goes on showing the link.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Test link"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("Problem"));
    // The box deletes itself when closed, and open() shows it modal to this window only.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
