#pragma once

#include <QList>
#include <QSerialPortInfo>
#include <QString>

#include <functional>
#include <optional>

// A device that a port number opens, with the system's description of it (may be empty).
struct PortDevice
{
    QString Path;
    QString Description;
};

// Settings > Comms... offers the port numbers 1 to ListedPortNumbers; others are reached through
// the settings file.
inline constexpr int ListedPortNumbers = 4;

// The device a user has named for port n (the "Port Devices" section), or empty text for none.
using PortDeviceLookup = std::function<QString(int portNumber)>;

// Which device port number n opens: on Windows "COMn"; elsewhere the device named for n in the
// lookup, else the n-th serial port the system lists (USB and ACM adapters first, then the others,
// each group in name order, numbers within names counted as numbers: ttyS2 before ttyS10).
// Nothing when no device answers to n.
std::optional<PortDevice> ResolvePortDevice(int portNumber, const PortDeviceLookup& lookup);

// The system's serial ports in the order that numbers them.
QList<QSerialPortInfo> NumberedSystemPorts();

// The order of NumberedSystemPorts by port name: ttyUSB and ttyACM first, numbers compared as
// numbers within a name ("ttyS2" before "ttyS10").
bool PortNameLess(const QString& a, const QString& b);

// A name under which the device at `path` can be found again after it was unplugged and plugged
// in: `path` itself when it is a symbolic link (a name the user or udev gave it), else a link in
// byIdDir that leads to the same device, else `path`.
QString StableDevicePath(const QString& path,
                         const QString& byIdDir = QStringLiteral("/dev/serial/by-id"));
