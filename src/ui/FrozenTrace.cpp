#include "ui/FrozenTrace.h"

#include <Qt>

#include <algorithm>
#include <array>

namespace {

// What can be shown across, frozen; live, the span's 10, 30 or 60 s.
constexpr std::array<double, 6> ZoomSeconds = {1, 2, 5, 10, 30, 60};

LinkTrace::Clock::duration Duration(double seconds)
{
    return std::chrono::duration_cast<LinkTrace::Clock::duration>(
        std::chrono::duration<double>(seconds));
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
    // A frame's worth at the interface's rate, or a tenth of what is shown with Shift.
    const double step = shift ? m_seconds / 10 : 0.0225;
    const TimePoint cursor = m_cursor.value_or(m_right);
    switch (key) {
    case Qt::Key_Left:
        SetCursor(cursor - Duration(step));
        return true;
    case Qt::Key_Right:
        SetCursor(cursor + Duration(step));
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
