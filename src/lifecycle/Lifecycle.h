#pragma once

#include "lifecycle/LifecycleView.h"
#include "link/ChannelStats.h"
#include "port/PortRecovery.h"
#include "port/SerialPort.h"
#include "settings/PortFields.h"
#include "settings/ProfileFile.h"

#include <array>
#include <functional>
#include <string>

// Start-up, shutdown and the port settings dialog's Ok: the steps that restore and store the
// program's state and set up the serial port. A failing step never stops the steps after it.
// What the port's recovery does (a device lost and back, a port tried again until it opens) is
// said on the status line.
class Lifecycle
{
public:
    Lifecycle(ProfileFile& settings, SerialPort& port, ChannelStats& stats, PortFields& fields,
              LifecycleView& view);

    // Start-up: runs once, before the main window is first shown (its Form_Load).
    void StartUp();

    // Shutdown (File > Exit, closing the window): drops the port's lines, closes it, stores the
    // 22 keys and ends the program.
    void ShutDown();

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
    // The answer to a failing step of start-up or Ok; a failure of the serial port carries its
    // reason.
    void Step(bool succeeded);
    void PortStep(bool succeeded);
    std::string Read(std::string_view section, std::string_view key,
                     std::string_view defaultValue) const;
    // The port number field as the whole number the serial port is given.
    int CommPortNumber() const;
    // Opens the port; a failure is reported, and tried again where that can mend it.
    void OpenStep();
    QString FailureText() const;
    // The tooltip for the port's last failure, from the facts where the port looks for locks.
    QString FailureReason() const;
    void OnLost();
    void OnReopened();
    void OnStillWaiting();

    ProfileFile& m_settings;
    SerialPort& m_port;
    ChannelStats& m_stats;
    PortFields& m_fields;
    LifecycleView& m_view;
    PortRecovery m_recovery;
    // Why the port is closed while it is tried again, as said when it began.
    QString m_waitingToolTip;
};
