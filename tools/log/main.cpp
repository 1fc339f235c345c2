// verbanel-log: decoded frames of an interface's byte stream as CSV, or the link's figures, for
// logging and scripting.
#include "FrameLog.h"
#include "InterfaceSearch.h"
#include "LogInput.h"
#include "LogOptions.h"
#include "TestRun.h"
#include "capture/CaptureFormat.h"
#include "capture/CaptureWriter.h"

#include "lifecycle/TerminationSignals.h"
#include "port/PortSetup.h"
#include "port/SerialPort.h"
#include "process/StopSignals.h"
#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <chrono>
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
#include <vector>

namespace {

using Clock = LinkStats::Clock;

constexpr std::size_t OutputBufferBytes = 64 * 1024;

double Seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "verbanel-log: %s (try --help)\n", message.c_str());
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
    if (!regularFile)
        log.JudgePaceOfReads();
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
    const Clock::time_point end = regularFile ? opened : Clock::now();
    log.Finish(end);
    if (status == 0 && log.Received() == 0) {
        if (stop.Received() != 0)
            std::fprintf(stderr, "verbanel-log: nothing received in %.1f s\n",
                         Seconds(end - opened));
        else
            std::fprintf(stderr, "verbanel-log: nothing received: the input was empty\n");
        return 1;
    }
    return status;
}

// Every receive event takes all the bytes that wait; the lines go out once nothing more waits.
// A capture that fails, or an output that refuses the lines, ends the run.
void ReceiveInto(QCoreApplication& app, SerialPort& port, FrameLog& log, CaptureWriter* capture)
{
    port.SetOnComm([&app, &port, &log, capture] {
        if (port.CommEvent() != SerialPort::CommEvReceive)
            return;
        if (const std::optional<QByteArrayView> input = port.Input(); input && !input->isEmpty())
            TakeRead(log, capture, Clock::now(),
                     reinterpret_cast<const unsigned char*>(input->data()),
                     static_cast<std::size_t>(input->size()));
        if (CaptureFailed(capture)) {
            app.exit(1);
        } else if (port.InBufferCount() == 0 && !log.Flush()) {
            const int error = errno;
            if (error != EPIPE)
                std::fprintf(stderr, "verbanel-log: cannot write the output: %s\n",
                             std::strerror(error));
            app.exit(error == EPIPE ? 0 : 1);
        }
    });
    QObject::connect(&port, &SerialPort::Disconnected, [&app, &port] {
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        app.exit(1);
    });
}

// Reads a serial port through the program's own port component until interrupted.
int LogPort(QCoreApplication& app, SerialPort& port, const PortSetup& setup, FrameLog& log,
            CaptureWriter* capture)
{
    // Caught before the port opens, so that no signal ends the program with its lock left behind.
    TerminationSignals interrupt;
    QObject::connect(&interrupt, &TerminationSignals::Received, [&] { app.exit(0); });
    if (const int refused = OpenForLogging(port, setup))
        return refused;
    // The figures span the time it listened, bytes or none.
    const Clock::time_point opened = Clock::now();
    log.Listen(opened);
    SayListening(port, setup);
    log.WriteHeader();
    // Nothing has come yet: the header goes out now.
    log.Flush();
    // A reader of the output that goes away ends the run as an interrupt does, the port closed,
    // rather than the signal ending it with the port's lock left behind.
    std::signal(SIGPIPE, SIG_IGN);
    ReceiveInto(app, port, log, capture);
    QTimer flush;
    if (capture) {
        QObject::connect(&flush, &QTimer::timeout, [&app, capture] {
            if (!capture->Flush())
                app.exit(1);
        });
        flush.start(CaptureFlushEvery);
    }
    const int status = app.exec();
    (void)port.SetPortOpen(false);
    const Clock::time_point end = Clock::now();
    log.Finish(end);
    if (status == 0 && log.Received() == 0) {
        std::fprintf(stderr,
                     "verbanel-log: nothing received in %.1f s: check the transmitter, the trainer "
                     "lead and the port\n",
                     Seconds(end - opened));
        return 1;
    }
    return status;
}

// A port by its number, or a device by its path: read as a serial port.
int LogDevice(QCoreApplication& app, const LogOptions& options, const QString& settings,
              FrameLog& log, CaptureWriter* capture)
{
    SerialPort port;
    const PortSetup setup = ChooseDevice(port, options, settings);
    return LogPort(app, port, setup, log, capture);
}

// The capture --raw asks for, its times counted from `start`; false, said, when it cannot be
// written. None when not asked for.
bool CreateCapture(const LogOptions& options, Clock::time_point start,
                   std::unique_ptr<CaptureWriter>& capture)
{
    if (options.Raw.empty())
        return true;
    std::string error;
    capture = CaptureWriter::Create(options.Raw, start, error);
    if (!capture)
        std::fprintf(stderr, "verbanel-log: cannot write the capture: %s\n", error.c_str());
    return capture != nullptr;
}

QtMessageHandler QtHandler = nullptr;

// The report uses no runtime folder: Qt's word that the session has none is no news to the user.
void WithoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context,
                                const QString& message)
{
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    QtHandler(type, context, message);
}

// Qt Core, or Qt Gui for the HTML report's picture, whose words need it: on no screen at all.
std::unique_ptr<QCoreApplication> MakeApplication(const LogOptions& options, int& argc, char** argv)
{
    if (options.Test && !options.Html.empty()) {
        QtHandler = qInstallMessageHandler(WithoutRuntimeFolderNotice);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    const ParsedLogOptions parsed =
        ParseLogOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Error.empty())
        return UsageError(parsed.Error);
    if (parsed.Help) {
        std::fputs(LogHelpText().c_str(), stdout);
        return 0;
    }
    const LogOptions& options = parsed.Options;
    const QString settings = QString::fromLocal8Bit(options.Settings);
    const bool device = options.Port || (options.Path != "-" && IsDevice(options.Path));
    if (options.Test && !device && (options.TestSecondsGiven || !options.Raw.empty()))
        return UsageError("--test reads a file or a pipe whole: SECONDS and --raw go with a port "
                          "or a terminal device");
    const std::unique_ptr<QCoreApplication> application = MakeApplication(options, argc, argv);
    QCoreApplication& app = *application;
    if (options.Test && !device)
        return TestStream(options);
    if (options.Find) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        return FindInterface(app, *options.Find,
                             options.SettingsGiven ? std::optional(settings) : std::nullopt,
                             stdout);
    }

    // A terminal shows each line as it comes. Into a pipe or a file, lines go out a buffer at a
    // time, and whenever the input has nothing more waiting: a live port's lines still come at
    // once, a flood's cost few writes.
    if (!::isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOFBF, OutputBufferBytes);

    FrameLog log(stdout, options.Mode2, options.Summary, options.Offsets);
    // The capture's times and the CSV's t_ms share their zero.
    std::unique_ptr<CaptureWriter> capture;
    if (!CreateCapture(options, log.Start(), capture))
        return 1;
    // Every way out below ends the capture, and a capture that could not be written fails the run.
    const auto finish = [&capture](int status) {
        if (capture && !capture->Close()) {
            std::fprintf(stderr, "verbanel-log: the capture is incomplete: %s\n",
                         capture->Error().c_str());
            return 1;
        }
        return status;
    };
    if (options.Test)
        return finish(TestDevice(app, options, settings, capture.get()));
    if (device)
        return finish(LogDevice(app, options, settings, log, capture.get()));
    const int fd = OpenInput(options.Path);
    if (fd < 0)
        return finish(1);
    log.WriteHeader();
    const int status = LogStream(fd, log, capture.get());
    std::fflush(stdout);
    return finish(status);
}
