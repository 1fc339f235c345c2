#pragma once

#include "PortListener.h"

#include <string>
#include <vector>

// The words of --find: a line for each port and the conclusion, from what the ports gave.

// Empty when the port looks like an interface: frames at 40 to 60 a second, no gap over 250 ms,
// and nine in ten of them of one format and channel count, as a transmitter's steady frames are
// (random bytes decode into frames too, but of every kind). Else why not, in a few words.
std::string WhyNotAnInterface(const PortHearing& hearing);

// "port 9: /dev/ttyUSB0: 1197 bytes, 133 frames (44.3 a second), Sync255, 8 channels, 0 stray
// bytes: looks like an interface"; "port -" for a device that no port number opens.
std::string HearingLine(const PortHearing& hearing);

// The [Port Devices] lines that make port 1 the first port that looks like an interface, for the
// settings file at `settingsPath`; or that none does, and what to check.
std::string FindConclusion(const std::vector<PortHearing>& hearings,
                           const std::string& settingsPath, const std::string& settings);
