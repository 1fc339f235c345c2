#pragma once

#include "link/FrameDecoder.h"
#include "link/LinkStats.h"

#include <cstdint>
#include <span>
#include <utility>

// The decoder and the link's figures kept together, as the window, verbanel-log and --find each
// keep them: frames are dated by the caller as they are decoded, and stray bytes, which the
// decoder counts, when next looked at (at a frame, or when the figures are asked for), since a
// clock read per byte would cost more than the rest of its path. `Stats` is LinkWindowStats or
// LinkRunStats.
template <typename Stats> class LinkDecoder
{
public:
    template <typename... StatsArgs>
    explicit LinkDecoder(StatsArgs&&... statsArgs) : m_link(std::forward<StatsArgs>(statsArgs)...)
    {
    }

    // The figures start afresh at `now`: stray bytes from before it are not theirs.
    void Start(LinkStats::TimePoint now)
    {
        m_link.Start(now);
        m_strayNoted = m_decoder.StrayBytes();
    }
    bool Started() const { return m_link.Started(); }

    // The per-byte step: no clock, no figures; each decoded frame's arrival goes to FrameAt.
    std::span<const FrameDecoder::Decoded> PushByte(std::uint8_t byte, bool mode2)
    {
        return m_decoder.PushByte(byte, mode2);
    }
    // A frame just decoded arrived at `now`; gives the stray bytes dated with it.
    std::uint64_t FrameAt(LinkStats::TimePoint now)
    {
        const std::uint64_t stray = NoteStray(now);
        m_link.AddFrames(now);
        return stray;
    }
    // The stray bytes counted since they were last looked at, dated `now`; gives how many.
    std::uint64_t NoteStray(LinkStats::TimePoint now)
    {
        const std::uint64_t stray = m_decoder.StrayBytes() - m_strayNoted;
        if (stray > 0)
            m_link.AddStray(now, stray);
        m_strayNoted = m_decoder.StrayBytes();
        return stray;
    }
    LinkFigures Figures(LinkStats::TimePoint now)
    {
        NoteStray(now);
        return m_link.Figures(now);
    }

    FrameDecoder& Decoder() { return m_decoder; }
    const FrameDecoder& Decoder() const { return m_decoder; }

private:
    FrameDecoder m_decoder;
    Stats m_link;
    std::uint64_t m_strayNoted = 0;
};
