#pragma once

#include "port/LineSettings.h"

#include <QString>

#include <optional>
#include <termios.h>

// The line of an open terminal device, set through termios: the serial port's own layer, so that
// no library opens lock files or reads anything on its behalf.
namespace TerminalLine {

// Raw bytes at the settings: no flow control, no translation, the receiver on, the modem's status
// lines ignored. Empty text when the device took them all, else why not in the system's words.
QString Apply(int fd, const LineSettings& settings);

// RTS or DTR on or off. Empty text when done or when the device has no such lines (a
// pseudo-terminal), else why not.
QString SetModemLine(int fd, bool rts, bool on);

// termios's constant for a rate of its table (B19200 for 19200); none for any other rate, which
// Apply sets through Linux's own request (TerminalSpeed.h).
std::optional<speed_t> SpeedConstant(int baud);

} // namespace TerminalLine
