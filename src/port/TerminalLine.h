#pragma once

#include "port/LineSettings.h"

#include <QString>

// The line of an open terminal device, set through termios: the serial port's own layer, so that
// no library opens lock files or reads anything on its behalf.
namespace TerminalLine {

// Raw bytes at the settings: no flow control, no translation, the receiver on, the modem's status
// lines ignored. Empty text when the device took them all, else why not in the system's words.
QString Apply(int fd, const LineSettings& settings);

// RTS or DTR on or off. Empty text when done or when the device has no such lines (a
// pseudo-terminal), else why not.
QString SetModemLine(int fd, bool rts, bool on);

// A speed outside termios's table of rates, which Linux takes through its own request; false, with
// errno, where it does not.
bool SetOtherSpeed(int fd, int baud);

} // namespace TerminalLine
