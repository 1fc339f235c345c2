#include "link/GlitchWatch.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// How far `value` lies beyond the span of the guesses, the channel's range bounding them.
double Beyond(int value, std::initializer_list<double> guesses, int range)
{
    const auto [low, high] = std::minmax(guesses);
    const double from = std::clamp(low, 0.0, static_cast<double>(range));
    const double to = std::clamp(high, 0.0, static_cast<double>(range));
    return value < from ? from - value : value > to ? value - to : 0;
}

int Rounded(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

std::span<const ChannelIncident> GlitchWatch::Frame(LinkStats::TimePoint t,
                                                    const ChannelFrame& frame, std::uint64_t offset)
{
    m_outCount = 0;
    bool afterGap = false;
    if (m_pending) {
        const FrameFormat format = m_pending->Frame.Format;
        Settle(*m_pending, format == FrameFormat::Sync255 ||
                               offset == m_pending->Offset + Facts(format).Length);
        afterGap = t - m_pending->At > LinkStats::DropoutGap;
    }
    m_pending = Pending{t, frame, offset, afterGap};
    return {m_out.data(), m_outCount};
}

void GlitchWatch::Reset()
{
    m_pending.reset();
    m_seenCount = 0;
    m_channels = {};
}

void GlitchWatch::Break()
{
    m_seenCount = 0;
    for (Channel& channel : m_channels)
        channel.Count = 0;
}

void GlitchWatch::Settle(const Pending& pending, bool whole)
{
    if (pending.AfterGap)
        Break();
    const FrameFormatFacts& facts = Facts(pending.Frame.Format);
    if (!whole) {
        Push({.What = ChannelIncident::Kind::Damaged,
              .Channel = 0,
              .At = pending.At,
              .End = pending.At,
              .Bytes = facts.Length,
              .Offset = pending.Offset});
        Break();
        return;
    }
    // Values of another range are another link's: the format changed.
    if (m_seenCount > 0 && m_seen[m_seenCount - 1].Range != facts.Range)
        Break();
    if (m_seenCount == Kept)
        std::shift_left(m_seen.begin(), m_seen.end(), 1);
    else
        ++m_seenCount;
    m_seen[m_seenCount - 1] = {pending.At, pending.Offset, facts.Length, facts.Range};

    // At most a glitch of one frame and one of two on each channel.
    std::array<Found, 16> found{};
    std::size_t foundCount = 0;
    for (int k = 0; k < 8; ++k) {
        Channel& channel = m_channels[static_cast<std::size_t>(k)];
        if (k < pending.Frame.PresentCount) {
            if (channel.Count == Kept) {
                std::shift_left(channel.Values.begin(), channel.Values.end(), 1);
                std::shift_left(channel.Glitched.begin(), channel.Glitched.end(), 1);
            } else {
                ++channel.Count;
            }
            channel.Values[channel.Count - 1] = pending.Frame.Values[static_cast<std::size_t>(k)];
            channel.Glitched[channel.Count - 1] = false;
            foundCount += Look(k, facts.Range, std::span<Found, 2>(found.data() + foundCount, 2));
        } else {
            channel.Count = 0;
        }
    }
    Tell({found.data(), foundCount});
    for (int k = 0; k < 8; ++k)
        Absences(k, pending.Frame, pending.At);
}

std::size_t GlitchWatch::Look(int k, int range, std::span<Found, 2> found)
{
    Channel& channel = m_channels[static_cast<std::size_t>(k)];
    const std::size_t n = channel.Count;
    const auto& v = channel.Values;
    const double away = AwayShare * range;
    std::size_t count = 0;
    // One frame away: the frame two before the newest. Unless the frame after it lies farther
    // from what the frames around that one draw: that one is the likelier glitch, and it misled
    // this look; it is told next.
    if (n >= 5 && !channel.Glitched[n - 3]) {
        const double a = v[n - 5], b = v[n - 4], x = v[n - 3], c = v[n - 2], d = v[n - 1];
        const double beyond = Beyond(v[n - 3], {2 * b - a, (b + c) / 2, 2 * c - d}, range);
        if (beyond > away && beyond >= Beyond(v[n - 2], {2 * x - b, (x + d) / 2, d}, range)) {
            found[count++] = {k, n - 3, 1, v[n - 3], Rounded((b + c) / 2)};
            Replace(channel, n - 3, 1);
        }
    }
    // Two frames away, told a frame later than one, so that a glitch of one frame right after
    // them is known and no longer misleads their path; it runs a third and two thirds of the
    // way between the two frames on each side.
    if (n >= 7 && !channel.Glitched[n - 5] && !channel.Glitched[n - 4]) {
        const double a = v[n - 7], b = v[n - 6], e = v[n - 3], f = v[n - 2];
        const double first = Beyond(v[n - 5], {2 * b - a, b + (e - b) / 3, 3 * e - 2 * f}, range);
        const double second =
            Beyond(v[n - 4], {3 * b - 2 * a, b + 2 * (e - b) / 3, 2 * e - f}, range);
        if (first > away && second > away) {
            const bool firstFarther = first >= second;
            found[count++] = {k, n - 5, 2, v[firstFarther ? n - 5 : n - 4],
                              Rounded(b + (firstFarther ? 1 : 2) * (e - b) / 3)};
            Replace(channel, n - 5, 2);
        }
    }
    return count;
}

void GlitchWatch::Replace(Channel& channel, std::size_t first, std::size_t frames)
{
    // The path stands in for the glitch in later looks.
    const double before = channel.Values[first - 1];
    const double after = channel.Values[first + frames];
    for (std::size_t i = 0; i < frames; ++i) {
        const double share = static_cast<double>(i + 1) / static_cast<double>(frames + 1);
        channel.Values[first + i] = Rounded(before + share * (after - before));
        channel.Glitched[first + i] = true;
    }
}

void GlitchWatch::Tell(std::span<const Found> found)
{
    // Glitches of several channels in one frame: the frame is damaged, and told once.
    std::array<int, Kept> channelsAt{};
    const auto seenIndex = [this](const Found& glitch, std::size_t i) {
        const std::size_t count = m_channels[static_cast<std::size_t>(glitch.Channel)].Count;
        return m_seenCount - count + glitch.First + i;
    };
    for (const Found& glitch : found) {
        for (std::size_t i = 0; i < glitch.Frames; ++i)
            ++channelsAt[seenIndex(glitch, i)];
    }
    for (const Found& glitch : found) {
        bool damaged = false;
        for (std::size_t i = 0; i < glitch.Frames; ++i)
            damaged = damaged || channelsAt[seenIndex(glitch, i)] > 1;
        if (damaged)
            continue;
        const Seen& first = m_seen[seenIndex(glitch, 0)];
        Push({.What = ChannelIncident::Kind::Glitch,
              .Channel = glitch.Channel + 1,
              .At = first.At,
              .End = m_seen[seenIndex(glitch, glitch.Frames - 1)].At,
              .Frames = glitch.Frames,
              .Value = glitch.Value,
              .Around = glitch.Around,
              .Offset = first.Offset});
    }
    for (std::size_t i = 0; i < m_seenCount; ++i) {
        if (channelsAt[i] > 1)
            Push({.What = ChannelIncident::Kind::Damaged,
                  .Channel = 0,
                  .At = m_seen[i].At,
                  .End = m_seen[i].At,
                  .Bytes = m_seen[i].Length,
                  .Offset = m_seen[i].Offset});
    }
}

void GlitchWatch::Absences(int k, const ChannelFrame& frame, LinkStats::TimePoint t)
{
    Channel& channel = m_channels[static_cast<std::size_t>(k)];
    if (k < frame.PresentCount) {
        if (channel.AbsentFor > 0)
            Push({.What = ChannelIncident::Kind::Absent,
                  .Channel = k + 1,
                  .At = channel.AbsentSince,
                  .End = t,
                  .Frames = channel.AbsentFor});
        channel.AbsentFor = 0;
        channel.PresentOnce = true;
    } else if (channel.PresentOnce) {
        if (channel.AbsentFor++ == 0)
            channel.AbsentSince = t;
    }
}

void GlitchWatch::Push(ChannelIncident incident)
{
    if (m_outCount < m_out.size())
        m_out[m_outCount++] = incident;
}
