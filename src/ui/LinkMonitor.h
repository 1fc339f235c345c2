#pragma once

#include "link/LinkTrace.h"
#include "port/LinkCapture.h"
#include "settings/ProfileFile.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class LinkTraceView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// The Link monitor: a window beside the main one that shows every channel's trace over time,
// the link's figures and its events, and freezes, saves a picture and captures the port while
// the main window goes on showing. It gathers frames only while it is open.
class LinkMonitor : public QWidget
{
    Q_OBJECT

public:
    // `figures` gives the link's figures as text, as the status line's tooltip gives them.
    LinkMonitor(LinkTrace& trace, SerialPort& port, ProfileFile& settings,
                std::function<QString()> figures, QWidget* parent);
    ~LinkMonitor() override;

    // Shows it, where it was last, in front.
    void Open();

    // Where it keeps its place and size in the settings file.
    static constexpr std::string_view Section = "Link Monitor";

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refresh();
    void RefreshEvents();
    void RefreshCapture();
    void SetFrozen(bool frozen);
    void SavePicture();
    void CaptureClicked();
    void CaptureFailed();
    void ShowProblem(const QString& text);
    // A file name chosen in a save dialog; empty when none was.
    QString ChooseFile(const QString& name, const QString& caption, const QString& filter,
                       const QString& suggested);
    void RestoreGeometry();
    void StoreGeometry();

    LinkTrace& m_trace;
    ProfileFile& m_settings;
    std::function<QString()> m_figuresText;
    LinkCapture m_capture;

    QComboBox* m_range;
    QPushButton* m_freeze;
    QPushButton* m_savePicture;
    QPushButton* m_captureButton;
    QLabel* m_captureStatus;
    LinkTraceView* m_view;
    QLabel* m_figures;
    QListWidget* m_events;

    QTimer m_refresh;
    QTimer m_storeGeometry;
    QRect m_stored;
    // What the events list shows, to rebuild it only when it changed.
    std::size_t m_eventsShown = 0;
    LinkTrace::TimePoint m_lastEventShown{};
    std::uint64_t m_lastEventCount = 0;
};
