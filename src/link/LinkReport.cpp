#include "link/LinkReport.h"

#include "link/NumberText.h"

#include <cmath>

namespace {

// Figures are measured to 0.1 ms; more digits would only show noise.
std::string Tenths(double value)
{
    return NumberText(std::round(value * 10) / 10);
}

std::string OrNone(const std::optional<double>& value, const char* none)
{
    return value ? Tenths(*value) : std::string(none);
}

} // namespace

std::string LinkVerdict(const LinkFigures& figures)
{
    if (figures.StrayBytes > 0)
        return "Stray bytes: check the cable and the line settings";
    if (figures.Frames == 0)
        return "No frames: check the transmitter, the trainer lead and the port";
    if (figures.Dropouts > 0)
        return "Dropouts: check the transmitter and the trainer lead";
    return "Link healthy";
}

std::string LinkToolTipText(const LinkFigures& figures, std::string_view device)
{
    std::string text = LinkVerdict(figures) + '\n';
    if (!device.empty())
        text.append(device).append(1, '\n');
    text += "Over the last " + Tenths(figures.Seconds) + " s:\n";
    text += OrNone(figures.FramesPerSecond, "-") + " frames a second\n";
    if (figures.IntervalMedianMs)
        text += "frame interval: median " + Tenths(*figures.IntervalMedianMs) +
                " ms, 99th percentile " + Tenths(figures.IntervalP99Ms.value_or(0)) + " ms\n";
    else
        text += "frame interval: no two frames yet\n";
    text += "dropouts (over 250 ms without a frame): " + NumberText(figures.Dropouts) + '\n';
    text += "longest gap: " + OrNone(figures.LongestGapMs, "-") + " ms\n";
    text += "stray bytes (no part of a frame): " + NumberText(figures.StrayBytes);
    // The wait for the first frame is no dropout: said apart.
    if (figures.FirstFrameAfterMs)
        text += "\nfirst frame " + Tenths(*figures.FirstFrameAfterMs) + " ms after the port opened";
    return text;
}

std::string LinkSummaryText(const LinkFigures& figures, bool cameAtOnce)
{
    constexpr const char* None = "n/a";
    std::string text = "frames: " + NumberText(figures.Frames) + '\n';
    text += "seconds: " + Tenths(figures.Seconds) + '\n';
    text += "frames_per_s: " + OrNone(figures.FramesPerSecond, None) + '\n';
    text += "interval_median_ms: " + OrNone(figures.IntervalMedianMs, None) + '\n';
    text += "interval_p99_ms: " + OrNone(figures.IntervalP99Ms, None) + '\n';
    text += "dropouts: " + NumberText(figures.Dropouts) + '\n';
    text += "longest_gap_ms: " + OrNone(figures.LongestGapMs, None) + '\n';
    text += "stray_bytes: " + NumberText(figures.StrayBytes) + '\n';
    text += "first_frame_after_ms: " + OrNone(figures.FirstFrameAfterMs, None) + '\n';
    if (cameAtOnce)
        text += "note: the input came all at once, so it carries no timing\n";
    return text;
}
