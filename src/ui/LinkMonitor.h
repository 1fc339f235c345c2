#pragma once

#include "link/ChannelMonitor.h"
#include "port/SerialPort.h"
#include "settings/ProfileFile.h"
#include "ui/UiClock.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BytesPane;
class QBoxLayout;
class QListWidgetItem;
class QShortcut;
class LinkTraceView;
class MonitorFiles;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class WrappedLabel;

// The Link monitor: a window beside the main one that shows every channel's trace over time,
// the link's figures, its events and the bytes behind it, and freezes, saves a picture, captures
// the port and beeps on a dropout while the main window goes on showing. It gathers frames and
// bytes only while it is open.
class LinkMonitor : public QWidget
{
    Q_OBJECT

public:
    // What it shows and where from.
    struct Sources
    {
        ChannelMonitor& Link;
        SerialPort& Port;
        ProfileFile& Settings;
        // The link's figures over a span as text, as the status line's tooltip gives them.
        std::function<QString(std::chrono::seconds span)> Figures;
        // The desktop's alert sound.
        std::function<void()> Beep;
        // Opens the Test link window.
        std::function<void()> TestLink;
        UiClock Clock;
    };

    LinkMonitor(Sources sources, QWidget* parent);
    ~LinkMonitor() override;

    // Shows it in front: the first time beside the main window, or where it was last, on a
    // screen.
    void Open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where it keeps its place, its size and the beep's choice in the settings file.
    static constexpr std::string_view Section = "Link Monitor";

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLayout* BuildBar();
    QWidget* BuildBelow();
    void Connect();
    void Refresh();
    void RefreshFigures();
    void RefreshEvents();
    void RefreshBytes();
    void RebuildBytes();
    void RefreshDescription();
    void ShowCursorInBytes();
    void SetFrozen(bool frozen);
    // An event's moment: frozen, the cursor on it and the Bytes view on its frame.
    void GoToEvent(const QListWidgetItem* item);
    // The span box says what is shown across, a zoom's seconds too.
    void ShowSpanInBox();
    // The figures beside the views where the width has room for both, else above them.
    void ArrangeBelow();
    void FrameGathered(LinkTrace::TimePoint at);
    void DropoutBegan();
    void Place();
    void StoreGeometry();

    ChannelMonitor& m_link;
    LinkTrace& m_trace;
    LinkBytes& m_bytes;
    SerialPort& m_port;
    ProfileFile& m_settings;
    std::function<QString(std::chrono::seconds)> m_figuresText;
    std::function<void()> m_beep;
    std::function<void()> m_testLink;
    const UiClock m_clock;
    MonitorFiles* m_files;

    QComboBox* m_range = nullptr;
    QPushButton* m_freeze = nullptr;
    QPushButton* m_savePicture = nullptr;
    QPushButton* m_captureButton = nullptr;
    QPushButton* m_testLinkButton = nullptr;
    QCheckBox* m_beepOnDropout = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_flash = nullptr;
    QLabel* m_captureStatus = nullptr;
    LinkTraceView* m_view = nullptr;
    WrappedLabel* m_figures = nullptr;
    QWidget* m_below = nullptr;
    QBoxLayout* m_belowLayout = nullptr;
    QTabWidget* m_tabs = nullptr;
    // Alt+F resumes too, while the button's own key is Alt+R.
    QShortcut* m_resumeKey = nullptr;
    QListWidget* m_events = nullptr;
    BytesPane* m_bytesView = nullptr;

    QTimer m_refresh;
    QTimer m_bytesRefresh;
    QTimer m_storeGeometry;
    // Runs out when no frame has come for longer than a dropout's gap.
    QTimer m_dropoutWatch;
    QTimer m_flashEnd;
    bool m_placed = false;
    QRect m_stored;
    // What the events list shows, to rebuild it only when it changed.
    QString m_eventsKey;
    // The bytes as they stood at the freeze.
    std::unique_ptr<LinkBytes> m_frozenBytes;
    // The glitch an event led to: its frames marked in the Bytes view while the cursor is there.
    struct GlitchFocus
    {
        std::uint64_t Offset = 0;
        int Frames = 0;
        int Channel = 0;
        int Value = 0;
    };
    std::optional<GlitchFocus> m_glitchFocus;
};
