#include "link/GlitchWatch.h"

#include <cstdlib>

std::span<const ChannelIncident> GlitchWatch::Frame(LinkStats::TimePoint t,
                                                    const ChannelFrame& frame)
{
    m_outCount = 0;
    for (int k = 0; k < 8; ++k) {
        Channel& channel = m_channels[static_cast<std::size_t>(k)];
        if (k < frame.PresentCount)
            WatchValue(k, t, frame.Values[static_cast<std::size_t>(k)], frame);
        else
            channel.Kept = 0;
    }
    for (int k = 0; k < 8; ++k) {
        Channel& channel = m_channels[static_cast<std::size_t>(k)];
        if (k < frame.PresentCount) {
            if (channel.AbsentFor > 0)
                m_out[m_outCount++] = {.What = ChannelIncident::Kind::Absent,
                                       .Channel = k + 1,
                                       .At = channel.AbsentSince,
                                       .End = t,
                                       .Frames = channel.AbsentFor};
            channel.AbsentFor = 0;
            channel.PresentOnce = true;
        } else if (channel.PresentOnce) {
            if (channel.AbsentFor++ == 0)
                channel.AbsentSince = t;
        }
    }
    return {m_out.data(), m_outCount};
}

void GlitchWatch::WatchValue(int k, LinkStats::TimePoint t, int value, const ChannelFrame& frame)
{
    Channel& channel = m_channels[static_cast<std::size_t>(k)];
    if (channel.Kept == 2) {
        const int range = FormatRange(frame.Format);
        const int before = channel.Last[0].Value;
        const int middle = channel.Last[1].Value;
        if (std::abs(middle - before) > AwayShare * range &&
            std::abs(middle - value) > AwayShare * range &&
            std::abs(before - value) <= AgreeShare * range)
            m_out[m_outCount++] = {.What = ChannelIncident::Kind::Glitch,
                                   .Channel = k + 1,
                                   .At = channel.Last[1].At,
                                   .End = channel.Last[1].At,
                                   .Value = middle,
                                   .Around = before};
        channel.Last[0] = channel.Last[1];
        channel.Last[1] = {t, value};
    } else {
        channel.Last[static_cast<std::size_t>(channel.Kept++)] = {t, value};
    }
}

void GlitchWatch::Reset()
{
    m_channels = {};
}
