#pragma once

#include "LogOptions.h"
#include "port/PortSetup.h"
#include "port/SerialPort.h"

#include <QString>

#include <string>

// What verbanel-log reads, as its runs share it: a port or terminal device opened as Verbanel
// opens a port, or a file, a pipe or standard input. Each says on stderr what stands in the way.

// The port the options name, as Verbanel numbers ports, or the device named by its path; how to
// set it up.
PortSetup ChooseDevice(SerialPort& port, const LogOptions& options, const QString& settings);

// The port set up and opened as Verbanel opens it; 0, or how the run ends when it cannot be.
int OpenForLogging(SerialPort& port, const PortSetup& setup);

// Said on stderr, so that the output stays the CSV or the report alone: what the port's open
// noted, and what is listened to.
void SayListening(const SerialPort& port, const PortSetup& setup);

// A serial port or pseudo-terminal. Told from the file's type, without opening it: an open
// would already raise a real port's control lines.
bool IsDevice(const std::string& path);

// A file, a pipe or standard input ("-") to read; -1, said, when it cannot be read. A folder opens,
// and only fails at its first read: refused before anything is written.
int OpenInput(const std::string& path);
