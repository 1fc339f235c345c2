#pragma once

// Linux's own request for any speed, apart from TerminalLine.h: its termios2 record's header cannot
// share a file with the C library's termios, which TerminalLine.h includes.
namespace TerminalLine {

// A speed outside termios's table of rates, which Linux takes through its own request; false, with
// errno, where it does not.
bool SetOtherSpeed(int fd, int baud);

} // namespace TerminalLine
