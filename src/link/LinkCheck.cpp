/*
 * Runs a link test over a span of time. Each decoded frame is dated, checked for dropouts, counted
 * in the link figures and given to the glitch watch, then held until its incidents are settled.
 * Incidents mark the held frames they concern. Frames leave the hold through Take, which feeds the
 * trace and each channel's lowest, highest and recent values. Progress reads these figures while
 * the test runs, and Finish takes the frames still held, closes any open dropout or device
 * absence, and builds the result. Start resets all state and must come first.
 */
#include "link/LinkCheck.h"

#include "link/LinkReport.h"
#include "link/LinkTrace.h"

#include <algorithm>
#include <vector>

namespace {

double SecondsBetween(LinkStats::TimePoint from, LinkStats::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

// k counts from 0, so channel 1 is bit 0, as Mark sets it.
bool Has(std::uint8_t bits, std::size_t k)
{
    return (bits & (1u << k)) != 0;
}

// Movement by travel: none beyond a stick's wander, or short beside the channels that moved.
void JudgeMovement(LinkCheckResult& result)
{
    std::vector<int> travels;
    for (ChannelCheck& channel : result.Channels) {
        if (channel.Frames == 0)
            channel.Moved = ChannelCheck::Movement::NotSent;
        else if (channel.Travel() <= LinkCheck::MovedShare * channel.Range)
            channel.Moved = ChannelCheck::Movement::NeverMoved;
        else
            travels.push_back(channel.Travel());
    }
    // When no channel moved beyond its wander there is no median, and no channel is judged Short
    // or Moved.
    if (travels.empty())
        return;
    std::sort(travels.begin(), travels.end());
    // This takes the lower median. With travels 100, 400, 500 and 600, index 1 gives 400, so the
    // channel with travel 100 is Short (twice its travel, 200, is under 400) and the others are
    // Moved.
    result.MedianTravel = travels[(travels.size() - 1) / 2];
    for (ChannelCheck& channel : result.Channels) {
        if (channel.Frames > 0 && channel.Travel() > LinkCheck::MovedShare * channel.Range)
            channel.Moved = 2 * channel.Travel() < *result.MedianTravel
                                ? ChannelCheck::Movement::Short
                                : ChannelCheck::Movement::Moved;
    }
}

} // namespace

void LinkCheck::Start(TimePoint start, std::optional<Duration> length, Timing timing)
{
    *this = LinkCheck();
    m_running = true;
    m_start = start;
    if (length)
        m_end = start + *length;
    m_timing = timing;
    m_link.Start(start);
    m_trace.Start(start);
}

void LinkCheck::Cancel()
{
    *this = LinkCheck();
}

void LinkCheck::AddFrame(TimePoint t, const ChannelFrame& frame, std::uint64_t offset)
{
    if (!m_running || (m_end && t > *m_end))
        return;
    // Times are kept rising and never before the start, so a frame stamped late cannot produce a
    // negative gap.
    t = std::max(t, m_lastFrame.value_or(m_start));
    // The dropout is dated from the last frame before the gap.
    if (m_lastFrame && t - *m_lastFrame > LinkStats::DropoutGap) {
        m_trace.AddDropout(*m_lastFrame, t);
        Note(*m_lastFrame,
             LinkEventText({.Kind = LinkTrace::EventKind::Dropout, .At = *m_lastFrame, .End = t}));
    }
    m_lastFrame = t;
    m_link.AddFrames(t);
    // The frame is held before the watch is asked, so an incident about this very frame finds it
    // in m_held.
    m_held.push_back({t, frame, offset});
    for (const ChannelIncident& incident : m_watch.Frame(t, frame, offset)) {
        m_link.AddIncident(t, incident);
        // Only a damaged frame's incident carries bytes; the other incidents add zero.
        m_link.AddStray(t, incident.Bytes);
        Mark(incident);
        using Kind = ChannelIncident::Kind;
        // Damaged frames reach the figures and the trace but get no event line.
        if (incident.What != Kind::Damaged)
            Note(incident.At, LinkEventText({.Kind = incident.What == Kind::Glitch
                                                         ? LinkTrace::EventKind::Glitch
                                                         : LinkTrace::EventKind::AbsentFrames,
                                             .Count = incident.Frames,
                                             .Channel = incident.Channel,
                                             .Value = incident.Value}));
    }
    // Frame i is told at the latest by frame i + FramesToSettle, so it must still be held when
    // that frame's incidents are marked. The hold therefore keeps FramesToSettle frames after each
    // call, and a frame leaves only when one more arrives.
    while (m_held.size() > GlitchWatch::FramesToSettle) {
        Take(m_held.front());
        m_held.pop_front();
    }
}

void LinkCheck::Mark(const ChannelIncident& incident)
{
    using Kind = ChannelIncident::Kind;
    // An absence marks no frame, because the channel has no value in it.
    if (incident.What == Kind::Absent)
        return;
    // The incident's offset names its first frame. If that frame is no longer held, nothing is
    // marked.
    const auto first = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) {
        return held.Offset == incident.Offset;
    });
    // A two-frame glitch marks the held frame at the offset and the frame after it.
    for (auto it = first;
         it != m_held.end() && it - first < static_cast<std::ptrdiff_t>(incident.Frames); ++it) {
        if (incident.What == Kind::Damaged)
            it->Damaged = true;
        else
            it->Glitches |= static_cast<std::uint8_t>(1u << (incident.Channel - 1));
    }
}

void LinkCheck::AddStray(TimePoint t, std::uint64_t count)
{
    // Stray bytes count only within the run, dated no earlier than its start.
    if (m_running && !(m_end && t > *m_end))
        m_link.AddStray(std::max(t, m_start), count);
}

void LinkCheck::AddDeviceLost(TimePoint t)
{
    // A second loss before the device comes back is ignored.
    if (!m_running || m_lostAt || (m_end && t > *m_end))
        return;
    m_lostAt = std::max(t, m_start);
    m_link.Pause(*m_lostAt);
    // Frames before it are no neighbours of those after, and the wait is no dropout.
    m_watch.Reset();
    m_lastFrame.reset();
    Note(*m_lostAt, "the device went away");
}

void LinkCheck::AddDeviceBack(TimePoint t)
{
    if (!m_running || !m_lostAt)
        return;
    // The return is dated no earlier than the loss, so an away span is never negative.
    t = std::max(t, *m_lostAt);
    m_link.Resume(t);
    m_away.push_back({*m_lostAt, t});
    Note(t, "the device came back after " + TenthsText(SecondsBetween(*m_lostAt, t)) + " s");
    m_lostAt.reset();
}

void LinkCheck::Realigned(TimePoint t)
{
    if (!m_running)
        return;
    // Held frames are dropped without being taken, so they reach neither the tallies nor the
    // trace. Events already noted, the link's frame counts and the last frame's time all stay.
    m_watch.Reset();
    m_link.ForgetStray();
    m_held.clear();
    m_tallies = {};
    m_recent.clear();
    m_formats = {};
    m_range = 0;
    m_channelsSent = 0;
    m_markersBelow255 = true;
    m_markersSeen = false;
    Note(std::max(t, m_start),
         "read one byte off until here, the interface's spare byte taken for channel 1: the "
         "frames before are left out of the channels' figures, and their bytes are no stray ones");
}

void LinkCheck::Note(TimePoint t, std::string what)
{
    // Events beyond MaxEvents are only counted.
    if (m_events.size() < LinkCheckResult::MaxEvents)
        m_events.emplace_back(t, std::move(what));
    else
        ++m_moreEvents;
}

void LinkCheck::Take(const Held& held)
{
    // Every frame reaches the trace, damaged or not, with the bits of its glitched channels.
    const std::uint8_t glitches = held.Glitches;
    m_trace.AddFrame(held.At, held.Frame, glitches);
    // A damaged frame's values and absences are the line's noise, not the channels'.
    if (held.Damaged)
        return;
    // m_format ends up as the last whole frame's format, and m_range as the widest range seen.
    m_format = held.Frame.Format;
    m_formats[static_cast<std::size_t>(m_format)] = true;
    const int range = Facts(m_format).Range;
    m_range = std::max(m_range, range);
    m_channelsSent = std::max(m_channelsSent, held.Frame.PresentCount);
    // Values past the present channels are markers. m_markersBelow255 stays true only if every
    // marker seen was under 255, which Finish uses for SpareDoubt.
    for (std::size_t k = static_cast<std::size_t>(held.Frame.PresentCount); k < 8; ++k) {
        m_markersSeen = true;
        m_markersBelow255 = m_markersBelow255 && held.Frame.Values[k] < 255;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(held.Frame.PresentCount); ++k) {
        Tally& tally = m_tallies[k];
        ++tally.Frames;
        tally.Range = std::max(tally.Range, range);
        // A glitched value still counts as a frame but is left out of the lowest and highest.
        if (Has(glitches, k))
            continue;
        const int value = held.Frame.Values[k];
        tally.Lowest = std::min(value, tally.Lowest.value_or(value));
        tally.Highest = std::max(value, tally.Highest.value_or(value));
    }
    m_recent.push_back({held.At, held.Frame, glitches});
    // Recent frames are capped by count and by age, RestSpan back from the newest.
    while (m_recent.size() > MaxRestFrames || held.At - m_recent.front().At > RestSpan)
        m_recent.pop_front();
}

LinkCheck::TimePoint LinkCheck::RestFrom(TimePoint end) const
{
    // The rest span is the last RestSpan before end, but never begins before the start.
    return std::max(m_start, end - RestSpan);
}

LinkCheckProgress LinkCheck::Progress(TimePoint now) const
{
    LinkCheckProgress progress;
    // until is now, held between the start and the planned end.
    const TimePoint until = std::max(m_start, m_end ? std::min(now, *m_end) : now);
    progress.ElapsedSeconds = SecondsBetween(m_start, until);
    if (m_end) {
        progress.LeftSeconds = SecondsBetween(until, *m_end);
        progress.Resting = until >= RestFrom(*m_end);
    }
    // Before any whole frame is taken, the Sync255 format's range is used.
    const int range = m_range > 0 ? m_range : Facts(FrameFormat::Sync255).Range;
    progress.Range = range;
    // Each channel's lowest and highest value in the rest span so far.
    std::array<std::optional<std::pair<int, int>>, 8> rest;
    for (const Recent& recent : m_recent) {
        // Resting is set only when there is an end, so testing it first keeps *m_end from being
        // read without one. Only frames within the rest span count, and glitched values are
        // skipped.
        if (!progress.Resting || recent.At < RestFrom(*m_end))
            continue;
        for (std::size_t k = 0; k < static_cast<std::size_t>(recent.Frame.PresentCount); ++k) {
            if (Has(recent.Glitches, k))
                continue;
            const int value = recent.Frame.Values[k];
            const auto [low, high] = rest[k].value_or(std::pair(value, value));
            rest[k] = std::pair(std::min(low, value), std::max(high, value));
        }
    }
    for (std::size_t k = 0; k < 8; ++k) {
        const Tally& tally = m_tallies[k];
        ChannelProgress& channel = progress.Channels[k];
        channel.Sent = tally.Frames > 0;
        channel.Lowest = tally.Lowest;
        channel.Highest = tally.Highest;
        // A channel counts as moved when its span so far exceeds MovedShare of its widest range.
        channel.Moved = tally.Lowest && *tally.Highest - *tally.Lowest > MovedShare * tally.Range;
        if (rest[k]) {
            channel.RestJitter = rest[k]->second - rest[k]->first;
            // A channel is at rest when its jitter stays within RestShare of the overall range.
            channel.AtRest = *channel.RestJitter <= RestShare * range;
        }
    }
    progress.Frames = m_link.Figures(until).Frames;
    return progress;
}

LinkCheckResult LinkCheck::Finish(TimePoint end)
{
    // end is held to the planned end, then kept no earlier than the last frame.
    end = std::max(m_end ? std::min(end, *m_end) : end, m_lastFrame.value_or(m_start));
    // Frames still held are taken as they are, since no later frame can tell more about them.
    for (const Held& held : m_held)
        Take(held);
    m_held.clear();
    if (m_lastFrame && end - *m_lastFrame > LinkStats::DropoutGap) {
        m_trace.AddDropout(*m_lastFrame, end);
        Note(
            *m_lastFrame,
            LinkEventText({.Kind = LinkTrace::EventKind::Dropout, .At = *m_lastFrame, .End = end}));
    }
    // A device that is still away gets a span with no end.
    if (m_lostAt)
        m_away.push_back({*m_lostAt, std::nullopt});

    LinkCheckResult result;
    result.Seconds = SecondsBetween(m_start, end);
    result.Timed = m_timing == Timing::Arrival;
    result.Link = m_link.Figures(end);
    result.Format = m_format;
    result.Formats = m_formats;
    result.Range = m_range > 0 ? m_range : Facts(m_format).Range;
    result.ChannelsSent = m_channelsSent;
    for (const Away& away : m_away)
        result.DeviceAway.push_back(
            {SecondsBetween(m_start, away.From),
             away.To ? std::optional<double>(SecondsBetween(away.From, *away.To)) : std::nullopt});
    // Incidents are told a few frames late: in order of when they happened.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, what] : m_events)
        result.Events.push_back({SecondsBetween(m_start, at), what});
    result.MoreEvents = m_moreEvents;
    FillChannels(result, end);
    // SpareDoubt holds only when the second format alone was seen, every marker was below 255, at
    // least two channels were sent, and channel 1 had frames but no travel.
    result.SpareDoubt = m_formats == std::array<bool, 2>{false, true} && m_markersSeen &&
                        m_markersBelow255 && m_channelsSent >= 2 && result.Channels[0].Frames > 0 &&
                        result.Channels[0].Travel() == 0;
    // Movement needs the Frames and Range values that FillChannels set, and the problems need the
    // movement.
    JudgeMovement(result);
    result.Problems = LinkCheckProblems(result);
    result.Trace = m_trace;
    m_running = false;
    return result;
}

void LinkCheck::FillChannels(LinkCheckResult& result, TimePoint end) const
{
    const TimePoint restFrom = RestFrom(end);
    for (std::size_t k = 0; k < 8; ++k) {
        ChannelCheck& channel = result.Channels[k];
        channel.Channel = static_cast<int>(k) + 1;
        channel.Frames = m_tallies[k].Frames;
        // A channel that was never sent takes the result's range.
        channel.Range = m_tallies[k].Range > 0 ? m_tallies[k].Range : result.Range;
        channel.Lowest = m_tallies[k].Lowest;
        channel.Highest = m_tallies[k].Highest;
        channel.Glitches = result.Link.Glitches[k];
        channel.AbsentFrames = result.Link.AbsentFrames[k];
        // The rest values are the channel's present, unglitched values within the rest span.
        std::vector<int> values;
        for (const Recent& recent : m_recent) {
            if (recent.At >= restFrom && static_cast<int>(k) < recent.Frame.PresentCount &&
                !Has(recent.Glitches, k))
                values.push_back(recent.Frame.Values[k]);
        }
        if (values.empty())
            continue;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        channel.RestJitter = *high - *low;
        // nth_element picks the upper middle. Values 3, 9, 4 and 5 sort to 3, 4, 5, 9, so index 2
        // gives a rest of 5, and the jitter is 9 minus 3, which is 6.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        channel.Rest = values[values.size() / 2];
    }
}
