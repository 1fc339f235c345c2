#pragma once

#include <QString>

// What start-up, shutdown and the port settings dialog's Ok need of the windows and the desktop.
class LifecycleView
{
public:
    virtual ~LifecycleView() = default;

    // The Reverse box of channel 1 to 4: 0 clear, 1 ticked, 2 grey; any other value is refused
    // (false).
    virtual bool SetReverseValue(int channel, double value) = 0;
    virtual int ReverseValue(int channel) const = 0;

    // Option 1 or 2 of the stick-mode pair; selecting one clears the other.
    virtual void SelectMode(int option) = 0;
    virtual bool ModeSelected(int option) const = 0;

    // The main window's status line, with the tooltip that explains it. Empty while the port is
    // open: the tooltip then tells how the link fares.
    virtual void SetStatusText(const QString& text, const QString& toolTip) = 0;
    // The serial port has just opened: the link's figures start afresh.
    virtual void PortOpened() = 0;

    // Shows the About box as the start-up splash; returns once it has closed.
    virtual void ShowSplash() = 0;
    virtual void RepaintNow() = 0;
    virtual void Beep() = 0;
    // Ends the program at once: nothing after it runs.
    virtual void EndProgram() = 0;
};
