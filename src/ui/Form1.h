#pragma once

#include "CheckBox.h"
#include "Label.h"
#include "Line.h"
#include "Shape.h"
#include "Timer.h"
#include "monitor/ChannelMonitor.h"
#include "monitor/ChannelView.h"
#include "serial/SerialPort.h"

#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

#include <array>

class QAction;
class QMenu;

// The main window: the channel table, the two stick squares with their dots, the Reverse boxes,
// the stick-mode options, Calibrate, the no-signal and status labels, the menus, the signal
// watchdog and the serial port. It shows what the channel monitor decodes.
class Form1 : public QMainWindow, public ChannelView
{
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

    // The serial port, named as the window's component.
    SerialPort MSComm1;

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
    QMenu* HMenu;
    QAction* AMenu;

    ChannelMonitor& Monitor() { return m_monitor; }

    void MSComm1_OnComm();
    void Command1_Click();
    void SCal_Click();
    void Timer1_Timer();

    // ChannelView
    bool NoSignalVisible() const override;
    void SetNoSignalVisible(bool visible) override;
    bool Mode2Selected() const override;
    void SetCaption(Column column, int channel, std::string_view text) override;
    int ReverseValue(int channel) const override;
    void SetBallLeft(int ball, float twips) override;
    void SetBallTop(int ball, float twips) override;
    void SetWatchdogEnabled(bool enabled) override;

signals:
    // Menu commands whose handlers live with start-up and the dialogs.
    void ExitRequested();
    void CommsRequested();
    void AboutRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls(QWidget* client);
    void BuildMenus();

    ChannelMonitor m_monitor;
};
