/*
 * Runs the link test either live on a port or over a whole file or pipe. TestDevice opens the
 * port, starts the decoder for the test's length, feeds every receive event into it and the
 * optional capture, and lets a single-shot timer end the event loop with 0; a signal, a failing
 * capture or a lost device ends it with 1 and no report. TestStream hands the input to
 * TestInput::Read and reports what it gives. Both finish in SayTestReport, which chooses the exit
 * code.
 */
#include "TestRun.h"

#include "LogInput.h"
#include "TestInput.h"
#include "TestReport.h"
#include "lifecycle/TerminationSignals.h"
#include "link/LinkCheckDecoder.h"
#include "report/ReportFile.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

using Clock = LinkStats::Clock;

double Seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// Every read into the test and the capture as it comes; a capture that fails, or a device that
// goes away, ends the run.
void ReceiveTest(QCoreApplication& app, SerialPort& port, LinkCheckDecoder& decoder,
                 CaptureWriter* capture, bool mode2)
{
    // Events other than receives carry no bytes for the test.
    port.SetOnComm([&app, &port, &decoder, capture, mode2] {
        if (port.CommEvent() != SerialPort::CommEvReceive)
            return;
        const std::optional<QByteArrayView> input = port.Input();
        if (!input || input->isEmpty())
            return;
        const Clock::time_point now = Clock::now();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input->data());
        const auto count = static_cast<std::size_t>(input->size());
        // Recording before decoding keeps the capture complete up to the read that ended a run.
        if (capture)
            capture->Record(now, bytes, count);
        decoder.Take(now, bytes, count, mode2);
        // A capture that cannot be written ends the run at once rather than leaving a test nobody
        // can replay.
        if (capture && !capture->Error().empty())
            app.exit(1);
    });
    QObject::connect(&port, &SerialPort::Disconnected, [&app, &port] {
        std::fprintf(stderr, "verbanel-log: %s\n", qPrintable(port.LastError().Text));
        app.exit(1);
    });
}

// What the user does, said as the test starts and as its rest span begins.
void Guide(QTimer& rest, Clock::duration length)
{
    // The hint timer fires at `length` minus the rest span, so with 30 s and a 5 s rest span it
    // fires after 25 s.
    const auto restSpan = std::chrono::duration_cast<Clock::duration>(LinkCheck::RestSpan);
    std::fprintf(stderr,
                 "Testing the link for %g s: move every stick and switch through its full "
                 "travel, then let go of the sticks for the last %lld seconds\n",
                 Seconds(length), static_cast<long long>(LinkCheck::RestSpan.count()));
    rest.setSingleShot(true);
    QObject::connect(&rest, &QTimer::timeout, [] {
        std::fprintf(stderr, "%lld s left: let go of the sticks\n",
                     static_cast<long long>(LinkCheck::RestSpan.count()));
    });
    // A test no longer than the rest span gets no second hint.
    if (length > restSpan)
        rest.start(std::chrono::duration_cast<std::chrono::milliseconds>(length - restSpan));
}

} // namespace

int TestDevice(QCoreApplication& app, const LogOptions& options, const QString& settings,
               CaptureWriter* capture)
{
    SerialPort port;
    const PortSetup setup = ChooseDevice(port, options, settings);
    // Caught before the port opens, so that no signal ends the program with its lock left behind.
    TerminationSignals interrupt;
    bool interrupted = false;
    QObject::connect(&interrupt, &TerminationSignals::Received, [&] {
        interrupted = true;
        app.exit(1);
    });
    if (const int refused = OpenForLogging(port, setup)) {
        // Verbanel runs the same test on the frames it shows.
        if (port.LastError().Code == CommError::Kind::PortInUse &&
            port.LastError().HolderName == QLatin1String("verbanel"))
            std::fprintf(stderr, "verbanel-log: use View > Test link... in Verbanel\n");
        // The refusal code from OpenForLogging becomes the exit code.
        return refused;
    }
    const Clock::time_point opened = Clock::now();
    const Clock::duration length = *options.Test;
    LinkCheckDecoder decoder;
    // The decoder is told the test's length so its figures cover exactly that span from opening.
    decoder.Start(opened, length);
    SayListening(port, setup);
    ReceiveTest(app, port, decoder, capture, options.Mode2);
    QTimer rest;
    Guide(rest, length);
    QTimer::singleShot(*options.Test, &app, [&app] { app.exit(0); });
    QTimer flush;
    if (capture) {
        QObject::connect(&flush, &QTimer::timeout, [&app, capture] {
            if (!capture->Flush())
                app.exit(1);
        });
        flush.start(std::chrono::seconds(1));
    }
    // The port is closed on every way out of the loop, before any report is written.
    const int status = app.exec();
    (void)port.SetPortOpen(false);
    // An interrupt also exits with 1, so this flag, not the status, tells it apart and skips the
    // report.
    if (interrupted) {
        std::fprintf(stderr, "verbanel-log: the test was stopped after %.1f s: no report\n",
                     Seconds(Clock::now() - opened));
        return 1;
    }
    if (status != 0)
        return status;
    // A device given by its path has no port number: its path stands for it.
    const std::string device = port.DevicePath().toStdString();
    const LinkCheckSource source = ReportFile::Source(
        QDateTime::currentDateTime(), setup.PortNumber ? std::to_string(*setup.PortNumber) : device,
        device, port.Settings().toStdString(), options.Mode2);
    // Finishing at `opened + length` fixes the test's span, whatever time the loop actually ended.
    return SayTestReport(decoder.Finish(opened + length), source, options.Html, stdout);
}

int TestStream(const LogOptions& options)
{
    const int fd = OpenInput(options.Path);
    if (fd < 0)
        return 1;
    const StopSignals stop;
    const TestInput input = TestInput::Read(fd, options.Mode2, Clock::now(), stop);
    const std::string name = options.Path == "-" ? "standard input" : options.Path;
    // A stop gives no report even when some frames were read.
    if (input.Stopped) {
        std::fprintf(stderr, "verbanel-log: the test was stopped: no report\n");
        return 1;
    }
    if (!input.Error.empty()) {
        std::fprintf(stderr, "verbanel-log: %s: %s\n", name.c_str(), input.Error.c_str());
        return 1;
    }
    // No port was read, so the port field says which kind of input stood in for it, and the
    // settings are empty.
    LinkCheckSource source =
        ReportFile::Source(QDateTime::currentDateTime(),
                           input.Capture ? "none: a capture" : "none: a stream without timing",
                           name, "", options.Mode2);
    if (input.Damage) {
        source.Note = "the capture is damaged at line " + std::to_string(input.Damage->Line) +
                      " (" + input.Damage->What + "): the test covers the lines before it";
        std::fprintf(stderr, "verbanel-log: %s: %s\n", name.c_str(), source.Note.c_str());
    }
    const int status = SayTestReport(input.Result, source, options.Html, stdout);
    // A damaged capture still gets its report for the lines before the damage, but the run exits
    // with 1.
    return input.Damage ? 1 : status;
}
