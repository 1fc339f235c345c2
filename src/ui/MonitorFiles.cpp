/*
 * Saves what the link monitor offers to keep. A picture is the trace's image with a heading and
 * figures beneath it, encoded as PNG and put in place through FileReplace. A capture of the port
 * is run by LinkCapture, started and stopped here and reported through CaptureRunning and
 * StatusChanged. Names come from a save dialog opened in the home folder, suggested with a
 * wall-clock stamp. RefreshStatus reads the capture's size, duration and error back after each
 * change, and problems show in a box that leaves the window running.
 */
#include "ui/MonitorFiles.h"

#include "link/NumberText.h"
#include "settings/FileReplace.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

QString SizeText(qint64 bytes)
{
    // Below 1 MiB in kB, otherwise in MB, rounded to one decimal before NumberText formats it:
    // 1536 bytes give 1.5 kB, and 3 670 016 give 3.5 MB.
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(QString::fromStdString(
            NumberText(std::round(static_cast<double>(bytes) / 1024 * 10) / 10)));
    return QStringLiteral("%1 MB").arg(QString::fromStdString(
        NumberText(std::round(static_cast<double>(bytes) / (1024 * 1024) * 10) / 10)));
}

QString DurationText(std::chrono::steady_clock::duration duration)
{
    // Cut to whole seconds. Hours are neither padded nor bounded: 3725 s gives 1:02:05.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

MonitorFiles::MonitorFiles(SerialPort& port, UiClock clock, QWidget* window)
    : QObject(window), m_capture(port), m_clock(std::move(clock)), m_window(window)
{
    connect(&m_capture, &LinkCapture::Failed, this, &MonitorFiles::CaptureFailed);
}

QString MonitorFiles::ChooseFile(const QString& name, const QString& caption, const QString& filter,
                                 const QString& suggested)
{
    QFileDialog dialog(m_window, caption, QDir::home().filePath(suggested), filter);
    dialog.setObjectName(name);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Cancelling, or accepting with nothing chosen, gives an empty string, and each caller reads
    // empty as "do nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

void MonitorFiles::SavePicture(const Picture& picture)
{
    const QDateTime now = m_clock.WallTime();
    const QString heading = QStringLiteral("Verbanel link monitor, %1, %2 s%3")
                                .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                .arg(picture.Seconds)
                                .arg(picture.Frozen ? QStringLiteral(", frozen") : QString());
    Picture headed = picture;
    headed.Figures = heading + QLatin1Char('\n') + picture.Figures;
    // The image is composed before the dialog opens, from the picture as it was passed in. The
    // heading adds one line: the wall time, the seconds shown and whether the trace was frozen.
    const QImage image = Compose(headed);
    const QString path = ChooseFile(QStringLiteral("PictureFile"), QStringLiteral("Save picture"),
                                    QStringLiteral("PNG pictures (*.png)"),
                                    QStringLiteral("verbanel-link-%1.png")
                                        .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    if (!path.isEmpty())
        WritePicture(image, path);
}

// The trace as it stands, with the text beneath it, in the trace's colours and at the screen's
// scale.
QImage MonitorFiles::Compose(const Picture& picture) const
{
    const QImage& trace = picture.Trace;
    const qreal scale = trace.devicePixelRatio();
    const QSize traceSize = trace.deviceIndependentSize().toSize();
    const QFontMetrics metrics(m_window->font());
    // The area is 8 pixels in from each side, 6 below the trace, and 1 << 20 pixels tall so that
    // measuring never cuts the text.
    const QRect textArea(8, traceSize.height() + 6, traceSize.width() - 16, 1 << 20);
    // Wrapped within the picture: a long line of glitches by channel is never cut.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect needed = metrics.boundingRect(textArea, flags, picture.Figures);
    // The image's height is the text's bottom plus its descent and 8 more. A 400 by 300 trace at
    // ratio 2, with text ending at 340, gives 400 by 341 + descent + 8 logical pixels, twice that
    // in real ones.
    const QSize size(traceSize.width(), needed.bottom() + 1 + metrics.descent() + 8);
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(picture.Colors.color(QPalette::Base));
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), trace);
    painter.setFont(m_window->font());
    painter.setPen(picture.Colors.color(QPalette::Text));
    painter.drawText(textArea, flags, picture.Figures);
    return image;
}

void MonitorFiles::WritePicture(const QImage& picture, const QString& path)
{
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
    // The PNG is encoded in memory first. An empty string means success: FileReplace's own message
    // when the write fails, or the writer's error when encoding fails.
    const std::string failed = writer.write(picture)
                                   ? FileReplace::Replace(path, png.data().toStdString(), nullptr)
                                   : writer.errorString().toStdString();
    if (!failed.empty()) {
        ShowProblem(QStringLiteral("The picture could not be saved to %1: %2")
                        .arg(path, QString::fromStdString(failed)));
        return;
    }
    emit StatusChanged(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
}

void MonitorFiles::ToggleCapture()
{
    if (m_capture.Running()) {
        // A failed stop goes through CaptureFailed as well, so the signal and the status may
        // follow twice.
        if (!m_capture.Stop())
            CaptureFailed();
        emit CaptureRunning(false);
        RefreshStatus();
        return;
    }
    const QString path =
        ChooseFile(QStringLiteral("CaptureFile"), QStringLiteral("Capture to"),
                   QStringLiteral("Captures (*.txt);;All files (*)"),
                   QStringLiteral("verbanel-capture-%1.txt")
                       .arg(m_clock.WallTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // A cancelled dialog leaves nothing running and says nothing.
    if (path.isEmpty())
        return;
    if (!m_capture.Start(path)) {
        ShowProblem(QStringLiteral("The capture could not start: %1").arg(m_capture.Error()));
        return;
    }
    emit CaptureRunning(true);
    RefreshStatus();
}

void MonitorFiles::StopCapture()
{
    // Stopping here sends no CaptureRunning, only the status.
    if (!m_capture.Running())
        return;
    m_capture.Stop();
    RefreshStatus();
}

void MonitorFiles::RefreshStatus()
{
    // Before any capture has a path, there is nothing to report.
    if (m_capture.Path().isEmpty())
        return;
    const QString name = QFileInfo(m_capture.Path()).fileName();
    const QString figures = QStringLiteral("%1, %2").arg(SizeText(m_capture.FileBytes()),
                                                         DurationText(m_capture.Duration()));
    // Running, it gives the size and time so far. Stopped, it gives the totals, unless the capture
    // holds an error.
    if (m_capture.Running())
        emit StatusChanged(QStringLiteral("Capturing to %1: %2").arg(name, figures));
    else if (m_capture.Error().isEmpty())
        emit StatusChanged(QStringLiteral("Captured %1: %2").arg(name, figures));
    else
        emit StatusChanged(QStringLiteral("Capture to %1 failed").arg(name));
}

void MonitorFiles::CaptureFailed()
{
    // The run flag and the status go first, so the window shows the capture has ended before the
    // message box appears.
    emit CaptureRunning(false);
    RefreshStatus();
    ShowProblem(QStringLiteral("The capture ended: %1. The file holds whole lines up to there.")
                    .arg(m_capture.Error()));
}

void MonitorFiles::ShowProblem(const QString& text)
{
    // Not modal to the program: the main window goes on showing the link.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Link monitor"), text,
                                QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("Problem"));
    // open() returns at once and blocks only its own window. The box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
