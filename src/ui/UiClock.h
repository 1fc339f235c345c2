#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>

// The windows' one clock: the steady time that the link's figures, trace and bytes are counted
// in, and the wall clock a person reads. The program's reads the system's clocks; a test's moves
// as the test says, so that what it checks never waits on the machine's pace.
class UiClock
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    UiClock(std::function<TimePoint()> steady, std::function<std::int64_t()> wallMs);
    static UiClock System();

    TimePoint Now() const { return m_steady(); }
    // Milliseconds since 1970.
    std::int64_t WallMs() const { return m_wallMs(); }
    QDateTime WallTime() const { return QDateTime::fromMSecsSinceEpoch(WallMs()); }
    // The steady clock alone, for the models that take their times from a function.
    const std::function<TimePoint()>& Steady() const { return m_steady; }

private:
    std::function<TimePoint()> m_steady;
    std::function<std::int64_t()> m_wallMs;
};
