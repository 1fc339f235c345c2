/*
 * Builds the clock from two given functions, or from the system's steady and wall clocks.
 */
#include "ui/UiClock.h"

UiClock::UiClock(std::function<TimePoint()> steady, std::function<std::int64_t()> wallMs)
    : m_steady(std::move(steady)), m_wallMs(std::move(wallMs))
{
}

UiClock UiClock::System()
{
    // The wall clock reads Qt's milliseconds since 1970.
    return UiClock(Clock::now, [] { return QDateTime::currentMSecsSinceEpoch(); });
}
