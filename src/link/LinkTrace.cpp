/*
 * Records the link's events and, while gathering, its recent frames. AddFrame keeps a ring buffer
 * of frames no older than Span and reports dropouts, and AddStray merges nearby stray bytes into
 * one event. Insert keeps the events in time order up to EventCapacity, each stamped with
 * wall-clock milliseconds from SetWallClock. Frames, glitches and absences are kept only between
 * StartGathering and StopGathering; dropouts, stray bytes and port events are kept either way.
 */
#include "link/LinkTrace.h"

#include "link/NumberText.h"

#include <algorithm>
#include <cmath>

void LinkTrace::SetWallClock(TimePoint steady, std::int64_t wallMs)
{
    m_wallSteady = steady;
    m_wallMs = wallMs;
}

void LinkTrace::StartGathering()
{
    m_gathering = true;
    // Allocates the whole ring buffer up front; StopGathering gives the memory back.
    m_frames.assign(FrameCapacity, Frame{});
    m_first = 0;
    m_count = 0;
}

void LinkTrace::StopGathering()
{
    m_gathering = false;
    m_frames = {};
    m_first = 0;
    m_count = 0;
}

void LinkTrace::AddFrame(TimePoint t, const ChannelFrame& frame, std::uint64_t offset)
{
    if (m_lastFrame) {
        // An earlier time counts as the last frame's, so frames stay in time order, which the
        // search in FirstFrameAfter needs.
        t = std::max(t, *m_lastFrame);
        if (t - *m_lastFrame > DropoutGap)
            Insert({.Kind = EventKind::Dropout, .At = *m_lastFrame, .End = t});
    }
    m_lastFrame = t;
    if (!m_gathering)
        return;
    Prune(t);
    // Still full after pruning: the oldest frame gives way.
    if (m_count == m_frames.size()) {
        m_first = (m_first + 1) % m_frames.size();
        --m_count;
    }
    Frame& slot = m_frames[(m_first + m_count) % m_frames.size()];
    slot.At = t;
    slot.Values = frame.Values;
    slot.PresentCount = static_cast<std::uint8_t>(std::clamp(frame.PresentCount, 0, 8));
    slot.Offset = offset;
    ++m_count;
    if (m_frameListener)
        m_frameListener(t);
}

void LinkTrace::AddStray(TimePoint t, std::uint64_t count)
{
    if (count == 0)
        return;
    // Joins a stray-bytes event within StrayGathering of t on either side, newest first; the walk
    // ends at the first event older than that.
    for (auto it = m_events.rbegin(); it != m_events.rend() && t - it->At < StrayGathering; ++it) {
        if (it->Kind != EventKind::StrayBytes || it->At - t >= StrayGathering)
            continue;
        Event joined = *it;
        joined.Count += count;
        joined.End = std::max(joined.End, t);
        if (joined.At <= t) {
            *it = std::move(joined);
            return;
        }
        // These bytes are older (a damaged frame's, told frames later): the event begins with
        // them.
        joined.At = t;
        // next(it).base() is the forward iterator to the same event; the joined event is inserted
        // again so the events stay in time order.
        m_events.erase(std::next(it).base());
        Insert(std::move(joined));
        return;
    }
    Insert({.Kind = EventKind::StrayBytes, .At = t, .End = t, .Count = count});
}

void LinkTrace::AddIncident(const ChannelIncident& incident)
{
    // A damaged frame's bytes come as stray bytes.
    if (!m_gathering || incident.What == ChannelIncident::Kind::Damaged)
        return;
    if (incident.What == ChannelIncident::Kind::Glitch)
        Insert({.Kind = EventKind::Glitch,
                .At = incident.At,
                .End = incident.End,
                .Count = incident.Frames,
                .Channel = incident.Channel,
                .Value = incident.Value,
                .Offset = incident.Offset});
    else
        Insert({.Kind = EventKind::AbsentFrames,
                .At = incident.At,
                .End = incident.End,
                .Count = incident.Frames,
                .Channel = incident.Channel});
}

void LinkTrace::AddDeviceLost(TimePoint t, std::string device)
{
    m_deviceLost = true;
    Insert({.Kind = EventKind::DeviceLost, .At = t, .End = t, .Device = std::move(device)});
}

void LinkTrace::AddPortOpened(TimePoint t, std::string device)
{
    const EventKind kind = m_deviceLost ? EventKind::DeviceBack : EventKind::PortOpened;
    m_deviceLost = false;
    // A reopened port starts afresh: the gap since the last frame before it is no dropout.
    m_lastFrame.reset();
    Insert({.Kind = kind, .At = t, .End = t, .Device = std::move(device)});
}

void LinkTrace::AddRecalibration(TimePoint t)
{
    Insert({.Kind = EventKind::Recalibrated, .At = t, .End = t});
}

void LinkTrace::Prune(TimePoint now)
{
    // Frames are in time order, so dropping from the oldest end stops at the first frame within
    // Span.
    while (m_count > 0 && now - FrameAt(0).At > Span) {
        m_first = (m_first + 1) % m_frames.size();
        --m_count;
    }
}

// Gives the index of the first kept frame later than t, or m_count when there is none: for frames
// at 0, 10, 10 and 20 ms and a t of 10 ms, it gives 3.
std::size_t LinkTrace::FirstFrameAfter(TimePoint t) const
{
    std::size_t low = 0;
    std::size_t high = m_count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (FrameAt(middle).At <= t)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::optional<LinkTrace::TimePoint> LinkTrace::OpenDropoutSince(TimePoint now) const
{
    // A dropout still under way: the gap since the last frame is already over DropoutGap, but
    // AddFrame records it only when the next frame comes.
    if (!m_gathering || !m_lastFrame || now - *m_lastFrame <= DropoutGap)
        return std::nullopt;
    return m_lastFrame;
}

// In time order: a dropout is known only at its end, after what happened within it.
void LinkTrace::Insert(Event event)
{
    event.WallMs = WallMsAt(event.At);
    auto at = m_events.end();
    // Steps back only past later events, so an event at the same time as others goes after them,
    // and a dropout, dated at its start, goes before what happened within it.
    while (at != m_events.begin() && std::prev(at)->At > event.At)
        --at;
    m_events.insert(at, std::move(event));
    while (m_events.size() > EventCapacity)
        m_events.pop_front();
}

std::int64_t LinkTrace::WallMsAt(TimePoint t) const
{
    return m_wallMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(t - m_wallSteady).count();
}

std::string LinkEventText(const LinkTrace::Event& event)
{
    using Kind = LinkTrace::EventKind;
    switch (event.Kind) {
    case Kind::Dropout: {
        const auto ms = std::chrono::duration<double, std::milli>(event.End - event.At).count();
        // Rounded to whole milliseconds: 412.4 ms shows as "dropout 412 ms".
        return "dropout " + NumberText(std::round(ms)) + " ms";
    }
    case Kind::StrayBytes:
        return NumberText(static_cast<double>(event.Count)) +
               (event.Count == 1 ? " stray byte" : " stray bytes");
    case Kind::DeviceLost:
        return "device lost: " + event.Device;
    case Kind::DeviceBack:
        return "device back: " + event.Device;
    case Kind::PortOpened:
        return "port opened: " + event.Device;
    case Kind::Recalibrated:
        return "recalibrated";
    case Kind::Glitch:
        // A count of 2 is the only one given in frames; any other count reads "for one frame".
        return "glitch on channel " + NumberText(event.Channel) + ": " + NumberText(event.Value) +
               (event.Count == 2 ? " for 2 frames" : " for one frame");
    case Kind::AbsentFrames:
        return "channel " + NumberText(event.Channel) + " absent for " +
               NumberText(static_cast<double>(event.Count)) +
               (event.Count == 1 ? " frame" : " frames");
    }
    return {};
}
