/*
 * Parses verbanel-log's command line into LogOptions in one pass. Each argument goes to a reader
 * chosen by its text: a switch, an option with a value, --find or --test with an optional SECONDS,
 * or else an input path. Every reader returns an error text, empty on success, and moves the
 * shared index past any value it took. The first error stops the pass. After the pass,
 * CheckTogether refuses combinations that do not make one run.
 */
#include "LogOptions.h"

#include "capture/CaptureFormat.h"
#include "link/NumberText.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace {

// The whole usage text; LogHelpText appends the capture format's help after it.
constexpr const char* Usage =
    "Usage: verbanel-log [OPTIONS] (--port N | PATH | -)\n"
    "   or: verbanel-log --test [SECONDS] [--html FILE] [OPTIONS] (--port N | PATH | -)\n"
    "   or: verbanel-log --find [SECONDS] [--settings TEXT]\n"
    "\n"
    "Reads a serial PPM interface's byte stream, decodes it as Verbanel does and prints one CSV\n"
    "line per decoded frame: milliseconds since start, with --offsets where the frame began in\n"
    "the input, format, channels present, the eight channel values, the eight minima and\n"
    "maxima since start (of the frames where the channel was present), and each present\n"
    "channel's percentage of its range (\"-\" for an absent channel).\n"
    "\n"
    "  --port N         open serial port N as Verbanel numbers ports\n"
    "  PATH             read a file or a pipe (a folder is refused); a device (serial port,\n"
    "                   pseudo-terminal), named by its path in messages, is\n"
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
    "                   (gaps over 250 ms between frames or since the last), longest_gap_ms,\n"
    "                   stray_bytes (received bytes that belonged to no decoded frame),\n"
    "                   first_frame_after_ms (the wait from the start to the first frame,\n"
    "                   which is no dropout), glitches (a channel's value off the path the\n"
    "                   frames around it draw for one or two frames), absent_frames (frames\n"
    "                   without a channel that the frames before and after had); each of\n"
    "                   these two a total, then the channels that had any: \"glitches: 3\n"
    "                   (channel 2: 3)\"; damaged_frames (frames that noise on the line hit,\n"
    "                   their bytes among the stray). Timing comes from the bytes' arrival:\n"
    "                   on a port or terminal device the figures span the time it listened;\n"
    "                   a file, or a pipe that brings bytes faster than a serial line, has\n"
    "                   no timing, so every figure of time is \"n/a\" and a note says so.\n"
    "  --test [SECONDS] instead of the CSV, test the link as Verbanel's View > Test link...\n"
    "                   does, and print its report as aligned text: the verdict first (\"Link\n"
    "                   healthy\", or the problems found, worst first, each with what to\n"
    "                   check), the port, its device, the line settings and the date, the\n"
    "                   link's figures (frames a second, the frame interval, dropouts, stray\n"
    "                   bytes, glitches, absent frames) and each channel's (lowest, highest,\n"
    "                   rest position, travel, glitches, absent frames, jitter at rest), and\n"
    "                   the channels that never moved, whose travel is short beside the\n"
    "                   others' (under half their median) or that were not sent. A port or\n"
    "                   terminal device is listened to for SECONDS (default 60; a number\n"
    "                   after --test is SECONDS, so a file named so is given as ./60): move\n"
    "                   every stick and switch through its full travel, then let go of the\n"
    "                   sticks for the last 10 seconds; Ctrl-C ends it with no report. A file\n"
    "                   or a pipe is read whole, SECONDS refused: a capture (below) with its\n"
    "                   times, anything else as a stream that came all at once, its frames\n"
    "                   counted at 22.5 ms each and its figures of time \"n/a\". Exit code 0\n"
    "                   when the link is healthy, 3 when the test found problems, 1 when it\n"
    "                   could not test: a port that does not open, no frames (\"no frames in\n"
    "                   60 s: is the transmitter on and the trainer lead in?\", and no\n"
    "                   report), a capture damaged at a line (the report then covers the\n"
    "                   lines before it)\n"
    "  --html FILE      with --test, also write the report as one HTML page, the channels'\n"
    "                   trace a picture in it, that any browser reads offline (a new file, or\n"
    "                   one replaced whole; never through a symbolic link, nor a FIFO or a\n"
    "                   device)\n"
    "  --raw FILE       also write every read's bytes, with the time they came, to FILE (made\n"
    "                   anew, emptied when it exists; never a symbolic link, a FIFO or a\n"
    "                   device) as a capture (below) that verbanel-sim --replay plays back\n"
    "  --settings TEXT  line settings for a port or terminal device (default 19200,N,8,1;\n"
    "                   with --find, the settings file's)\n"
    "  --find [SECONDS]  tells which port is the interface: listens for SECONDS (default 3) to\n"
    "                    every serial port Verbanel numbers and every \"Port Devices\" device of\n"
    "                    its settings file, all at once, at the stored port settings (19200,N,8,1\n"
    "                    when there are none). It opens each port as Verbanel does (RTS on, since\n"
    "                    an interface may draw its power from it; DTR off) and writes nothing; a\n"
    "                    port that another program uses without a lock file or an flock loses\n"
    "                    what comes meanwhile; a lock file it removes on the way (its process\n"
    "                    gone, or shown not to be its writer) is said under the port's line.\n"
    "                    Then it prints a line per port: its number (\"-\"\n"
    "                    when no number opens the device), the device, what came (bytes, frames\n"
    "                    a second, formats, channels present, stray bytes) or why it would not\n"
    "                    open, and whether it looks like an interface (frames at 40 to 60 a\n"
    "                    second, no gap over 250 ms, nine in ten of one format and channel\n"
    "                    count). Last, what to do to open the interface in Verbanel: nothing\n"
    "                    when its settings open that port already; choosing its number in\n"
    "                    Settings > Comms..., which lists ports 1 to 4; else the [Port Devices]\n"
    "                    line of the settings file that makes it port 1: with the section's\n"
    "                    header when the file has none, the line to add when it has the\n"
    "                    section, the line to change when the section's line 1 names another\n"
    "                    device; never a line the file has already. When no port looks like\n"
    "                    an interface, what to check. Exit code 0 when a port looks like one,\n"
    "                    1 when none.\n"
    "  --help           show this text\n"
    "\n"
    "While it reads a port or terminal device, stderr says what it opened and how to stop\n"
    "it (\"Listening to /dev/ttyUSB0 at 19200,N,8,1; Ctrl-C to stop\"); standard output\n"
    "carries the CSV or the summary alone. Files and standard input end the program at their\n"
    "end; a port runs until interrupted (Ctrl-C, SIGTERM, SIGHUP, which end a file's or a\n"
    "pipe's run as cleanly) or until the reader of its output goes away, which ends it as\n"
    "cleanly, with exit code 0. An input that gave nothing at all says so on stderr and ends\n"
    "with exit code 1: a silent port \"nothing received in 3.0 s: check the transmitter, the\n"
    "trainer lead and the port\", an empty file or pipe \"nothing received: the input was\n"
    "empty\". A port that cannot be opened, or whose device goes away, ends it with exit\n"
    "code 1, as does a capture that cannot be written, at once. Into a pipe or a file the\n"
    "lines go out a block at a time, and whenever the input has nothing more waiting, so that\n"
    "a live port's lines come out at once.\n";

// Whether the text is all one number to a reader of numbers, "nan", "inf" and one too large for a
// double included.
bool ReadsAsNumber(std::string_view text)
{
    // from_chars reads "nan" and "inf". On a number too large it reports result_out_of_range with
    // ptr past the number. Both count here, so such words are taken as SECONDS and then refused by
    // the parse or the range check, rather than taken as a path. It takes no leading '+' or space,
    // so "+60" is no number and stays an input.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ptr == end &&
           (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// --test at args[i], and the SECONDS after it when a number follows (a file named so is given as
// ./60); an error text, empty when it was good.
std::string ReadTest(const std::vector<std::string>& args, std::size_t& i, LogOptions& options)
{
    // The 60 s default holds when no number follows; TestSecondsGiven stays false then.
    options.Test = std::chrono::seconds(60);
    if (i + 1 >= args.size() || !ReadsAsNumber(args[i + 1]))
        return {};
    const std::string& value = args[++i];
    const std::optional<double> parsed = ParseNumber<double>(value);
    // A text that reads as a number but that ParseNumber refuses ends here.
    if (!parsed)
        return "--test wants SECONDS of at least 0.1 and at most 86400: '" + value +
               "' is no number of seconds";
    const double seconds = *parsed;
    // Written negated so that NaN, for which every comparison is false, is refused too.
    if (!(seconds >= 0.1 && seconds <= 86400))
        return "--test wants SECONDS of at least 0.1 and at most 86400, not '" + value + "'";
    // Kept to the millisecond: 0.1 gives 100 ms, 2.5 gives 2500 ms.
    options.Test = std::chrono::milliseconds(std::llround(seconds * 1000));
    options.TestSecondsGiven = true;
    return {};
}

// What the options ask of one run, as a whole; an error text, empty when it is one run.
std::string CheckTogether(const LogOptions& options)
{
    // --find stands alone or with --settings. Every option of a CSV, summary or test run is
    // refused with it.
    if (options.Find) {
        if (options.Port || !options.Path.empty() || !options.Raw.empty() || options.Summary ||
            options.Mode2 || options.Offsets || options.Test || !options.Html.empty())
            return "--find goes with --settings only";
        return {};
    }
    // --test makes its own report, so the CSV's and the summary's shaping options clash with it.
    if (options.Test && (options.Summary || options.Offsets))
        return "--test prints its own report: not with --summary or --offsets";
    if (!options.Html.empty() && !options.Test)
        return "--html goes with --test";
    // Exactly one input: --port together with a path, or neither, is refused. Example: "--port 3
    // -" names two.
    if (options.Port.has_value() == !options.Path.empty())
        return "name one input: --port N, a PATH or -";
    return {};
}

// Only Error is set; Help stays false and the options stay at their defaults.
ParsedLogOptions Refused(std::string error)
{
    ParsedLogOptions parsed;
    parsed.Error = std::move(error);
    return parsed;
}

// A switch without a value; false when `arg` is none.
bool ReadSwitch(const std::string& arg, LogOptions& options)
{
    // Each switch only turns its flag on; repeating one changes nothing.
    if (arg == "--mode2")
        options.Mode2 = true;
    else if (arg == "--offsets")
        options.Offsets = true;
    else if (arg == "--summary")
        options.Summary = true;
    else
        return false;
    return true;
}

// An option whose value follows it, at args[i]; an error text, empty when it was good.
std::string ReadValued(const std::vector<std::string>& args, std::size_t& i, LogOptions& options)
{
    const std::string& arg = args[i];
    // An option given last, with nothing after it, is refused.
    if (i + 1 >= args.size())
        return "missing value after " + arg;
    const std::string& value = args[++i];
    // A repeated --settings keeps the last value, unlike --raw and --html, which refuse a second
    // one.
    if (arg == "--settings") {
        options.Settings = value;
        options.SettingsGiven = true;
    } else if (arg == "--raw" || arg == "--html") {
        std::string& file = arg == "--raw" ? options.Raw : options.Html;
        // An empty FILE is refused, since there would be nothing to write to.
        if (value.empty())
            return arg + " needs a FILE";
        // Two files for one output: which one was meant is not for us to guess.
        if (!file.empty())
            return arg + " is given once: not both " + file + " and " + value;
        file = value;
    } else {
        // Only --port reaches here, given ReadArgument's list. A repeated --port keeps the last
        // number, and a non-number leaves Port empty with this error.
        options.Port = ParseNumber<int>(value);
        if (!options.Port)
            return "--port needs a port number, not '" + value + "'";
    }
    return {};
}

// --find at args[i], and the SECONDS after it; an error text, empty when it was good.
std::string ReadFind(const std::vector<std::string>& args, std::size_t& i, LogOptions& options)
{
    // The 3 s default holds when nothing is taken as SECONDS.
    options.Find = std::chrono::seconds(3);
    // --find takes no input, so whatever follows that is not an option is meant as SECONDS, and a
    // number is SECONDS even when it looks like an option.
    if (i + 1 >= args.size() || (args[i + 1].starts_with('-') && !ParseNumber<double>(args[i + 1])))
        return {};
    const std::string& value = args[++i];
    const std::optional<double> seconds = ParseNumber<double>(value);
    // Listened to the millisecond: a time that rounds to none would listen to nothing.
    if (!seconds || !(*seconds >= 0.001 && *seconds <= 3600))
        return "--find wants SECONDS of at least 0.001 and at most 3600, not '" + value + "'";
    // Rounded to the millisecond: 0.0015 gives llround(1.5), that is 2 ms.
    options.Find = std::chrono::milliseconds(std::llround(*seconds * 1000));
    return {};
}

// The input, a PATH or "-"; an error text, empty when it was good.
std::string ReadInput(const std::string& arg, LogOptions& options)
{
    // Any other argument starting with '-' is an option this parser does not know; "-" alone is
    // standard input.
    if (arg.starts_with('-') && arg != "-")
        return "unknown option " + arg;
    // A second path is refused before the empty check, so an empty second argument still reads as
    // "more than one input".
    if (!options.Path.empty())
        return "more than one input: " + options.Path + " and " + arg;
    if (arg.empty())
        return "an empty input path";
    options.Path = arg;
    return {};
}

// The argument at args[i], and any value it takes; an error text, empty when it was good.
std::string ReadArgument(const std::vector<std::string>& args, std::size_t& i, LogOptions& options)
{
    // Switches are tried first, then the valued options, --find and --test. Whatever is left is an
    // input.
    const std::string& arg = args[i];
    if (ReadSwitch(arg, options))
        return {};
    // A valued option takes the next argument whatever it is, so "--settings -h" sets the settings
    // to "-h" rather than asking for help.
    if (arg == "--settings" || arg == "--port" || arg == "--raw" || arg == "--html")
        return ReadValued(args, i, options);
    if (arg == "--find")
        return ReadFind(args, i, options);
    if (arg == "--test")
        return ReadTest(args, i, options);
    return ReadInput(arg, options);
}

} // namespace

ParsedLogOptions ParseLogOptions(const std::vector<std::string>& args)
{
    ParsedLogOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Help returns at once: later arguments are not read and CheckTogether is skipped. An
        // error in an earlier argument still wins, since the pass stops there.
        if (args[i] == "--help" || args[i] == "-h") {
            parsed.Help = true;
            return parsed;
        }
        // The readers move i past any value they consume, so the loop's increment lands on the
        // next argument.
        if (std::string error = ReadArgument(args, i, parsed.Options); !error.empty())
            return Refused(std::move(error));
    }
    if (std::string error = CheckTogether(parsed.Options); !error.empty())
        return Refused(std::move(error));
    return parsed;
}

std::string LogHelpText()
{
    // The usage and the capture format's help, separated by a blank line.
    return std::string(Usage) + "\n" + std::string(CaptureFormat::HelpText);
}
