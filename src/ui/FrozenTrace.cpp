#include "ui/FrozenTrace.h"

#include "ui/TracePainter.h"

#include <Qt>

#include <algorithm>
#include <array>

namespace {

// What can be shown across, frozen; live, the span's 10, 30 or 60 s.
constexpr std::array<double, 6> ZoomSeconds = {1, 2, 5, 10, 30, 60};

using Clock = LinkTrace::Clock;

Clock::duration Duration(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

FrozenTrace::FrozenTrace(const LinkTrace& trace, TimePoint at, double seconds)
    : m_trace(trace), m_at(at), m_seconds(seconds), m_right(at)
{
}

void FrozenTrace::SetSeconds(double seconds)
{
    m_seconds = seconds;
    Clamp();
}

void FrozenTrace::SetCursor(TimePoint at)
{
    m_cursor = std::clamp(at, m_at - LinkTrace::Span, m_at);
    // On a frame, the cursor stands at its arrival: the time its bytes and events are told at.
    if (const LinkTrace::Frame* frame = TracePainter::FrameHeldAt(m_trace, *m_cursor, m_at))
        m_cursor = frame->At;
    // The cursor is always in view: what is shown follows it.
    if (*m_cursor > m_right)
        m_right = *m_cursor;
    else if (*m_cursor < m_right - Duration(m_seconds))
        m_right = *m_cursor + Duration(m_seconds);
    Clamp();
}

void FrozenTrace::Zoom(int steps)
{
    if (steps == 0)
        return;
    auto level = std::find(ZoomSeconds.begin(), ZoomSeconds.end(), m_seconds);
    if (level == ZoomSeconds.end())
        level = std::lower_bound(ZoomSeconds.begin(), ZoomSeconds.end(), m_seconds);
    const auto index = std::clamp<std::ptrdiff_t>((level - ZoomSeconds.begin()) + steps, 0,
                                                  std::ssize(ZoomSeconds) - 1);
    const double seconds = ZoomSeconds[static_cast<std::size_t>(index)];
    // About the cursor where there is one, else about the middle: it stays where it is drawn.
    const TimePoint about = m_cursor.value_or(m_right - Duration(m_seconds / 2));
    const double share = std::chrono::duration<double>(m_right - about).count() / m_seconds;
    m_right = about + Duration(share * seconds);
    m_seconds = seconds;
    Clamp();
}

void FrozenTrace::Pan(double share)
{
    m_right += Duration(share * m_seconds);
    Clamp();
}

bool FrozenTrace::Key(int key, bool shift)
{
    // To the frame before or after (a frame's worth at the interface's rate where there is
    // none); with Shift, a tenth of what is shown.
    const Clock::duration frameStep = Duration(0.0225);
    const TimePoint cursor = m_cursor.value_or(m_right);
    const std::size_t after = m_trace.FirstFrameAfter(cursor);
    switch (key) {
    case Qt::Key_Left: {
        // The frame at or before the cursor is `after - 1`; standing on it, the one before.
        const std::size_t on = after > 0 && m_trace.FrameAt(after - 1).At == cursor ? 1 : 0;
        if (shift)
            SetCursor(cursor - Duration(m_seconds / 10));
        else
            SetCursor(after > on ? m_trace.FrameAt(after - 1 - on).At : cursor - frameStep);
        return true;
    }
    case Qt::Key_Right:
        if (shift)
            SetCursor(cursor + Duration(m_seconds / 10));
        else
            SetCursor(after < m_trace.FrameCount() ? m_trace.FrameAt(after).At
                                                   : cursor + frameStep);
        return true;
    case Qt::Key_Home:
        SetCursor(m_at - LinkTrace::Span);
        return true;
    case Qt::Key_End:
        SetCursor(m_at);
        return true;
    case Qt::Key_PageUp:
        Pan(-0.5);
        return true;
    case Qt::Key_PageDown:
        Pan(0.5);
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        Zoom(-1);
        return true;
    case Qt::Key_Minus:
        Zoom(1);
        return true;
    default:
        return false;
    }
}

// What is shown stays within the minute before the freeze.
void FrozenTrace::Clamp()
{
    const TimePoint earliest = m_at - LinkTrace::Span + Duration(m_seconds);
    m_right = std::clamp(m_right, std::min(earliest, m_at), m_at);
}
