/*
 * Applies stored settings to a SerialPort in a fixed order, reporting each step's outcome.
 */
#include "port/PortSetup.h"

bool PortSetup::Apply(SerialPort& port, const std::function<void(Step, bool)>& report) const
{
    bool all = true;
    // Every step runs even after one fails, and the result is false if any failed.
    const auto take = [&](Step step, bool succeeded) {
        all = all && succeeded;
        if (report)
            report(step, succeeded);
    };
    take(Step::RThreshold, port.SetRThreshold(1));
    if (PortNumber)
        take(Step::CommPort, port.SetCommPort(*PortNumber));
    take(Step::Settings, port.SetSettings(Settings));
    take(Step::InputLen, port.SetInputLen(InputLen));
    take(Step::RTSEnable, port.SetRTSEnable(true));
    take(Step::DTREnable, port.SetDTREnable(false));
    return all;
}
