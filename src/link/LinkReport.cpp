/*
 * Turns LinkFigures into text: a one-line verdict, a tooltip in plain words for the status line,
 * and "key: value" lines for scripts. The tooltip and the summary share the helpers here,
 * TenthsText for measured figures and ChannelCountsText for counts by channel, and each builds its
 * text by appending one line after another.
 */
#include "link/LinkReport.h"

#include "link/NumberText.h"

#include <cmath>

namespace {

std::string OrNone(const std::optional<double>& value, const char* none)
{
    // An absent figure shows as `none`, so the caller picks the placeholder: "-" in the tooltip,
    // "n/a" in the summary.
    return value ? TenthsText(*value) : std::string(none);
}

std::uint64_t Total(const std::array<std::uint64_t, 8>& counts)
{
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts)
        total += count;
    return total;
}

} // namespace

std::string TenthsText(double value)
{
    // Rounds to a tenth before NumberText sees it: 12.345 becomes 123.45, rounds to 123, and
    // prints as 12.3.
    return NumberText(std::round(value * 10) / 10);
}

std::string ChannelCountsText(const std::array<std::uint64_t, 8>& counts)
{
    std::uint64_t total = 0;
    std::string channels;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        // Channels with no count are left out; with none at all the text is the bare total, "0".
        if (counts[k] == 0)
            continue;
        total += counts[k];
        // The first channel listed opens the bracket and each later one follows a comma: counts
        // {0, 3, 0, 0, 2, 0, 0, 0} give "5 (channel 2: 3, channel 5: 2)".
        channels += (channels.empty() ? " (" : ", ") + std::string("channel ") +
                    NumberText(static_cast<double>(k + 1)) + ": " +
                    NumberText(static_cast<double>(counts[k]));
    }
    return NumberText(static_cast<double>(total)) + (channels.empty() ? "" : channels + ")");
}

std::string LinkVerdict(const LinkFigures& figures)
{
    // Only the first check that matches is said, so the order of the checks is the ranking: stray
    // bytes win even when no frame came.
    if (figures.StrayBytes > 0)
        return "Stray bytes: check the cable and the line settings";
    if (figures.Frames == 0)
        return "No frames: check the transmitter, the trainer lead and the port";
    if (figures.Channelless)
        return "No channels: frames come without any: check the transmitter and the trainer lead";
    if (figures.Dropouts > 0)
        return "Dropouts: check the transmitter and the trainer lead";
    if (Total(figures.Glitches) > 0)
        return "Glitches: check the trainer lead and its plugs, then the interface";
    if (Total(figures.AbsentFrames) > 0)
        return "Channels absent for a frame: check the transmitter's trainer output";
    return "Link healthy";
}

std::string LinkToolTipText(const LinkFigures& figures, std::string_view device)
{
    std::string text = LinkVerdict(figures) + '\n';
    if (!device.empty())
        text.append(device).append(1, '\n');
    text += "Over the last " + TenthsText(figures.Seconds) + " s:\n";
    text += OrNone(figures.FramesPerSecond, "-") + " frames a second\n";
    // SetIntervals sets the median and the 99th percentile together, so whenever there is a median
    // the fallback of 0 is not reached.
    if (figures.IntervalMedianMs)
        text += "frame interval: median " + TenthsText(*figures.IntervalMedianMs) +
                " ms, 99th percentile " + TenthsText(figures.IntervalP99Ms.value_or(0)) + " ms\n";
    else
        text += "frame interval: no two frames yet\n";
    text += "dropouts (over 250 ms without a frame): " + NumberText(figures.Dropouts) + '\n';
    text += "longest gap: " + OrNone(figures.LongestGapMs, "-") + " ms\n";
    text += "stray bytes (no part of a frame): " + NumberText(figures.StrayBytes) + '\n';
    text += "glitches (a value off its path for a frame or two): " +
            ChannelCountsText(figures.Glitches) + '\n';
    // The last fixed line ends without a newline, and each optional line below starts with one, so
    // the text never ends in a newline.
    text +=
        "absent frames (a channel missing, then back): " + ChannelCountsText(figures.AbsentFrames);
    if (figures.DamagedFrames > 0)
        text += "\ndamaged frames (noise inside them, their bytes stray): " +
                NumberText(figures.DamagedFrames);
    // The wait for the first frame is no dropout: said apart.
    if (figures.FirstFrameAfterMs)
        text +=
            "\nfirst frame " + TenthsText(*figures.FirstFrameAfterMs) + " ms after the port opened";
    return text;
}

std::string LinkSummaryText(const LinkFigures& figures, bool untimed)
{
    constexpr const char* None = "n/a";
    // Without timing, no figure of time means anything: each is n/a, the seconds too.
    const auto timed = [untimed](const std::optional<double>& value) {
        // Only optional figures pass through here; seconds and dropouts are plain numbers, so they
        // test `untimed` themselves below.
        return untimed ? std::nullopt : value;
    };
    std::string text = "frames: " + NumberText(figures.Frames) + '\n';
    text += "seconds: " + (untimed ? std::string(None) : TenthsText(figures.Seconds)) + '\n';
    text += "frames_per_s: " + OrNone(timed(figures.FramesPerSecond), None) + '\n';
    text += "interval_median_ms: " + OrNone(timed(figures.IntervalMedianMs), None) + '\n';
    text += "interval_p99_ms: " + OrNone(timed(figures.IntervalP99Ms), None) + '\n';
    text += "dropouts: " + (untimed ? std::string(None) : NumberText(figures.Dropouts)) + '\n';
    text += "longest_gap_ms: " + OrNone(timed(figures.LongestGapMs), None) + '\n';
    // Stray bytes and the counts by channel are not figures of time, so they are given even when
    // the input is untimed.
    text += "stray_bytes: " + NumberText(figures.StrayBytes) + '\n';
    text += "first_frame_after_ms: " + OrNone(timed(figures.FirstFrameAfterMs), None) + '\n';
    text += "glitches: " + ChannelCountsText(figures.Glitches) + '\n';
    text += "absent_frames: " + ChannelCountsText(figures.AbsentFrames) + '\n';
    text += "damaged_frames: " + NumberText(figures.DamagedFrames) + '\n';
    if (untimed)
        text += "note: the input came all at once, faster than a serial line carries it, so it "
                "carries no timing\n";
    return text;
}
