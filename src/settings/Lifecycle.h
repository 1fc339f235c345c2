#pragma once

#include "LifecycleView.h"
#include "PortFields.h"
#include "ProfileFile.h"
#include "monitor/ChannelStats.h"
#include "serial/SerialPort.h"

#include <QTimer>

#include <array>
#include <functional>
#include <string>

// Start-up, shutdown and the port settings dialog's Ok: the steps that restore and store the
// program's state and set up the serial port. A failing step never stops the steps after it.
// An open device that goes away is said on the status line and opened again when it is back.
class Lifecycle
{
public:
    Lifecycle(ProfileFile& settings, SerialPort& port, ChannelStats& stats, PortFields& fields,
              LifecycleView& view);

    // Runs once, before the main window is first shown.
    void Form_Load();

    // Drops the port's lines, closes it, stores the 22 keys and ends the program.
    void FExit_Click();

    // The selected texts of the port dialog's lists.
    struct PortSelection
    {
        std::string Baud;
        std::string Parity;
        std::string DataBits;
        std::string StopBits;
        std::string Port;
    };
    // Ok: takes the selection into the port fields, hides the dialog, reopens the port with
    // them and stores the two port keys.
    void ApplyPortSelection(const PortSelection& selection,
                            const std::function<void()>& hideDialog);

    // " Comms Port 1: 19200,N,8,1", with the port number the serial port holds.
    QString PortStatusText() const;
    // " Comms Port 1: device lost, waiting for it".
    QString DeviceLostText() const;
    // "Unable to open COM n!" on the status line, the reason as its tooltip, and one beep.
    void PortFailureReport(const QString& reason);

private:
    // How often a device that went away is looked for.
    static constexpr int FindAgainMs = 1000;

    // The answer to a failing step of start-up or Ok; a failure of the serial port carries its
    // reason.
    void Step(bool succeeded);
    void PortStep(bool succeeded);
    std::string Read(std::string_view section, std::string_view key,
                     std::string_view defaultValue) const;
    bool SetCommPortToPortNumber();
    bool OpenPort();
    void OnDeviceLost();
    void FindLostDevice();
    void StopWaitingForDevice();

    ProfileFile& m_settings;
    SerialPort& m_port;
    ChannelStats& m_stats;
    PortFields& m_fields;
    LifecycleView& m_view;

    // The device that went away, looked for while not empty.
    QString m_lostDevice;
    QString m_lostToolTip;
    QTimer m_findAgain;
};

// How a serial port failure reads in the status line's tooltip: the reason, and for a refused or
// busy device its cause and fix.
QString PortFailureReason(const CommError& error);
