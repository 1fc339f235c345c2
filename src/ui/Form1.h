#pragma once

#include "lifecycle/Lifecycle.h"
#include "lifecycle/LifecycleView.h"
#include "link/ChannelMonitor.h"
#include "link/ChannelView.h"
#include "port/SerialPort.h"
#include "settings/PortFields.h"
#include "settings/ProfileFile.h"
#include "ui/CheckBox.h"
#include "ui/DesktopActions.h"
#include "ui/Form3.h"
#include "ui/GraphicsSurface.h"
#include "ui/Label.h"
#include "ui/Line.h"
#include "ui/Shape.h"
#include "ui/Timer.h"
#include "ui/UiClock.h"

#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

#include <array>

class Form2;
class LinkMonitor;
class LinkTestWindow;
class QAction;
class QMenu;

// The main window: the channel table, the two stick squares with their dots, the Reverse boxes,
// the stick-mode options, Calibrate, the no-signal and status labels, the menus, the signal
// watchdog and the serial port. It shows what the channel monitor decodes.
class Form1 : public QMainWindow, public ChannelView, public LifecycleView
{
    Q_OBJECT

public:
    // The settings file is the program's only store; port numbers lead to devices through it.
    // Every time it and its windows read comes from `clock`.
    explicit Form1(ProfileFile& settings, DesktopActions desktop = DesktopActions::Real(),
                   UiClock clock = UiClock::System());
    ~Form1() override;

    // Start-up, before the window is first shown.
    void Form_Load();
    // Closing the window: the close is refused and File > Exit's shutdown runs instead.
    void Form_Unload(int& cancel);

    void MSComm1_OnComm();
    void Command1_Click();
    void SCal_Click();
    void Timer1_Timer();
    void FExit_Click();
    void CMenu_Click();
    void AMenu_Click();
    // View > Link monitor, and a double-click on the status line: opens the Link monitor.
    void LMenu_Click();
    // View > Test link...
    void TMenu_Click();
    // Opens the Test link window, in front; made at its first use. What else offers the test
    // calls this.
    void ShowLinkTest();

    // ChannelView
    bool NoSignalVisible() const override;
    void SetNoSignalVisible(bool visible) override;
    bool Mode2Selected() const override;
    void SetCaption(Column column, int channel, std::string_view text) override;
    int ReverseValue(int channel) const override;
    void SetBallLeft(int ball, float twips) override;
    void SetBallTop(int ball, float twips) override;
    void SetBallVisible(int ball, bool visible) override;
    void SetWatchdogEnabled(bool enabled) override;

    // LifecycleView
    bool SetReverseValue(int channel, double value) override;
    void SelectMode(int option) override;
    bool ModeSelected(int option) const override;
    void SetStatusText(const QString& text, const QString& toolTip) override;
    void PortOpened() override;
    void ShowSplash() override;
    void RepaintNow() override;
    void Beep() override;
    void EndProgram() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Shift+Tab reach the selected stick-mode option, not the other one.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls(GraphicsSurface* client);
    void BuildTable(GraphicsSurface* client);
    void BuildSticks(GraphicsSurface* client);
    void BuildStatus(GraphicsSurface* client);
    void BuildInputs(GraphicsSurface* client);
    void BuildMenus();
    // The Reverse boxes' and the stick modes' indicators, clear of a dark ground.
    void MarkIndicators();
    // Where the screen has less room than the fixed layout (a large scale on a small screen),
    // the layout scrolls in a window that fits, and the window is moved wholly onto the screen,
    // its title bar too.
    void FitToScreen();
    // What the window manager adds around the window, or a guess before it framed it.
    QMargins Frame() const;
    // The About box, created (which runs its load) when it does not exist.
    Form3& CreatedAboutBox();
    // Shows a dialog modally; when its close button destroyed it, deletes it.
    template <typename Dialog> void ShowModal(Dialog*& dialog);
    // The status line's tooltip: what the port's state says, then a settings file that cannot be
    // used.
    QString StatusToolTip();
    // What was set with the status line, else, while the port is open, the device, what its
    // opening did (a stale lock removed) and how the link fares over the span.
    QString PortToolTip(std::chrono::seconds span = ChannelMonitor::LinkWindow);

    // The serial port, named as the window's component; created first, since the steps of
    // start-up and shutdown hold it.
    SerialPort* MSComm1;

    const UiClock m_clock;
    ChannelMonitor m_monitor{m_clock.Steady()};
    PortFields m_fields;
    ProfileFile& m_settings;
    DesktopActions m_desktop;
    Lifecycle m_lifecycle;
    SplashState m_splash;
    Form2* m_form2 = nullptr;
    Form3* m_form3 = nullptr;
    bool m_placed = false;
    // The client area, and the window manager's frame as last fitted to the screen.
    GraphicsSurface* m_client;
    QMargins m_fittedFrame;
    QString m_statusToolTip;
    // Why the settings file could not be used at start-up; empty when it could.
    QString m_settingsNote;
    LinkMonitor* m_linkMonitor = nullptr;
    LinkTestWindow* m_linkTest = nullptr;

    // Controls. Arrays hold channel 1 (or box 1) at index 0; the channel-name labels keep their
    // own index order (0, 6, 5, 4, 3, 2, 1, 7 from channel 1 to 8).
    Label* Label16;
    Label* Label17;
    Label* Label46;
    Label* Label47;
    Label* Label2;
    std::array<Label*, 8> Label10{};
    std::array<Label*, 8> In{};
    std::array<Label*, 8> Min{};
    std::array<Label*, 8> Max{};
    std::array<Label*, 8> P{};
    std::array<CheckBox*, 4> Check{};
    Shape* Shape1;
    Shape* Shape2;
    Shape* Ball2;
    Shape* Ball1;
    QRadioButton* Mode1;
    QRadioButton* Mode2;
    QPushButton* Command1;
    Label* Label11;
    Label* Label1;
    Line* Line1;
    Timer* Timer1;

    QMenu* FMenu;
    QAction* FExit;
    QMenu* SMenu;
    QAction* SCal;
    QAction* SLine1;
    QAction* CMenu;
    QMenu* VMenu;
    QAction* LMenu;
    QAction* TMenu;
    QMenu* HMenu;
    QAction* AMenu;
};
