/*
 * Turns what was heard on each port during a find into a report: one line per port and a closing
 * conclusion. WhyNotAnInterface is the single test of whether a port sounds like an interface,
 * giving empty text when it does. HearingLine uses it for each port's verdict, and FindConclusion
 * uses it to gather the ports to recommend. The conclusion then does one of three things: it says
 * how to open the first such port, names ports that Verbanel or verbanel-log hold open, or gives
 * general advice when neither applies.
 */
#include "FindReport.h"

#include "link/NumberText.h"
#include "port/PortDevices.h"

#include <algorithm>
#include <cmath>

namespace {

// The frame rate, in frames a second, that a port must show; both ends count as inside.
constexpr double LowestRate = 40;
constexpr double HighestRate = 60;
// The share of frames that the most common format and channel count must have.
constexpr double SteadyShare = 0.9;

// Rounds to one decimal before formatting, so 49.96 gives 50.
std::string Tenths(double value)
{
    return NumberText(std::round(value * 10) / 10);
}

// A port with no number (0 or less) shows as a dash, as in "port -".
std::string PortName(const PortHearing& hearing, const std::string& word = "port")
{
    return word + ' ' + (hearing.Number > 0 ? NumberText(hearing.Number) : std::string("-"));
}

// Singular only for a count of exactly 1; 0 takes the plural.
std::string Counted(std::uint64_t count, const char* one, const char* many)
{
    return NumberText(static_cast<double>(count)) + ' ' + (count == 1 ? one : many);
}

// The formats seen, most frames first, and the range of channel counts.
std::string FrameKinds(const PortHearing& hearing)
{
    // Kinds is keyed by format and channel count. The counts are summed per format here, so a
    // format seen with both 7 and 8 channels is named once.
    std::map<FrameFormat, std::uint64_t> formats;
    int fewest = 8;
    int most = 0;
    for (const auto& [kind, count] : hearing.Kinds) {
        formats[kind.first] += count;
        fewest = std::min(fewest, kind.second);
        most = std::max(most, kind.second);
    }
    std::vector<std::pair<FrameFormat, std::uint64_t>> byCount(formats.begin(), formats.end());
    // The stable sort keeps map order among formats with equal counts. With 300 frames of one
    // format and 10 of another, the busier is named first, then " and " the other, then the
    // channel range, such as ", 7 to 8 channels".
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [format, count] : byCount)
        text += (text.empty() ? "" : " and ") + std::string(FrameFormatName(format));
    text += ", " + NumberText(fewest);
    if (most != fewest)
        text += " to " + NumberText(most);
    // The plural follows the largest count, so only a largest count of exactly 1 reads "channel".
    return text + (most == 1 ? " channel" : " channels");
}

} // namespace

std::string WhyNotAnInterface(const PortHearing& hearing)
{
    const LinkFigures& link = hearing.Link;
    // The checks run in this order, and the first that fails is the reason. A frame rate that is
    // not known counts as 0 and so fails the range.
    if (hearing.OpenFailure)
        return "it would not open";
    if (hearing.Bytes == 0)
        return "nothing came";
    if (link.Frames == 0)
        return "no frames";
    const double rate = link.FramesPerSecond.value_or(0);
    if (rate < LowestRate || rate > HighestRate)
        return Tenths(rate) + " frames a second, not " + NumberText(LowestRate) + " to " +
               NumberText(HighestRate);
    if (link.Dropouts > 0)
        return Counted(link.Dropouts, "gap", "gaps") + " over 250 ms";
    // commonest is the frame count of the most frequent format and channel count pair. With 100
    // frames it must reach 90, so 89 means the frames vary.
    std::uint64_t commonest = 0;
    for (const auto& entry : hearing.Kinds)
        commonest = std::max(commonest, entry.second);
    if (static_cast<double>(commonest) < SteadyShare * static_cast<double>(link.Frames))
        return "the frames' formats and channel counts vary";
    return {};
}

std::string HeldByOurs(const PortHearing& hearing)
{
    // Only a failed open whose holder's PID is known, and whose holder is not itself finding, can
    // name one of the two programs; any other case gives empty text.
    if (!hearing.OpenFailure || !hearing.HolderPid || hearing.HolderFinding)
        return {};
    if (hearing.HolderName == QLatin1String("verbanel"))
        return "Verbanel";
    if (hearing.HolderName == QLatin1String("verbanel-log"))
        return "verbanel-log";
    return {};
}

std::string HearingLine(const PortHearing& hearing)
{
    std::string line = PortName(hearing) + ": " + hearing.Device.toStdString() + ": ";
    // Failed opens are settled first, so byte and frame figures appear only for ports that opened.
    if (hearing.OpenFailure && hearing.HolderFinding)
        return line + "cannot tell, verbanel-log --find (PID " +
               NumberText(static_cast<double>(*hearing.HolderPid)) + ") listens to it too";
    if (const std::string program = HeldByOurs(hearing); !program.empty())
        return line + "cannot tell, it is open in " + program + " (PID " +
               NumberText(static_cast<double>(*hearing.HolderPid)) + ")";
    if (hearing.OpenFailure)
        return line + "cannot tell, it would not open: " + hearing.OpenFailure->toStdString();
    const LinkFigures& link = hearing.Link;
    if (hearing.Bytes == 0)
        return line + "nothing came: not an interface";
    line += Counted(hearing.Bytes, "byte", "bytes") + ", ";
    if (link.Frames == 0) {
        line += "no frames";
    } else {
        line += Counted(link.Frames, "frame", "frames") + " (" +
                Tenths(link.FramesPerSecond.value_or(0)) + " a second), " + FrameKinds(hearing);
    }
    line += ", " + Counted(link.StrayBytes, "stray byte", "stray bytes") + ": ";
    // The verdict comes from WhyNotAnInterface, the same test FindConclusion applies, so a port's
    // line and the conclusion agree.
    const std::string whyNot = WhyNotAnInterface(hearing);
    return line +
           (whyNot.empty() ? "looks like an interface" : "not an interface (" + whyNot + ")");
}

namespace {

// The ports that sound like an interface, the first of them the one to choose: how to open it.
std::string FoundConclusion(const std::vector<const PortHearing*>& found,
                            const FindSettings& settings)
{
    // FindConclusion calls this only when at least one port passed, so found has a first entry.
    const PortHearing& first = *found.front();
    std::string text =
        PortName(first, "Port") + " (" + first.Device.toStdString() + ") looks like the interface";
    for (std::size_t i = 1; i < found.size(); ++i)
        text += (i == 1 ? "; so does " : ", ") + PortName(*found[i]) + " (" +
                found[i]->Device.toStdString() + ")";
    // Chooses among three cases by the first port's number. It may already be the stored port, or
    // a number up to ListedPortNumbers that the text sends to Settings > Comms. Otherwise (no
    // number, or beyond that) it is a device to map to port 1 in the settings file.
    const int number = first.Number;
    if (number > 0 && number == settings.StoredPort)
        return text + ". Verbanel opens port " + NumberText(number) + " already.\n";
    if (number > 0 && number <= ListedPortNumbers)
        return text + ": choose port " + NumberText(number) + " in Settings > Comms...\n";
    // A by-id name follows an adapter that comes back as another ttyUSB.
    const std::string line = "1=" + StableDevicePath(first.Device).toStdString();
    text += ". To open it as port 1, ";
    // The edit asked for depends on the file: no [Port Devices] section, a section with no port 1
    // line, or a port 1 line to change.
    if (!settings.HasPortDevices)
        text += "put these lines in " + settings.Path + ":\n[Port Devices]\n" + line + "\n";
    else if (settings.Port1Device.empty())
        text +=
            "add this line to the [Port Devices] section of " + settings.Path + ":\n" + line + "\n";
    else
        text += "change the line 1=" + settings.Port1Device + " in the [Port Devices] section of " +
                settings.Path + " to:\n" + line + "\n";
    // Mapping the device to port 1 is not enough while another port is stored as the one to open.
    if (settings.StoredPort != 1)
        text += "Then choose port 1 in Settings > Comms...\n";
    return text;
}

// A port our own programs hold is most likely the interface: not the transmitter to check.
std::string HeldByOursConclusion(const std::vector<PortHearing>& hearings)
{
    std::string held;
    for (const PortHearing& hearing : hearings) {
        const std::string program = HeldByOurs(hearing);
        if (program.empty())
            continue;
        // One sentence per held port: Verbanel "shows" it and verbanel-log "reads" it. Such a port
        // failed to open, so it is never among the found ports.
        held += PortName(hearing, "Port") + " is open in " + program + " (PID " +
                NumberText(static_cast<double>(*hearing.HolderPid)) + "): it is the one " +
                program + (program == "Verbanel" ? " shows" : " reads") + ".\n";
    }
    return held;
}

std::string NothingFoundConclusion(const std::vector<PortHearing>& hearings,
                                   const FindSettings& settings)
{
    std::string text =
        "No port looks like an interface. Check that the transmitter is on, that the trainer "
        "lead is in at both ends, and that the interface is powered and plugged in; then run "
        "verbanel-log --find again.\n";
    const auto any = [&hearings](auto condition) {
        return std::any_of(hearings.begin(), hearings.end(), condition);
    };
    // Each hint is added once, however many ports meet its condition.
    if (any([](const PortHearing& h) { return h.OpenFailure.has_value(); }))
        text += "Ports that would not open (above) were not heard.\n";
    if (any([](const PortHearing& h) { return !h.OpenFailure && h.Bytes > 0; }))
        text += "Bytes without steady frames can also come from line settings other than the "
                "interface's (these were " +
                settings.LineSettings + ").\n";
    return text;
}

} // namespace

std::string FindConclusion(const std::vector<PortHearing>& hearings, const FindSettings& settings)
{
    std::vector<const PortHearing*> found;
    for (const PortHearing& hearing : hearings) {
        if (WhyNotAnInterface(hearing).empty())
            found.push_back(&hearing);
    }
    // Numbered ports first, in number order; then the devices that no number opens.
    std::stable_sort(found.begin(), found.end(), [](const PortHearing* a, const PortHearing* b) {
        // Ports with no number take the key 256. With ports 0, 3 and 1 found, the order becomes 1,
        // 3 and then the unnumbered one, and ties keep their hearing order.
        return (a->Number > 0 ? a->Number : 256) < (b->Number > 0 ? b->Number : 256);
    });
    if (!found.empty())
        return FoundConclusion(found, settings);
    // Held ports are reported only when nothing sounds like an interface, and the general advice
    // only when no port is held either.
    const std::string held = HeldByOursConclusion(hearings);
    return held.empty() ? NothingFoundConclusion(hearings, settings) : held;
}
