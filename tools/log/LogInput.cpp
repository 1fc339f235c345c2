/*
 * Sets up what verbanel-log reads. For a port, ChooseDevice fixes how numbers turn into devices
 * and returns the setup. OpenForLogging then applies that setup and opens the port, and
 * SayListening reports it on stderr; these three run in that order on the same port. For any other
 * path, IsDevice decides whether it takes the port route, and OpenInput yields a descriptor to
 * read.
 */
#include "LogInput.h"

#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// With --port, numbers lead through the settings file's Port Devices; the setup carries the
// number.
PortSetup ChooseDevice(SerialPort& port, const LogOptions& options, const QString& settings)
{
    if (options.Port) {
        // Port numbers lead where they lead for Verbanel, "Port Devices" of its settings included.
        port.SetDeviceLookup(StoredSettings::PortDevicesIn(ProfileFile(SettingsFilePath())));
        return {options.Port, settings, 0};
    }
    const QString device = QString::fromLocal8Bit(options.Path);
    // Without a number, every number the port asks for leads to the one path, and the setup has
    // none.
    port.SetDeviceLookup([device](int) { return device; });
    // Named by its path: no port number is its.
    port.SetNamedByPath(true);
    return {std::nullopt, settings, 0};
}

int OpenForLogging(SerialPort& port, const PortSetup& setup)
{
    // A port number that leads nowhere, or line settings that are refused, end the run before the
    // port opens; refused settings are a usage error.
    std::optional<PortSetup::Step> refused;
    // Apply reports every step. Only the first failure is printed and kept, so a run says one
    // thing.
    setup.Apply(port, [&](PortSetup::Step step, bool succeeded) {
        if (!succeeded && !refused) {
            refused = step;
            std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        }
    });
    // Refused line settings end with 2, a usage error; any other refused step ends with 1.
    if (refused)
        return *refused == PortSetup::Step::Settings ? 2 : 1;
    if (!port.SetPortOpen(true)) {
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        return 1;
    }
    return 0;
}

void SayListening(const SerialPort& port, const PortSetup& setup)
{
    // The open's note may span lines; each non-empty line is printed with the program's prefix.
    for (const QString& note : port.OpenNote().split(u'\n', Qt::SkipEmptyParts))
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(note));
    // With a number this reads like "/dev/ttyUSB0 (port 3)"; by path, the device alone.
    const QString device =
        setup.PortNumber
            ? QStringLiteral("%1 (port %2)").arg(port.DevicePath()).arg(port.CommPort())
            : port.DevicePath();
    std::fprintf(stderr, "Listening to %s at %s; Ctrl-C to stop\n", qPrintable(device),
                 qPrintable(port.Settings()));
}

bool IsDevice(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows links, so a link to a serial device counts as a device. A path that stat fails
    // on is no device and goes to OpenInput, which says why.
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

int OpenInput(const std::string& path)
{
    // "-" reads standard input without opening anything.
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "verbanel-log: %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    // Only a folder is refused here; a failing fstat lets the descriptor through.
    if (struct stat info{}; ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fprintf(stderr,
                     "verbanel-log: %s is a folder: give a file, a pipe, a device or - for "
                     "standard input\n",
                     path.c_str());
        return -1;
    }
    return fd;
}
