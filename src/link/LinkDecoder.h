#pragma once

#include "link/FrameDecoder.h"
#include "link/GlitchWatch.h"
#include "link/LinkStats.h"

#include <cstdint>
#include <span>
#include <utility>

// The decoder and the link's figures kept together, as the window, verbanel-log and --find each
// keep them: frames are dated by the caller as they are decoded, and stray bytes, which the
// decoder counts, when next looked at (at a frame, or when the figures are asked for), since a
// clock read per byte would cost more than the rest of its path. Each frame is watched for
// glitches and absent channels. `Stats` is LinkWindowStats or LinkRunStats.
template <typename Stats> class LinkDecoder
{
public:
    template <typename... StatsArgs>
    explicit LinkDecoder(StatsArgs&&... statsArgs) : m_link(std::forward<StatsArgs>(statsArgs)...)
    {
    }

    // The figures start afresh at `now`: stray bytes from before it are not theirs, nor are the
    // frames before it anyone's neighbours.
    void Start(LinkStats::TimePoint now)
    {
        m_link.Start(now);
        m_strayNoted = m_decoder.StrayBytes();
        m_watch.Reset();
    }
    bool Started() const { return m_link.Started(); }

    // The per-byte step: no clock, no figures; each decoded frame's arrival goes to FrameAt.
    std::span<const FrameDecoder::Decoded> PushByte(std::uint8_t byte, bool mode2)
    {
        // Frames read before the decoder took the right reading are no neighbours of those after.
        if (m_decoder.Realignments() != m_realignments) {
            m_realignments = m_decoder.Realignments();
            m_watch.Reset();
        }
        return m_decoder.PushByte(byte, mode2);
    }
    // What a frame's arrival told besides itself: the stray bytes dated with it, those of the
    // line and those of frames it showed damaged, and the incidents it settled, valid until the
    // next frame.
    struct FrameNews
    {
        std::uint64_t Stray = 0;
        std::uint64_t DamagedBytes = 0;
        std::span<const ChannelIncident> Incidents;
    };
    // A frame just decoded arrived at `now`.
    FrameNews FrameAt(LinkStats::TimePoint now, const FrameDecoder::Decoded& decoded)
    {
        const std::uint64_t stray = NoteStray(now);
        m_link.AddFrames(now);
        const std::span<const ChannelIncident> incidents =
            m_watch.Frame(now, decoded.Frame, decoded.Offset);
        std::uint64_t damaged = 0;
        for (const ChannelIncident& incident : incidents) {
            m_link.AddIncident(now, incident);
            damaged += incident.Bytes;
        }
        m_link.AddStray(now, damaged);
        return {stray, damaged, incidents};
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
    GlitchWatch m_watch;
    std::uint64_t m_strayNoted = 0;
    std::uint64_t m_realignments = 0;
};
