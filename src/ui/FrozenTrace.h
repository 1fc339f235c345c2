#pragma once

#include "link/LinkTrace.h"

#include <optional>

// The Link monitor's trace as it stood when the user froze it, and where they look into it: the
// seconds shown across (zoomed in steps from 1 to 60 s), the moment at the right edge (moved
// through the minute before the freeze) and a cursor, which is always in view. The keys a user
// moves them with are read here too.
class FrozenTrace
{
public:
    using TimePoint = LinkTrace::TimePoint;

    // A copy of `trace` at `at`, showing `seconds` across up to that moment.
    FrozenTrace(const LinkTrace& trace, TimePoint at, double seconds);

    const LinkTrace& Trace() const { return m_trace; }
    TimePoint At() const { return m_at; }
    double Seconds() const { return m_seconds; }
    TimePoint Right() const { return m_right; }
    const std::optional<TimePoint>& Cursor() const { return m_cursor; }

    // Shows that many seconds across, about the same right edge.
    void SetSeconds(double seconds);
    void SetCursor(TimePoint at);
    // Halves or doubles the seconds shown (steps of 1, 2, 5, 10, 30, 60 s), about the cursor;
    // moves what is shown by a share of its width, later for a positive share.
    void Zoom(int steps);
    void Pan(double share);
    // Left and Right move the cursor by a frame (by a tenth of what is shown with Shift), Home
    // and End to the minute's ends, Page Up and Page Down move what is shown by half, + and -
    // zoom. False for any other key.
    bool Key(int key, bool shift);

private:
    void Clamp();

    const LinkTrace m_trace;
    const TimePoint m_at;
    double m_seconds;
    TimePoint m_right;
    std::optional<TimePoint> m_cursor;
};
