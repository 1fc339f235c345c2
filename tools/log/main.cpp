// verbanel-log: decoded frames of an interface's byte stream as CSV, or the link's figures, for
// logging and scripting.
#include "FrameLog.h"
#include "InterfaceSearch.h"
#include "capture/CaptureFormat.h"
#include "capture/CaptureWriter.h"

#include "process/StopSignals.h"
#include "process/TerminationSignals.h"
#include "serial/PortSetup.h"
#include "serial/SerialPort.h"
#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* Usage =
    "Usage: verbanel-log [OPTIONS] (--port N | PATH | -)\n"
    "   or: verbanel-log --find [SECONDS] [--settings TEXT]\n"
    "\n"
    "Reads a serial PPM interface's byte stream, decodes it as Verbanel does and prints one CSV\n"
    "line per decoded frame: milliseconds since start, with --offsets where the frame began in\n"
    "the input, format, channels present, the eight channel values, the eight minima and\n"
    "maxima since start, and each present channel's percentage of its range (\"-\" for an\n"
    "absent channel).\n"
    "\n"
    "  --port N         open serial port N as Verbanel numbers ports\n"
    "  PATH             read a file or a pipe; a device (serial port, pseudo-terminal) is\n"
    "                   opened as a serial port with the line settings, as Verbanel opens\n"
    "                   one: never a port that another program holds (a lock file naming a\n"
    "                   running process, or an flock), and held with its lock file, an\n"
    "                   flock and the exclusive mode while open\n"
    "  -                read standard input\n"
    "  --mode2          exchange channels 1 and 3 (stick mode 2)\n"
    "  --offsets        a column \"offset\" after the time: where each frame's sync byte was\n"
    "                   in the input, counting every byte read from 0, to find it in a capture\n"
    "  --summary        instead of the CSV, print the link's figures over the whole input\n"
    "                   at its end, as \"key: value\" lines: frames, seconds, frames_per_s,\n"
    "                   interval_median_ms, interval_p99_ms (frame to frame), dropouts\n"
    "                   (gaps over 250 ms), longest_gap_ms, stray_bytes (received bytes that\n"
    "                   belonged to no decoded frame). Timing comes from the bytes' arrival:\n"
    "                   a file arrives all at once, so its timing figures are \"n/a\".\n"
    "  --raw FILE       also write every read's bytes, with the time they came, to FILE (made\n"
    "                   anew, emptied when it exists) as a capture (below) that verbanel-sim\n"
    "                   --replay plays back\n"
    "  --settings TEXT  line settings for a port or terminal device (default 19200,N,8,1;\n"
    "                   with --find, the settings file's)\n"
    "  --find [SECONDS]  tells which port is the interface: listens for SECONDS (default 3) to\n"
    "                    every serial port Verbanel numbers and every \"Port Devices\" device of\n"
    "                    its settings file, all at once, at the stored port settings (19200,N,8,1\n"
    "                    when there are none). It opens each port as Verbanel does (RTS on, since\n"
    "                    an interface may draw its power from it; DTR off) and writes nothing; a\n"
    "                    port that another program uses without a lock file or an flock loses\n"
    "                    what comes meanwhile. Then it prints a line per port: its number (\"-\"\n"
    "                    when no number opens the device), the device, what came (bytes, frames\n"
    "                    a second, formats, channels present, stray bytes) or why it would not\n"
    "                    open, and whether it looks like an interface (frames at 40 to 60 a\n"
    "                    second, no gap over 250 ms, nine in ten of one format and channel\n"
    "                    count); and last the [Port Devices] lines that make port 1 the\n"
    "                    interface, or what to check when none does. Exit code 0 when a port\n"
    "                    looks like one, 1 when none.\n"
    "  --help           show this text\n"
    "\n"
    "Files and standard input end the program at their end; a port runs until interrupted\n"
    "(Ctrl-C, SIGTERM, SIGHUP, which end a file's or a pipe's run as cleanly) or until the\n"
    "reader of its output goes away, which ends it as cleanly,\n"
    "with exit code 0. A port that cannot be opened, or whose device goes away, ends it with\n"
    "exit code 1, as does a capture that cannot be written, at once. Into a pipe or a file the\n"
    "lines go out a block at a time, and whenever the input has nothing more waiting, so that\n"
    "a live port's lines come out at once.\n";

std::string UsageText()
{
    return std::string(Usage) + "\n" + std::string(CaptureFormat::HelpText);
}

using Clock = LinkStats::Clock;

constexpr std::size_t OutputBufferBytes = 64 * 1024;

struct Options
{
    bool Mode2 = false;
    bool Offsets = false;
    bool Summary = false;
    std::string Raw;
    QString Settings = QStringLiteral("19200,N,8,1");
    bool SettingsGiven = false;
    std::optional<int> Port;
    QString Path;
    std::optional<std::chrono::milliseconds> Find;
};

int UsageError(const char* message)
{
    std::fprintf(stderr, "verbanel-log: %s (try --help)\n", message);
    return 2;
}

// One read's bytes as they came: into the capture, then through the decoder.
void TakeRead(FrameLog& log, CaptureWriter* capture, Clock::time_point arrival,
              const unsigned char* bytes, std::size_t count)
{
    if (capture)
        capture->Record(arrival, bytes, count);
    log.Take(arrival, bytes, count);
}

// The capture's lines reach the disk at least this often, so that a killed logger loses little.
constexpr std::chrono::seconds CaptureFlushEvery{1};

// A capture that can no longer be written ends the run at once rather than after a night of
// logging that nobody will be able to replay; the way out says why.
bool CaptureFailed(const CaptureWriter* capture)
{
    return capture && !capture->Error().empty();
}

// Reads a file, a pipe or standard input to its end, or until interrupted. A regular file's bytes
// were all there at the start: they arrive at once.
int LogStream(int fd, FrameLog& log, CaptureWriter* capture)
{
    using Wait = StopSignals::Wait;
    const StopSignals stop;
    struct stat info
    {
    };
    const bool regularFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const Clock::time_point opened = Clock::now();
    unsigned char buffer[CaptureFormat::MaxReadBytes];
    int status = 0;
    while (stop.Received() == 0) {
        if (!regularFile &&
            stop.WaitFor(fd, POLLIN, std::chrono::milliseconds(0)) == Wait::TimedOut) {
            // Nothing more waits: the lines decoded so far go out now, not when a buffer fills.
            log.Flush();
            // Then the wait for more, the capture's lines written at least once a second meanwhile.
            const std::chrono::milliseconds wait =
                capture ? CaptureFlushEvery : std::chrono::milliseconds(-1);
            while (stop.WaitFor(fd, POLLIN, wait) == Wait::TimedOut && capture->Flush()) {
            }
            if (CaptureFailed(capture))
                break;
        }
        // The wait ended on a signal: a read now would wait on.
        if (stop.Received() != 0)
            break;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "verbanel-log: read failed: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        TakeRead(log, capture, regularFile ? opened : Clock::now(), buffer,
                 static_cast<std::size_t>(count));
        if (CaptureFailed(capture))
            break;
    }
    log.Finish(regularFile ? opened : Clock::now());
    return status;
}

// Reads a serial port through the program's own port component until interrupted, a read at a
// time: every receive event takes all the bytes that wait.
int LogPort(QCoreApplication& app, SerialPort& port, const PortSetup& setup, FrameLog& log,
            CaptureWriter* capture)
{
    // A port number that leads nowhere, or line settings that are refused, end the run before the
    // port opens; refused settings are a usage error.
    std::optional<PortSetup::Step> refused;
    setup.Apply(port, [&](PortSetup::Step step, bool succeeded) {
        if (!succeeded && !refused) {
            refused = step;
            std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        }
    });
    if (refused)
        return *refused == PortSetup::Step::Settings ? 2 : 1;
    // Caught before the port opens, so that no signal ends the program with its lock left behind.
    TerminationSignals interrupt;
    QObject::connect(&interrupt, &TerminationSignals::Received, [&] { app.exit(0); });
    if (!port.SetPortOpen(true)) {
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        return 1;
    }
    for (const QString& note : port.OpenNote().split(u'\n', Qt::SkipEmptyParts))
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(note));
    log.WriteHeader();
    // Nothing has come yet: the header goes out now.
    log.Flush();
    // A reader of the output that goes away ends the run as an interrupt does, the port closed,
    // rather than the signal ending it with the port's lock left behind.
    std::signal(SIGPIPE, SIG_IGN);
    port.SetOnComm([&] {
        if (port.CommEvent() != SerialPort::CommEvReceive)
            return;
        if (const std::optional<QByteArrayView> input = port.Input(); input && !input->isEmpty())
            TakeRead(log, capture, Clock::now(),
                     reinterpret_cast<const unsigned char*>(input->data()),
                     static_cast<std::size_t>(input->size()));
        if (CaptureFailed(capture)) {
            app.exit(1);
        } else if (port.InBufferCount() == 0 && !log.Flush()) {
            // Nothing more waits, and the lines decoded so far would not go out.
            const int error = errno;
            if (error != EPIPE)
                std::fprintf(stderr, "verbanel-log: cannot write the output: %s\n",
                             std::strerror(error));
            app.exit(error == EPIPE ? 0 : 1);
        }
    });
    QTimer flush;
    if (capture) {
        QObject::connect(&flush, &QTimer::timeout, [&app, capture] {
            if (!capture->Flush())
                app.exit(1);
        });
        flush.start(CaptureFlushEvery);
    }
    QObject::connect(&port, &SerialPort::Disconnected, [&] {
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        app.exit(1);
    });
    const int status = app.exec();
    (void)port.SetPortOpen(false);
    log.Finish(Clock::now());
    return status;
}

// A serial port or pseudo-terminal. Told from the file's type, without opening it: an open
// would already raise a real port's control lines.
bool IsDevice(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        }
        if (arg == QLatin1String("--mode2")) {
            options.Mode2 = true;
        } else if (arg == QLatin1String("--offsets")) {
            options.Offsets = true;
        } else if (arg == QLatin1String("--summary")) {
            options.Summary = true;
        } else if (arg == QLatin1String("--settings") || arg == QLatin1String("--port") ||
                   arg == QLatin1String("--raw")) {
            if (i + 1 >= args.size())
                return UsageError("missing value after an option");
            const QString value = args[++i];
            if (arg == QLatin1String("--settings")) {
                options.Settings = value;
                options.SettingsGiven = true;
            } else if (arg == QLatin1String("--raw")) {
                options.Raw = value.toLocal8Bit().toStdString();
            } else {
                bool ok = false;
                options.Port = value.toInt(&ok);
                if (!ok)
                    return UsageError("--port needs a port number");
            }
        } else if (arg == QLatin1String("--find")) {
            options.Find = std::chrono::seconds(3);
            // SECONDS may follow: a number, never an input, which --find does not take.
            bool ok = false;
            const double seconds = i + 1 < args.size() ? args[i + 1].toDouble(&ok) : 0;
            if (ok) {
                if (!(seconds > 0 && seconds <= 3600))
                    return UsageError("--find wants SECONDS above 0 and at most 3600");
                options.Find = std::chrono::milliseconds(std::llround(seconds * 1000));
                ++i;
            }
        } else if (arg.startsWith(u'-') && arg != QLatin1String("-")) {
            return UsageError("unknown option");
        } else if (!options.Path.isEmpty()) {
            return UsageError("more than one input");
        } else {
            options.Path = arg;
        }
    }
    if (options.Find) {
        if (options.Port || !options.Path.isEmpty() || !options.Raw.empty() || options.Summary ||
            options.Mode2 || options.Offsets)
            return UsageError("--find goes with --settings only");
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        return FindInterface(app, *options.Find,
                             options.SettingsGiven ? std::optional(options.Settings) : std::nullopt,
                             stdout);
    }
    if (options.Port.has_value() == !options.Path.isEmpty())
        return UsageError("name one input: --port N, a PATH or -");

    // A terminal shows each line as it comes. Into a pipe or a file, lines go out a buffer at a
    // time, and whenever the input has nothing more waiting: a live port's lines still come at
    // once, a flood's cost few writes.
    if (!::isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOFBF, OutputBufferBytes);

    FrameLog log(stdout, options.Mode2, options.Summary, options.Offsets);
    // The capture's times and the CSV's t_ms share their zero.
    std::unique_ptr<CaptureWriter> capture;
    if (!options.Raw.empty()) {
        std::string error;
        capture = CaptureWriter::Create(options.Raw, log.Start(), error);
        if (!capture) {
            std::fprintf(stderr, "verbanel-log: cannot write the capture: %s\n", error.c_str());
            return 1;
        }
    }
    // Every way out below ends the capture, and a capture that could not be written fails the run.
    const auto finish = [&capture](int status) {
        if (capture && !capture->Close()) {
            std::fprintf(stderr, "verbanel-log: the capture is incomplete: %s\n",
                         capture->Error().c_str());
            return 1;
        }
        return status;
    };
    SerialPort port;
    if (options.Port) {
        // Port numbers lead where they lead for Verbanel, "Port Devices" of its settings included.
        port.SetDeviceLookup(StoredSettings::PortDevicesIn(ProfileFile(SettingsFilePath())));
        return finish(LogPort(app, port, {options.Port, options.Settings, 0}, log, capture.get()));
    }
    if (options.Path != QLatin1String("-") && IsDevice(options.Path)) {
        const QString device = options.Path;
        port.SetDeviceLookup([device](int) { return device; });
        return finish(LogPort(app, port, {std::nullopt, options.Settings, 0}, log, capture.get()));
    }

    int fd = STDIN_FILENO;
    if (options.Path != QLatin1String("-")) {
        fd = ::open(options.Path.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0) {
            std::fprintf(stderr, "verbanel-log: %s: %s\n", qPrintable(options.Path),
                         std::strerror(errno));
            return finish(1);
        }
    }
    log.WriteHeader();
    const int status = LogStream(fd, log, capture.get());
    std::fflush(stdout);
    return finish(status);
}
