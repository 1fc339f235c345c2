#pragma once

#include "port/SerialPort.h"

#include <QString>

#include <functional>
#include <optional>

// How Verbanel sets a port up before it opens it: a receive event for every byte (threshold 1),
// RTS on, since an interface may draw its power from it, and DTR off; with the port number, line
// settings and read length given. Start-up, verbanel-log and --find all set their ports up
// through it, so that each opens a port alike.
struct PortSetup
{
    // The steps, in the order they are taken.
    enum class Step
    {
        RThreshold,
        CommPort,
        Settings,
        InputLen,
        RTSEnable,
        DTREnable,
    };

    // None: the port keeps its number (a device opened by its path).
    std::optional<int> PortNumber;
    QString Settings;
    // Bytes a read takes: 1 for the window's receive handler, 0 for all that wait.
    int InputLen = 1;

    // Takes every step, whatever the ones before did; `report` hears each step's outcome at once,
    // while the port's LastError still tells a failure's reason. True when every step took effect.
    bool Apply(SerialPort& port, const std::function<void(Step, bool)>& report = {}) const;
};
