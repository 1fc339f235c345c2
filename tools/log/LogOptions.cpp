#include "LogOptions.h"

#include "capture/CaptureFormat.h"
#include "link/NumberText.h"

#include <cmath>
#include <string_view>

namespace {

constexpr const char* Usage =
    "Usage: verbanel-log [OPTIONS] (--port N | PATH | -)\n"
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
    "                   which is no dropout). Timing comes from the bytes' arrival:\n"
    "                   on a port or terminal device the figures span the time it listened;\n"
    "                   a file, or a pipe read in one go, arrives all at once, so its timing\n"
    "                   figures are \"n/a\" and a note says so.\n"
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

ParsedLogOptions Refused(std::string error)
{
    ParsedLogOptions parsed;
    parsed.Error = std::move(error);
    return parsed;
}

} // namespace

ParsedLogOptions ParseLogOptions(const std::vector<std::string>& args)
{
    ParsedLogOptions parsed;
    LogOptions& options = parsed.Options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.Help = true;
            return parsed;
        }
        if (arg == "--mode2") {
            options.Mode2 = true;
        } else if (arg == "--offsets") {
            options.Offsets = true;
        } else if (arg == "--summary") {
            options.Summary = true;
        } else if (arg == "--settings" || arg == "--port" || arg == "--raw") {
            if (i + 1 >= args.size())
                return Refused("missing value after " + arg);
            const std::string& value = args[++i];
            if (arg == "--settings") {
                options.Settings = value;
                options.SettingsGiven = true;
            } else if (arg == "--raw") {
                options.Raw = value;
            } else {
                options.Port = ParseNumber<int>(value);
                if (!options.Port)
                    return Refused("--port needs a port number, not '" + value + "'");
            }
        } else if (arg == "--find") {
            options.Find = std::chrono::seconds(3);
            // SECONDS may follow. --find takes no input, so whatever follows that is not an option
            // is meant as SECONDS, and a number is SECONDS even when it looks like an option.
            if (i + 1 < args.size() &&
                (!args[i + 1].starts_with('-') || ParseNumber<double>(args[i + 1]))) {
                const std::string& value = args[++i];
                const std::optional<double> seconds = ParseNumber<double>(value);
                // Listened to the millisecond: a time that rounds to none would listen to nothing.
                if (!seconds || !(*seconds >= 0.001 && *seconds <= 3600))
                    return Refused(
                        "--find wants SECONDS of at least 0.001 and at most 3600, not '" + value +
                        "'");
                options.Find = std::chrono::milliseconds(std::llround(*seconds * 1000));
            }
        } else if (arg.starts_with('-') && arg != "-") {
            return Refused("unknown option " + arg);
        } else if (!options.Path.empty()) {
            return Refused("more than one input: " + options.Path + " and " + arg);
        } else if (arg.empty()) {
            return Refused("an empty input path");
        } else {
            options.Path = arg;
        }
    }
    if (options.Find) {
        if (options.Port || !options.Path.empty() || !options.Raw.empty() || options.Summary ||
            options.Mode2 || options.Offsets)
            return Refused("--find goes with --settings only");
        return parsed;
    }
    if (options.Port.has_value() == !options.Path.empty())
        return Refused("name one input: --port N, a PATH or -");
    return parsed;
}

std::string LogHelpText()
{
    return std::string(Usage) + "\n" + std::string(CaptureFormat::HelpText);
}
