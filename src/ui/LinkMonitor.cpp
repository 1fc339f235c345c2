#include "ui/LinkMonitor.h"

#include "settings/FileReplace.h"

#include "link/NumberText.h"
#include "ui/AppIcon.h"
#include "ui/LinkTraceView.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int Spans[] = {10, 30, 60};

QString SizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(QString::fromStdString(
            NumberText(std::round(static_cast<double>(bytes) / 1024 * 10) / 10)));
    return QStringLiteral("%1 MB").arg(QString::fromStdString(
        NumberText(std::round(static_cast<double>(bytes) / (1024 * 1024) * 10) / 10)));
}

QString DurationText(std::chrono::steady_clock::duration duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

LinkMonitor::LinkMonitor(LinkTrace& trace, SerialPort& port, ProfileFile& settings,
                         std::function<QString()> figures, QWidget* parent)
    : QWidget(parent, Qt::Window), m_trace(trace), m_settings(settings),
      m_figuresText(std::move(figures)), m_capture(port)
{
    setObjectName(QStringLiteral("LinkMonitor"));
    setWindowTitle(QStringLiteral("Link monitor - Verbanel"));
    setWindowIcon(AppIcon());

    auto* spanLabel = new QLabel(QStringLiteral("&Span:"), this);
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("Range"));
    for (const int seconds : Spans)
        m_range->addItem(QStringLiteral("%1 s").arg(seconds), seconds);
    m_range->setAccessibleName(QStringLiteral("Time span"));
    spanLabel->setBuddy(m_range);
    m_freeze = new QPushButton(QStringLiteral("&Freeze"), this);
    m_freeze->setObjectName(QStringLiteral("Freeze"));
    m_freeze->setCheckable(true);
    m_freeze->setToolTip(QStringLiteral("Hold the trace and figures still (Space)"));
    m_savePicture = new QPushButton(QStringLiteral("Save &picture..."), this);
    m_savePicture->setObjectName(QStringLiteral("SavePicture"));
    m_captureButton = new QPushButton(QStringLiteral("&Capture..."), this);
    m_captureButton->setObjectName(QStringLiteral("Capture"));
    m_captureButton->setToolTip(
        QStringLiteral("Write every byte the port reads, with its arrival time, to a file"));
    m_captureStatus = new QLabel(this);
    m_captureStatus->setObjectName(QStringLiteral("CaptureStatus"));
    m_captureStatus->setAccessibleDescription(QStringLiteral("Capture"));
    m_captureStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_view = new LinkTraceView(m_trace, this);
    m_view->setObjectName(QStringLiteral("Trace"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("Figures"));
    m_figures->setTextFormat(Qt::PlainText);
    m_figures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A screen reader reads the figures themselves as the label's name.
    m_figures->setAccessibleDescription(QStringLiteral("Link figures"));
    m_events = new QListWidget(this);
    m_events->setObjectName(QStringLiteral("Events"));
    m_events->setAccessibleName(QStringLiteral("Link events, newest first"));
    m_events->setMinimumHeight(100);

    auto* bar = new QHBoxLayout;
    bar->addWidget(spanLabel);
    bar->addWidget(m_range);
    bar->addWidget(m_freeze);
    bar->addWidget(m_savePicture);
    bar->addWidget(m_captureButton);
    bar->addWidget(m_captureStatus, 1);
    auto* below = new QHBoxLayout;
    below->addWidget(m_figures);
    below->addWidget(m_events, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);
    layout->addLayout(below);

    m_trace.SetFrameListener([this](LinkTrace::TimePoint at) { m_view->FrameArrived(at); });
    connect(m_range, &QComboBox::currentIndexChanged, this,
            [this] { m_view->SetSpanSeconds(m_range->currentData().toInt()); });
    connect(m_freeze, &QPushButton::toggled, this, &LinkMonitor::SetFrozen);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, m_freeze, &QPushButton::toggle);
    connect(m_savePicture, &QPushButton::clicked, this, &LinkMonitor::SavePicture);
    connect(m_captureButton, &QPushButton::clicked, this, &LinkMonitor::CaptureClicked);
    connect(&m_capture, &LinkCapture::Failed, this, &LinkMonitor::CaptureFailed);

    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &LinkMonitor::Refresh);
    // The place is stored once the window has stood still for a second.
    m_storeGeometry.setSingleShot(true);
    m_storeGeometry.setInterval(1000);
    connect(&m_storeGeometry, &QTimer::timeout, this, &LinkMonitor::StoreGeometry);
    RestoreGeometry();
}

LinkMonitor::~LinkMonitor()
{
    m_trace.SetFrameListener({});
    m_trace.StopGathering();
}

void LinkMonitor::Open()
{
    show();
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void LinkMonitor::showEvent(QShowEvent* event)
{
    if (!m_trace.Gathering())
        m_trace.StartGathering();
    QWidget::showEvent(event);
    Refresh();
    m_refresh.start();
}

void LinkMonitor::closeEvent(QCloseEvent* event)
{
    if (m_capture.Running()) {
        m_capture.Stop();
        RefreshCapture();
    }
    m_refresh.stop();
    m_freeze->setChecked(false);
    m_trace.StopGathering();
    m_storeGeometry.stop();
    StoreGeometry();
    QWidget::closeEvent(event);
}

void LinkMonitor::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        m_storeGeometry.start();
}

void LinkMonitor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_storeGeometry.start();
}

void LinkMonitor::Refresh()
{
    m_trace.Prune(LinkTrace::Clock::now());
    if (!m_view->Frozen())
        m_figures->setText(m_figuresText());
    RefreshEvents();
    RefreshCapture();

    // What a screen reader says of the trace: each channel's value in the newest frame shown.
    const LinkTrace& shown = m_view->Shown();
    QStringList values;
    if (shown.FrameCount() == 0) {
        values << QStringLiteral("no frames");
    } else {
        const LinkTrace::Frame& frame = shown.FrameAt(shown.FrameCount() - 1);
        for (int k = 0; k < 8; ++k)
            values << QStringLiteral("Channel %1: %2")
                          .arg(k + 1)
                          .arg(k < frame.PresentCount
                                   ? QString::number(frame.Values[static_cast<std::size_t>(k)])
                                   : QStringLiteral("absent"));
    }
    const QString description = QStringLiteral("Last %1 s%2. %3")
                                    .arg(m_view->SpanSeconds())
                                    .arg(m_view->Frozen() ? QStringLiteral(", frozen") : QString())
                                    .arg(values.join(QStringLiteral(", ")));
    if (m_view->accessibleDescription() != description)
        m_view->setAccessibleDescription(description);
}

void LinkMonitor::RefreshEvents()
{
    const std::deque<LinkTrace::Event>& events = m_trace.Events();
    const bool same = events.size() == m_eventsShown &&
                      (events.empty() || (events.back().At == m_lastEventShown &&
                                          events.back().Count == m_lastEventCount));
    if (same)
        return;
    m_eventsShown = events.size();
    if (!events.empty()) {
        m_lastEventShown = events.back().At;
        m_lastEventCount = events.back().Count;
    }
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(events.size()));
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        texts
            << QDateTime::fromMSecsSinceEpoch(it->WallMs).toString(QStringLiteral("HH:mm:ss.zzz")) +
                   QLatin1Char(' ') + QString::fromStdString(LinkEventText(*it));
    m_events->clear();
    m_events->addItems(texts);
}

void LinkMonitor::RefreshCapture()
{
    if (m_capture.Path().isEmpty())
        return;
    const QString name = QFileInfo(m_capture.Path()).fileName();
    const QString figures = QStringLiteral("%1, %2").arg(SizeText(m_capture.FileBytes()),
                                                         DurationText(m_capture.Duration()));
    if (m_capture.Running())
        m_captureStatus->setText(QStringLiteral("Capturing to %1: %2").arg(name, figures));
    else if (m_capture.Error().isEmpty())
        m_captureStatus->setText(QStringLiteral("Captured %1: %2").arg(name, figures));
    else
        m_captureStatus->setText(QStringLiteral("Capture to %1 failed").arg(name));
}

void LinkMonitor::SetFrozen(bool frozen)
{
    m_view->SetFrozen(frozen);
    m_freeze->setText(frozen ? QStringLiteral("&Resume") : QStringLiteral("&Freeze"));
    if (!frozen)
        Refresh();
}

QString LinkMonitor::ChooseFile(const QString& name, const QString& caption, const QString& filter,
                                const QString& suggested)
{
    QFileDialog dialog(this, caption, QDir::home().filePath(suggested), filter);
    dialog.setObjectName(name);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

void LinkMonitor::SavePicture()
{
    const QString path = ChooseFile(QStringLiteral("PictureFile"), QStringLiteral("Save picture"),
                                    QStringLiteral("PNG pictures (*.png)"),
                                    QStringLiteral("verbanel-link-%1.png").arg(Stamp()));
    if (path.isEmpty())
        return;
    // The trace as it stands, with the figures and the time beneath it.
    const QImage trace = m_view->Picture();
    const QString figures = m_figures->text();
    const QString heading =
        QStringLiteral("Verbanel link monitor, %1, last %2 s")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(m_view->SpanSeconds());
    const QFontMetrics metrics(font());
    const int lines = static_cast<int>(figures.count(QLatin1Char('\n'))) + 2;
    QImage picture(trace.width(), trace.height() + 12 + lines * metrics.lineSpacing(),
                   QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, trace);
        painter.setFont(font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(8, trace.height() + 6, trace.width() - 16, picture.height()),
                         Qt::AlignLeft | Qt::AlignTop, heading + QLatin1Char('\n') + figures);
    }
    // A link at the name (another user's, in a shared folder) would have us replace whatever it
    // points to: refused. Written to the side and put in place whole, so that a full disk leaves
    // no half picture, and the name gets the new file whatever else is put there meanwhile.
    if (QFileInfo(path).isSymLink()) {
        ShowProblem(QStringLiteral("The picture was not saved: %1 is a symbolic link, and a "
                                   "picture is never written through one. Choose another name.")
                        .arg(path));
        return;
    }
    QBuffer png;
    QImageWriter writer(&png, "png");
    png.open(QIODevice::WriteOnly);
    const std::string failed = writer.write(picture)
                                   ? FileReplace::Replace(path, png.data().toStdString(), nullptr)
                                   : writer.errorString().toStdString();
    if (!failed.empty()) {
        ShowProblem(QStringLiteral("The picture could not be saved to %1: %2")
                        .arg(path, QString::fromStdString(failed)));
        return;
    }
    m_captureStatus->setText(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
}

void LinkMonitor::CaptureClicked()
{
    if (m_capture.Running()) {
        if (!m_capture.Stop())
            CaptureFailed();
        m_captureButton->setText(QStringLiteral("&Capture..."));
        RefreshCapture();
        return;
    }
    const QString path = ChooseFile(QStringLiteral("CaptureFile"), QStringLiteral("Capture to"),
                                    QStringLiteral("Captures (*.txt);;All files (*)"),
                                    QStringLiteral("verbanel-capture-%1.txt").arg(Stamp()));
    if (path.isEmpty())
        return;
    if (!m_capture.Start(path)) {
        ShowProblem(QStringLiteral("The capture could not start: %1").arg(m_capture.Error()));
        return;
    }
    m_captureButton->setText(QStringLiteral("&Stop"));
    RefreshCapture();
}

void LinkMonitor::CaptureFailed()
{
    m_captureButton->setText(QStringLiteral("&Capture..."));
    RefreshCapture();
    ShowProblem(QStringLiteral("The capture ended: %1. The file holds whole lines up to there.")
                    .arg(m_capture.Error()));
}

void LinkMonitor::ShowProblem(const QString& text)
{
    // Not modal to the program: the main window goes on showing the link.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Link monitor"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("Problem"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void LinkMonitor::RestoreGeometry()
{
    const auto number = [this](const char* key) {
        return LeadingNumber(m_settings.ReadSetting(Section, key, ""));
    };
    const int width = static_cast<int>(number("Width"));
    const int height = static_cast<int>(number("Height"));
    const QSize size =
        width > 0 && height > 0 ? QSize(width, height).expandedTo(minimumSizeHint()) : sizeHint();
    if (!m_settings.ReadSetting(Section, "Left", "").empty())
        setGeometry(
            QRect(QPoint(static_cast<int>(number("Left")), static_cast<int>(number("Top"))), size));
    else
        resize(size);
    m_stored = geometry();
}

void LinkMonitor::StoreGeometry()
{
    const QRect place = geometry();
    if (place == m_stored)
        return;
    m_stored = place;
    const auto text = [](int value) { return NumberText(value); };
    m_settings.WriteSettings({{std::string(Section), "Left", text(place.x())},
                              {std::string(Section), "Top", text(place.y())},
                              {std::string(Section), "Width", text(place.width())},
                              {std::string(Section), "Height", text(place.height())}});
}
