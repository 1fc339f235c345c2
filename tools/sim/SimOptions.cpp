/*
 * Turns the simulator's command line into SimOptions, or into a one-line error or a request for
 * help. ParseSimOptions walks the arguments once. It handles the device, "--", help and the two
 * flags itself, and looks every other option up in a table of readers. Each reader checks its
 * value and writes it into the options, or returns what was wrong. The first error ends the walk.
 * CheckReplay then refuses options that do not fit whether or not a replay was asked for, judging
 * by which option names were seen.
 */
#include "SimOptions.h"

#include "capture/CaptureFormat.h"
#include "link/NumberText.h"

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string_view>

namespace {

// Always returns at least one part, so callers may read parts[0] without a size check. An empty
// text gives one empty part, and "a::b" gives "a", "" and "b". A trailing colon adds an empty last
// part.
std::vector<std::string_view> SplitColons(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos)
            return parts;
        text.remove_prefix(colon + 1);
    }
}

// Each reader returns an error text, empty on success.
using ValueReader = std::function<std::string(SimOptions&, std::string_view)>;

// Used in every error text, so that an empty or space-bearing value still shows where it starts
// and ends.
std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// The value is parsed as long long and checked against the range before it is narrowed to T, so
// the cast cannot wrap for the ranges the callers pass. On any failure, out is left untouched.
template <typename T>
std::string ReadInt(std::string_view text, long long low, long long high, T& out)
{
    const std::optional<long long> value = ParseNumber<long long>(text);
    if (!value || *value < low || *value > high)
        return "wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not " + Quoted(text);
    out = static_cast<T>(*value);
    return {};
}

// Zero is never meant: a zero period, duration or cycle would stall or divide by zero.
std::string ReadPositive(std::string_view text, double high, const char* unit, double& out)
{
    // The upper bound appears in the message as a whole number, for example "at most 60000". Zero
    // and negatives fail the same check as text that is not a number.
    const std::optional<double> value = ParseNumber<double>(text);
    if (!value || *value <= 0 || *value > high)
        return std::string("wants ") + unit + " above 0 and at most " +
               std::to_string(static_cast<long long>(high)) + ", not " + Quoted(text);
    out = *value;
    return {};
}

// Both ends are allowed: 0 never fires a fault, and 1 fires it on every frame.
std::string ReadChance(std::string_view text, double& out)
{
    const std::optional<double> value = ParseNumber<double>(text);
    if (!value || *value < 0 || *value > 1)
        return "wants a probability from 0 to 1, not " + Quoted(text);
    out = *value;
    return {};
}

// For example, "sweep:0:255:2" splits into four parts and gives a sweep from 0 to 255 over 2
// seconds. A wrong part count, such as "fixed:10:3", falls through to nullopt. Each branch checks
// the count before byteAt indexes parts, so byteAt never reads past the end.
std::optional<ChannelMotion> ReadMotion(std::string_view text)
{
    const std::vector<std::string_view> parts = SplitColons(text);
    // Values are whole numbers in 0..255 but are handed on as doubles, the type ChannelMotion
    // works in.
    const auto byteAt = [&parts](std::size_t i) -> std::optional<double> {
        const std::optional<int> value = ParseNumber<int>(parts[i]);
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        return *value;
    };
    if (parts[0] == "fixed" && parts.size() == 2) {
        const std::optional<double> value = byteAt(1);
        return value ? std::optional(ChannelMotion::Fixed(*value)) : std::nullopt;
    }
    if ((parts[0] == "sweep" || parts[0] == "sine") && parts.size() == 4) {
        const std::optional<double> low = byteAt(1);
        const std::optional<double> high = byteAt(2);
        const std::optional<double> seconds = ParseNumber<double>(parts[3]);
        if (!low || !high || !seconds || *seconds <= 0)
            return std::nullopt;
        return parts[0] == "sweep" ? ChannelMotion::Sweep(*low, *high, *seconds)
                                   : ChannelMotion::Sine(*low, *high, *seconds);
    }
    return std::nullopt;
}

// For example, "3=fixed:128" stores a fixed 128 at index 2. A later --channel for the same K
// replaces the earlier one.
std::string ReadChannel(SimOptions& options, std::string_view text)
{
    const std::size_t equals = text.find('=');
    long long channel = 0;
    // A missing '=' and a channel outside 1..8 get the same message; ReadInt's own text is dropped
    // in favour of one that names the whole K=MOTION form.
    if (equals == std::string_view::npos || !ReadInt(text.substr(0, equals), 1, 8, channel).empty())
        return "wants K=MOTION with K from 1 to 8, not " + Quoted(text);
    const std::optional<ChannelMotion> motion = ReadMotion(text.substr(equals + 1));
    if (!motion)
        return "wants fixed:V, sweep:LO:HI:SECONDS or sine:LO:HI:SECONDS with values 0..255 and "
               "SECONDS above 0, not " +
               Quoted(text.substr(equals + 1));
    options.Motions[static_cast<std::size_t>(channel - 1)] = motion;
    return {};
}

std::string ReadDropout(SimOptions& options, std::string_view text)
{
    // For example, "5:0.5" gives a half-second silence every 5 seconds.
    const std::vector<std::string_view> parts = SplitColons(text);
    const std::optional<double> every =
        parts.size() == 2 ? ParseNumber<double>(parts[0]) : std::nullopt;
    const std::optional<double> length =
        parts.size() == 2 ? ParseNumber<double>(parts[1]) : std::nullopt;
    // Requiring 0 < length < every also makes every positive, so the interval can never be zero or
    // negative.
    if (!every || !length || *length <= 0 || *length >= *every)
        return "wants EVERY:LENGTH in seconds with 0 < LENGTH < EVERY, not " + Quoted(text);
    options.Dropouts = Dropout{*every, *length};
    return {};
}

// Built once, on the first call, and shared by later lookups. The keys are string literals, so the
// string_views stay valid. The map compares by content, so a name cut out of an argument finds its
// entry.
const std::map<std::string_view, ValueReader>& ValueOptions()
{
    static const std::map<std::string_view, ValueReader> readers = {
        {"--format",
         [](SimOptions& o, std::string_view v) -> std::string {
             if (v == "255")
                 o.Format = FrameFormat::Sync255;
             else if (v == "240")
                 o.Format = FrameFormat::Sync240;
             else
                 return "wants 255 or 240, not " + Quoted(v);
             return {};
         }},
        {"--channels",
         [](SimOptions& o, std::string_view v) { return ReadInt(v, 0, 8, o.Channels); }},
        {"--period",
         [](SimOptions& o, std::string_view v) {
             // Fractions are allowed here, unlike --baud, because the period is read as a double.
             return ReadPositive(v, 60000, "milliseconds", o.PeriodMs);
         }},
        {"--baud",
         [](SimOptions& o, std::string_view v) { return ReadInt(v, 50, 4000000, o.Baud); }},
        {"--channel", ReadChannel},
        {"--noise", [](SimOptions& o, std::string_view v) { return ReadInt(v, 0, 255, o.Noise); }},
        {"--seed",
         [](SimOptions& o, std::string_view v) -> std::string {
             // Any engaged Seed, 0 included, counts as given; only an absent one leaves the choice
             // open.
             const std::optional<std::uint64_t> seed = ParseNumber<std::uint64_t>(v);
             if (!seed)
                 return "wants a whole number from 0 to 18446744073709551615, not " + Quoted(v);
             o.Seed = seed;
             return {};
         }},
        {"--dropout", ReadDropout},
        {"--garbage",
         [](SimOptions& o, std::string_view v) { return ReadChance(v, o.GarbageChance); }},
        {"--sync-in-channel",
         [](SimOptions& o, std::string_view v) { return ReadChance(v, o.SyncInChannelChance); }},
        {"--frames",
         [](SimOptions& o, std::string_view v) {
             // emplace engages Frames and hands its storage to ReadInt, which then writes the
             // count straight into it.
             return ReadInt(v, 1, 1000000000000LL, o.Frames.emplace());
         }},
        {"--duration",
         [](SimOptions& o, std::string_view v) {
             // Like --frames, the optional is engaged before the value is read into it.
             return ReadPositive(v, 1e9, "seconds", o.DurationSeconds.emplace());
         }},
        {"--replay",
         [](SimOptions& o, std::string_view v) -> std::string {
             // Refused because an empty ReplayPath means no replay, so "--replay=" would otherwise
             // quietly turn the replay off.
             if (v.empty())
                 return "wants a capture file";
             o.ReplayPath = v;
             return {};
         }},
        // At least a thousandth, so that the longest capture's times, slowed, still fit the clock.
        {"--speed",
         [](SimOptions& o, std::string_view v) -> std::string {
             const std::optional<double> value = ParseNumber<double>(v);
             if (!value || *value < 0.001 || *value > 1000)
                 return "wants a factor from 0.001 to 1000, not " + Quoted(v);
             o.Speed = *value;
             return {};
         }},
    };
    return readers;
}

// A replay sends the capture's bytes as they are: the options that shape frames have nothing to
// act on, and the replay's own options nothing without it.
std::string CheckReplay(const SimOptions& options, const std::set<std::string_view>& given)
{
    // Names appear here without their values. --duration and --baud are in neither list, so they
    // pass in both modes. --flood and --loop reach `given` from their own branch in
    // ParseSimOptions.
    static constexpr std::string_view Shaping[] = {
        "--format",  "--channels", "--period",          "--channel", "--noise", "--seed",
        "--dropout", "--garbage",  "--sync-in-channel", "--flood",   "--frames"};
    static constexpr std::string_view ReplayOnly[] = {"--speed", "--loop"};
    // With a replay, the frame-shaping options are refused; without one, the replay-only options
    // are. The first name found, in list order, is the one reported.
    for (const std::string_view name : options.ReplayPath.empty()
                                           ? std::span<const std::string_view>(ReplayOnly)
                                           : std::span<const std::string_view>(Shaping)) {
        if (given.contains(name))
            return options.ReplayPath.empty()
                       ? std::string(name) + " goes with --replay only"
                       : std::string(name) + " does not go with --replay, which sends the " +
                             "capture's bytes as they are";
    }
    return {};
}

} // namespace

// For example, {"--noise", "3", "/dev/ttyS0"} sets Noise to 3 and Device to "/dev/ttyS0". So does
// {"--noise=3", "/dev/ttyS0"}. Repeating an option keeps the last value.
ParsedSimOptions ParseSimOptions(const std::vector<std::string>& args)
{
    ParsedSimOptions parsed;
    bool optionsEnded = false;
    std::set<std::string_view> given;
    // The loop condition stops at the first error, so only that one is reported.
    for (std::size_t i = 0; i < args.size() && parsed.Error.empty(); ++i) {
        const std::string_view arg = args[i];
        // Checked first, so that arg[0] below is never read on an empty view.
        if (arg.empty()) {
            parsed.Error = "an empty argument is no device";
        } else if (optionsEnded || arg[0] != '-' || arg == "-") {
            if (!parsed.Options.Device.empty())
                parsed.Error = "one device only, not both " + Quoted(parsed.Options.Device) +
                               " and " + Quoted(arg);
            parsed.Options.Device = arg;
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            parsed.Help = true;
        } else if (arg == "--flood") {
            parsed.Options.Flood = true;
            given.insert(arg);
        } else if (arg == "--loop") {
            parsed.Options.Loop = true;
            given.insert(arg);
        } else {
            // Both "--opt value" and "--opt=value".
            const std::size_t equals = arg.find('=');
            // Without '=', find returns npos and substr keeps the whole argument as the name.
            const std::string_view name = arg.substr(0, equals);
            const auto reader = ValueOptions().find(name);
            if (reader == ValueOptions().end()) {
                // Only a flag written with '=', such as "--flood=1", reaches here with a flag's
                // name. "-h=..." is reported as unknown.
                const bool isFlag = name == "--flood" || name == "--loop" || name == "--help";
                parsed.Error = isFlag ? std::string(name) + " takes no value"
                                      : "unknown option " + Quoted(name);
            } else if (equals == std::string_view::npos && i + 1 == args.size()) {
                parsed.Error = std::string(name) + " wants a value";
            } else {
                const std::string_view value =
                    equals != std::string_view::npos ? arg.substr(equals + 1) : args[++i];
                const std::string error = reader->second(parsed.Options, value);
                if (!error.empty())
                    parsed.Error = std::string(name) + " " + error;
                // The name is recorded even on error; the loop stops then, so this has no effect.
                given.insert(name);
            }
        }
    }
    // The replay check runs only on an otherwise good command line, so it never hides an earlier
    // error.
    if (parsed.Error.empty())
        parsed.Error = CheckReplay(parsed.Options, given);
    return parsed;
}

std::string SimHelpText()
{
    // The capture format's own help text is appended after the usage text.
    return std::string(R"(Usage: verbanel-sim [OPTIONS] [DEVICE]
   or: verbanel-sim --replay FILE [--speed X] [--loop] [--duration S] [DEVICE]

Pretends to be a serial PPM interface: sends the frames of a radio-control
transmitter's channels, as the adapter does, so that Verbanel can be tried
without hardware.

Without DEVICE it creates a pseudo-terminal and prints the device to open
(e.g. /dev/pts/5) as the first line of standard output; status lines go to
standard error. With DEVICE (a serial port, raw mode at --baud) it writes
there and prints DEVICE as the first line; it holds DEVICE as Verbanel holds
a port (a lock file, an flock and the exclusive mode) and leaves one that
another program holds. A DEVICE that is not a terminal device (a capture
given without --replay, say) is refused with exit code 2, nothing written. Ctrl-C, SIGTERM or SIGHUP end it
cleanly; closing the pseudo-terminal then hangs up the reader.

Frames:
  --format 255|240     255: byte 255, then channels 1..8 (0..254; 255 = absent).
                       240: a sync byte 240..254, a spare byte (the number of
                       channels present), then channels 1..8 (0..239; 240..255
                       = absent). Default 255. Absent channels are sent as 255
                       in both. Verbanel reads a frame only where the bytes
                       bear it out (well formed, confirmed by another a
                       frame length away, the place that carries the most
                       channels), so absent channels and values of 240..254
                       with --format 255 are read as they are, from any byte
                       on.
  --channels N         channels 1..N present, the rest sent absent (0..8,
                       default 8).
  --period MS          one frame every MS milliseconds (default 22.5, as a
                       transmitter's PPM frame; fractions allowed), never
                       faster than the frame's bytes take on the line.
  --baud N             line speed, 8N1: at most N/10 bytes a second (default
                       19200).

Motion (values clamped to the format's range):
  --channel K=MOTION   channel K (1..8) moves as MOTION (below). Channels
                       without one swing slowly, each at its own pace,
                       across the middle of the range.
  --noise N            adds a random -N..N to every value (default 0).
  --seed S             the same S gives the same noise and faults (default:
                       random; the seed used is printed on standard error).

Motions:
  fixed:V              stays at V
  sweep:LO:HI:SECONDS  LO to HI and back, once in SECONDS
  sine:LO:HI:SECONDS   the same, as a sine

Faults (what a receiver then sees):
  --dropout EVERY:LENGTH
                       every EVERY seconds, nothing is sent for LENGTH seconds
                       (0 < LENGTH < EVERY; fractions allowed). A LENGTH over
                       0.25 trips a 250 ms lost-signal watchdog.
  --garbage P          with probability P per frame, 1 to 18 random bytes go
                       out before the frame: they put the receiver out of
                       step. With --format 255 the frame before them is lost
                       (noise, not a sync byte, follows its channel 8); the
                       frame after them is read with the next, which shows
                       where frames are again. Now and then their bytes
                       make a wrong frame.
  --sync-in-channel P  with probability P per frame, one present channel's
                       byte becomes a sync value (255 with --format 255, else
                       240..254): that frame has an absent channel before
                       present ones, and a receiver in step does not show
                       it; in the last present channel it makes the frame
                       one with a channel fewer, which is shown as such.

Running:
  --flood              no period and no line speed: frames go out as fast as
                       the reader takes them, and bytes per second are
                       printed on standard error every second and at the end.
                       Without --flood, bytes nobody reads are dropped once
                       the line's buffer is full, as on a real line.
  --frames N           stop after N frames.
  --duration S         stop after S seconds.
  -h, --help           show this text.

Replay:
  --replay FILE        instead of frames of its own, send the reads of a
                       capture (below; verbanel-log --raw writes one), each
                       at its time. On its own pseudo-terminal the replay
                       starts 0.1 s after a reader opens it (once the reader
                       has set its line up and dropped what waited), so that
                       the reader gets the capture from its first line; into
                       DEVICE it starts at once. A replay never drops bytes: when the reader
                       falls behind, it waits. Of the other options only
                       --duration, --baud and DEVICE go with it.
  --speed X            play X times as fast (0.5 is half speed; 0.001 to
                       1000; default 1).
  --loop               start again after the last line until stopped; each
                       pass begins as the one before ends, so the capture's
                       lead-in (the time before its first line) separates
                       them.

Exit status:
  0  when it ran and stopped
  1  when the device or pseudo-terminal failed, or a capture could not be
     read or is damaged
  2  for a bad command line

)") + std::string(CaptureFormat::HelpText);
}
