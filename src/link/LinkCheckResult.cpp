/*
 * Turns a LinkCheckResult's figures into the words a reader sees: the list of problems with what
 * to check, the verdict that counts them, and shared texts for channel lists, frame formats, test
 * times and a test with no frames. LinkCheckProblems appends each problem it finds in a fixed
 * order, device loss first and channel movement last. Each helper builds one sentence from the
 * result's counts and channel verdicts.
 */
#include "link/LinkCheckResult.h"

#include "link/LinkReport.h"
#include "link/NumberText.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint64_t Total(const std::array<std::uint64_t, 8>& counts)
{
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts)
        total += count;
    return total;
}

std::string Count(std::uint64_t count)
{
    return NumberText(static_cast<double>(count));
}

std::vector<int> ChannelsMoving(const LinkCheckResult& result, ChannelCheck::Movement movement)
{
    std::vector<int> channels;
    for (const ChannelCheck& channel : result.Channels) {
        if (channel.Moved == movement)
            channels.push_back(channel.Channel);
    }
    return channels;
}

std::string GlitchProblem(const LinkCheckResult& result)
{
    std::vector<int> channels;
    for (std::size_t k = 0; k < 8; ++k) {
        if (result.Link.Glitches[k] > 0)
            channels.push_back(static_cast<int>(k) + 1);
    }
    const std::string what = "Glitches: " + ChannelCountsText(result.Link.Glitches) +
                             ", values off their path for a frame or two";
    // One channel alone points at what feeds that channel; several at what they share.
    if (channels.size() == 1)
        return what + ", on " + ChannelListText(channels) +
               " alone. Check its stick or switch and any mix on it in the transmitter, then the "
               "trainer lead.";
    return what + ". Check the trainer lead and its plugs, then the interface.";
}

std::string DeviceProblem(const LinkCheckResult& result)
{
    std::string when;
    double away = 0;
    // Joins the absences as "at A", "at A and at B" or "at A, at B and at C"; an absence with no
    // end counts as away until the test's end.
    for (std::size_t i = 0; i < result.DeviceAway.size(); ++i) {
        const DeviceAbsence& absence = result.DeviceAway[i];
        when += i == 0 ? "" : i + 1 == result.DeviceAway.size() ? " and " : ", ";
        when += "at " + TestTimeText(absence.AtSeconds);
        if (absence.ForSeconds) {
            when += " for " + TenthsText(*absence.ForSeconds) + " s";
            away += *absence.ForSeconds;
        } else {
            when += ", not back by the end";
            away += result.Seconds - absence.AtSeconds;
        }
    }
    // A timed test takes the link's own measured seconds. Otherwise the time present is the test's
    // length less the time away, floored at zero: a 60 s test that lost the device for 5 s and
    // again from 0:50 to the end was away 15 s, leaving 45 s.
    const double there = result.Timed ? result.Link.Seconds : result.Seconds - away;
    return "Device lost: the device went away " + when +
           ". Check the interface's plug and cable and the computer's port; the link is judged "
           "on the " +
           TenthsText(std::max(0.0, there)) + " s it was there.";
}

void MovementProblems(const LinkCheckResult& result, std::vector<std::string>& problems)
{
    std::vector<int> still = ChannelsMoving(result, ChannelCheck::Movement::NeverMoved);
    // Where channel 1 may be the spare byte, the doubt is said instead of a dead channel.
    if (result.SpareDoubt && !still.empty() && still.front() == 1) {
        // Channel 1 leaves the never-moved list because the spare-byte problem speaks for it;
        // fewer is the channel count without it, 7 when 8 were sent.
        still.erase(still.begin());
        const std::string fewer = NumberText(result.ChannelsSent - 1);
        problems.push_back("Channel 1 may be the interface's spare byte, not a channel: it never "
                           "moved by a single count, and as the interface marks absent channels "
                           "240 to 254, the bytes read as well as " +
                           fewer +
                           " channels without it. Move every stick during the test: a channel 1 "
                           "that moves is a channel; one that stays while the others move is the "
                           "spare byte, and Verbanel then reads " +
                           fewer + " channels.");
        // With no other still channel and no median travel, no further movement problem is raised.
        if (still.empty() && !result.MedianTravel)
            return;
    }
    const std::vector<int> shortOnes = ChannelsMoving(result, ChannelCheck::Movement::Short);
    // A missing median travel is read as no channel having moved, and one general problem replaces
    // the per-channel never-moved list.
    if (!still.empty() && !result.MedianTravel)
        problems.push_back("No channel moved. Move every stick and switch through its full travel "
                           "during the test; if they were moved, check the transmitter's trainer "
                           "output.");
    else if (!still.empty())
        problems.push_back(
            "Never moved: " + ChannelListText(still) +
            (still.size() == 1 ? ". Check its switch or mix in the transmitter, or move it through "
                                 "its travel during the test."
                               : ". Check their switches or mixes in the transmitter, or move "
                                 "them through their travel during the test."));
    for (const int channel : shortOnes) {
        // Channels[channel - 1] is taken as that channel's check, and MedianTravel is
        // dereferenced, so a Short verdict requires a median to exist.
        const ChannelCheck& check = result.Channels[static_cast<std::size_t>(channel - 1)];
        problems.push_back("Short travel: channel " + NumberText(channel) + " moved " +
                           NumberText(check.Travel()) + " (" +
                           NumberText(std::round(100.0 * check.Travel() / check.Range)) +
                           " % of the range), under half the median of the channels that moved (" +
                           NumberText(*result.MedianTravel) +
                           "). Check its end points, rates and mixes in the transmitter.");
    }
}

} // namespace

std::string ChannelListText(const std::vector<int>& channels)
{
    // Gives "channel 3" or "channels 1, 2 and 4"; an empty list leaves just "channels ".
    std::string text = channels.size() == 1 ? "channel " : "channels ";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i > 0)
            text += i + 1 == channels.size() ? " and " : ", ";
        text += NumberText(channels[i]);
    }
    return text;
}

std::vector<std::string> LinkCheckProblems(const LinkCheckResult& result)
{
    std::vector<std::string> problems;
    const LinkFigures& link = result.Link;
    // The order of these checks is the order of the problems: device loss, no channels, stray
    // bytes, dropouts, glitches, absent frames, then movement.
    if (!result.DeviceAway.empty())
        problems.push_back(DeviceProblem(result));
    // Frames without a channel leave nothing to judge: never a healthy link.
    if (link.Frames > 0 && result.ChannelsSent == 0)
        problems.push_back("No channels: " + Count(link.Frames) +
                           (link.Frames == 1 ? " frame came" : " frames came") +
                           ", none with a channel in it. Is the transmitter on and its trainer "
                           "output on? Then check the trainer lead and its plugs.");
    // Damaged frames are named only inside the stray-byte problem, whose message counts their
    // bytes among the strays.
    if (link.StrayBytes > 0) {
        std::string damaged;
        if (link.DamagedFrames > 0)
            damaged = ", among them those of " + Count(link.DamagedFrames) +
                      (link.DamagedFrames == 1 ? " damaged frame" : " damaged frames");
        problems.push_back("Stray bytes: " + Count(link.StrayBytes) +
                           (link.StrayBytes == 1 ? " byte belonged" : " bytes belonged") +
                           " to no frame" + damaged +
                           ". Check the cable and what may put noise on it, the port and its "
                           "line settings.");
    }
    // Dropouts are judged only for timed tests, since only those have arrival gaps to measure.
    if (result.Timed && link.Dropouts > 0)
        problems.push_back("Dropouts: " + Count(link.Dropouts) + ", the longest " +
                           TenthsText(link.LongestGapMs.value_or(0)) +
                           " ms without a frame. Check the transmitter's trainer output and the "
                           "trainer lead.");
    if (Total(link.Glitches) > 0)
        problems.push_back(GlitchProblem(result));
    if (Total(link.AbsentFrames) > 0)
        problems.push_back("Channels absent for a frame: " + ChannelCountsText(link.AbsentFrames) +
                           ". Check the transmitter's trainer output and the interface.");
    MovementProblems(result, problems);
    return problems;
}

std::string LinkCheckVerdict(const LinkCheckResult& result)
{
    const std::size_t count = result.Problems.size();
    if (count == 0)
        return "Link healthy";
    return NumberText(static_cast<double>(count)) +
           (count == 1 ? " problem found" : " problems found");
}

std::string FormatsText(const LinkCheckResult& result)
{
    std::string text;
    // Each entry's index into Formats is its position in FrameFormats, found by pointer
    // difference. Seen formats are joined with " and ", and when none was flagged the result's
    // single Format is named.
    for (const FrameFormatFacts& facts : FrameFormats) {
        if (result.Formats[static_cast<std::size_t>(&facts - FrameFormats.data())])
            text += (text.empty() ? "" : " and ") + std::string(facts.Name);
    }
    return text.empty() ? FrameFormatName(result.Format) : text;
}

std::string TestTimeText(double seconds)
{
    // Rounds to tenths before splitting off the minutes, so 59.96 s becomes 600 tenths and reads
    // "1:00.0" rather than "0:60.0"; 80.26 s gives 803 tenths, which is 1 minute and 20.3 s,
    // "1:20.3". Negative times read as zero.
    const double tenths = std::round(std::max(0.0, seconds) * 10);
    const auto minutes = static_cast<long long>(tenths / 600);
    const double rest = (tenths - static_cast<double>(minutes) * 600) / 10;
    const std::string secondsText = TenthsText(rest);
    // Seconds under 10 get a leading zero, and ".0" is added if TenthsText gave no point, so 5 s
    // reads "0:05.0".
    const bool oneDigit = rest < 10;
    return NumberText(static_cast<double>(minutes)) + ":" + (oneDigit ? "0" : "") + secondsText +
           (secondsText.find('.') == std::string::npos ? ".0" : "");
}

std::string NoFramesText(const LinkCheckResult& result)
{
    std::string text = "no frames in ";
    // Only a timed test with some length states its seconds; an untimed or zero-length one speaks
    // of the input.
    text += result.Timed && result.Seconds > 0 ? TenthsText(result.Seconds) + " s" : "the input";
    text += ": is the transmitter on and the trainer lead in?";
    // Stray bytes with no frames point at the line settings or the cable rather than the
    // transmitter.
    if (result.Link.StrayBytes > 0)
        text += " " + Count(result.Link.StrayBytes) +
                (result.Link.StrayBytes == 1 ? " byte" : " bytes") +
                " came, none of them a frame's: check the line settings and the cable.";
    return text;
}
