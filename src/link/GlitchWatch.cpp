#include "link/GlitchWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// How far `value` lies beyond the span of the guesses, the channel's range bounding them; all in
// units of 1/scale, so that a path a half or a third of the way between two frames stays whole.
int Beyond(int value, int g1, int g2, int g3, int top)
{
    const int from = std::clamp(std::min({g1, g2, g3}), 0, top);
    const int to = std::clamp(std::max({g1, g2, g3}), 0, top);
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
    m_inRow = 0;
    m_channels = {};
}

void GlitchWatch::Break()
{
    m_inRow = 0;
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
    if (m_inRow > 0 && m_seen[Slot(m_frames - 1)].Range != facts.Range)
        Break();
    const std::uint64_t number = m_frames++;
    m_inRow = std::min<std::uint64_t>(m_inRow + 1, Kept - 1);
    m_seen[Slot(number)] = {pending.At, pending.Offset, facts.Length, facts.Range};
    // A share of the range over 6 %, in whole halves and thirds: what the looks compare with.
    m_awayHalves = static_cast<int>(2 * AwayShare * facts.Range);
    m_awayThirds = static_cast<int>(3 * AwayShare * facts.Range);

    // At most a glitch of one frame and one of two on each channel.
    std::array<Found, 16> found;
    std::size_t foundCount = 0;
    for (int k = 0; k < 8; ++k) {
        Channel& channel = m_channels[static_cast<std::size_t>(k)];
        if (k < pending.Frame.PresentCount) {
            channel.Count = std::min<std::size_t>(channel.Count + 1, Kept - 1);
            channel.Values[Slot(number)] = pending.Frame.Values[static_cast<std::size_t>(k)];
            channel.Glitched[Slot(number)] = false;
            foundCount += Look(k, facts.Range, found.data() + foundCount);
        } else {
            channel.Count = 0;
        }
    }
    if (foundCount > 0)
        Tell(found.data(), foundCount);
    for (int k = 0; k < 8; ++k)
        Absences(k, pending.Frame, pending.At);
}

std::size_t GlitchWatch::Look(int k, int range, Found* found)
{
    Channel& channel = m_channels[static_cast<std::size_t>(k)];
    const std::size_t n = channel.Count;
    if (n < 5)
        return 0;
    // The value `back` frames before the newest.
    const std::uint64_t newest = m_frames - 1;
    const auto v = [&channel, newest](std::uint64_t back) {
        return channel.Values[Slot(newest - back)];
    };
    // Beyond `away` as a whole number of halves and of thirds: what the looks compare with.
    const int awayHalves = m_awayHalves;
    const int awayThirds = m_awayThirds;
    std::size_t count = 0;
    // One frame away: the frame two before the newest, in halves. The line between its
    // neighbours is one of the guesses: a value near it is no glitch, which spares most frames
    // the rest of the look. Unless the frame after it lies farther from what the frames around
    // that one draw: that one is the likelier glitch, and it misled this look; it is told next.
    if (std::abs(2 * v(2) - v(3) - v(1)) > awayHalves && !channel.Glitched[Slot(newest - 2)]) {
        const int a = v(4), b = v(3), x = v(2), c = v(1), d = v(0);
        const int top = 2 * range;
        const int beyond = Beyond(2 * x, 2 * (2 * b - a), b + c, 2 * (2 * c - d), top);
        if (beyond > awayHalves && beyond >= Beyond(2 * c, 2 * (2 * x - b), x + d, 2 * d, top)) {
            found[count++] = {k, newest - 2, 1, x, Rounded((b + c) / 2.0)};
            Replace(channel, newest - 2, 1);
        }
    }
    // Two frames away, told a frame later than one, so that a glitch of one frame right after
    // them is known and no longer misleads their path; it runs a third and two thirds of the
    // way between the two frames on each side, in thirds.
    if (n >= 7 && std::abs(3 * v(4) - 2 * v(5) - v(2)) > awayThirds &&
        std::abs(3 * v(3) - v(5) - 2 * v(2)) > awayThirds && !channel.Glitched[Slot(newest - 4)] &&
        !channel.Glitched[Slot(newest - 3)]) {
        const int a = v(6), b = v(5), x = v(4), y = v(3), e = v(2), f = v(1);
        const int top = 3 * range;
        const int first = Beyond(3 * x, 3 * (2 * b - a), 2 * b + e, 3 * (3 * e - 2 * f), top);
        const int second = Beyond(3 * y, 3 * (3 * b - 2 * a), b + 2 * e, 3 * (2 * e - f), top);
        if (first > awayThirds && second > awayThirds) {
            const bool firstFarther = first >= second;
            found[count++] = {k, newest - 4, 2, firstFarther ? x : y,
                              Rounded((firstFarther ? 2 * b + e : b + 2 * e) / 3.0)};
            Replace(channel, newest - 4, 2);
        }
    }
    return count;
}

void GlitchWatch::Replace(Channel& channel, std::uint64_t first, std::uint64_t frames) const
{
    // The path stands in for the glitch in later looks.
    const double before = channel.Values[Slot(first - 1)];
    const double after = channel.Values[Slot(first + frames)];
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double share = static_cast<double>(i + 1) / static_cast<double>(frames + 1);
        channel.Values[Slot(first + i)] = Rounded(before + share * (after - before));
        channel.Glitched[Slot(first + i)] = true;
    }
}

void GlitchWatch::Tell(const Found* found, std::size_t count)
{
    // Glitches of several channels in one frame: the frame is damaged, and told once.
    std::array<int, Kept> channelsAt{};
    for (std::size_t g = 0; g < count; ++g) {
        for (std::uint64_t i = 0; i < found[g].Frames; ++i)
            ++channelsAt[Slot(found[g].First + i)];
    }
    for (std::size_t g = 0; g < count; ++g) {
        const Found& glitch = found[g];
        bool damaged = false;
        for (std::uint64_t i = 0; i < glitch.Frames; ++i)
            damaged = damaged || channelsAt[Slot(glitch.First + i)] > 1;
        if (damaged)
            continue;
        const Seen& first = m_seen[Slot(glitch.First)];
        Push({.What = ChannelIncident::Kind::Glitch,
              .Channel = glitch.Channel + 1,
              .At = first.At,
              .End = m_seen[Slot(glitch.First + glitch.Frames - 1)].At,
              .Frames = glitch.Frames,
              .Value = glitch.Value,
              .Around = glitch.Around,
              .Offset = first.Offset});
    }
    // Oldest first.
    for (std::uint64_t back = m_inRow; back-- > 0;) {
        const std::uint64_t number = m_frames - 1 - back;
        if (channelsAt[Slot(number)] > 1) {
            const Seen& seen = m_seen[Slot(number)];
            Push({.What = ChannelIncident::Kind::Damaged,
                  .Channel = 0,
                  .At = seen.At,
                  .End = seen.At,
                  .Bytes = seen.Length,
                  .Offset = seen.Offset});
        }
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
