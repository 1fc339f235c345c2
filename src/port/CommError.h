#pragma once

#include <QString>

#include <optional>

// Why an operation of SerialPort failed.
struct CommError
{
    enum class Kind
    {
        None,
        InvalidValue,     // a property refused its value
        PortAlreadyOpen,  // the operation needs the port closed
        PortNotOpen,      // the operation needs the port open
        NoSuchPort,       // no device answers to the port number
        PortInUse,        // another program holds the device
        PermissionDenied, // the system refuses access to the device
        SettingsRefused,  // the device refuses the line settings
        DeviceLost,       // the device went away while open
        Failed,           // any other failure, with the system's reason
    };

    Kind Code = Kind::None;
    QString Text;
    QString Device;   // the device path concerned, where one was known
    QString Holder{}; // for PortInUse, who holds the device where known: "PID 1234 (minicom)"
    // The same as facts: its process and that process's name (empty when unknown).
    std::optional<qint64> HolderPid{};
    QString HolderName{};
};
