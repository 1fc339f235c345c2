#pragma once

#include "PortListener.h"

#include <string>
#include <vector>

// The words of --find: a line for each port and the conclusion, from what the ports gave.

// Empty when the port looks like an interface: frames at 40 to 60 a second, no gap over 250 ms,
// and nine in ten of them of one format and channel count, as a transmitter's steady frames are
// (random bytes decode into frames too, but of every kind). Else why not, in a few words.
std::string WhyNotAnInterface(const PortHearing& hearing);

// The program of ours that holds a port in use ("Verbanel", "verbanel-log"); empty when the port
// is not in use, or another program holds it.
std::string HeldByOurs(const PortHearing& hearing);

// "port 9: /dev/ttyUSB0: 1197 bytes, 133 frames (44.3 a second), Sync255, 8 channels, 0 stray
// bytes: looks like an interface"; "port -" for a device that no port number opens.
std::string HearingLine(const PortHearing& hearing);

// What the settings file holds that the advice depends on.
struct FindSettings
{
    std::string Path;         // the settings file
    std::string LineSettings; // what the ports were listened at
    int StoredPort = 1;       // the port Verbanel opens at start-up
    bool HasPortDevices = false;
    std::string Port1Device; // what its [Port Devices] line 1 names; empty without one
};

// What to do about the first port that looks like an interface: nothing when Verbanel opens it
// already; choosing its number in Settings > Comms... when the dialog lists it; else the line to
// add to or change in the settings file's [Port Devices] (the section too when the file has
// none) that makes it port 1, and choosing port 1. Never a line the file has already. When no
// port looks like one: a port that Verbanel or verbanel-log holds is the one it shows; else what
// to check.
std::string FindConclusion(const std::vector<PortHearing>& hearings, const FindSettings& settings);
