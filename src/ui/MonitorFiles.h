#pragma once

#include "port/LinkCapture.h"
#include "ui/UiClock.h"

#include <QObject>

class QImage;
class QPalette;
class QWidget;

// The Link monitor's files: a picture of the trace with the figures, and a capture of the port's
// reads, each to a file the user chooses in a dialog and never through a symbolic link. What
// went wrong shows in a box of its own; how the capture fares, or what was saved last, is a line
// of text for the window to show.
class MonitorFiles : public QObject
{
    Q_OBJECT

public:
    MonitorFiles(SerialPort& port, UiClock clock, QWidget* window);

    // What the picture shows: the trace drawn at its size, in its colours, over `seconds`, and
    // the figures beneath it.
    struct Picture
    {
        const QImage& Trace;
        const QPalette& Colors;
        double Seconds;
        bool Frozen;
        QString Figures;
    };
    // The picture is taken at the call, with the time in its name and heading; the dialog only
    // says where it goes.
    void SavePicture(const Picture& picture);

    bool Capturing() const { return m_capture.Running(); }
    // Starts a capture to a file the user chooses, or stops the one running.
    void ToggleCapture();
    // The window closes: a capture running stops.
    void StopCapture();
    // The capture's size and length so far, said again.
    void RefreshStatus();

signals:
    void StatusChanged(const QString& text);
    void CaptureRunning(bool running);

private:
    QImage Compose(const Picture& picture) const;
    void WritePicture(const QImage& picture, const QString& path);
    void CaptureFailed();
    void ShowProblem(const QString& text);
    // A file name chosen in a save dialog; empty when none was.
    QString ChooseFile(const QString& name, const QString& caption, const QString& filter,
                       const QString& suggested);

    LinkCapture m_capture;
    const UiClock m_clock;
    QWidget* m_window;
};
