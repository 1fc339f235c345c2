#pragma once

#include <chrono>

// Time points for tests of the models, which take their times from the caller: counted from the
// test program's own start on the steady clock, never from the clock's epoch, so that they mean
// the same on a machine booted a minute ago.
namespace TestTime {

using Clock = std::chrono::steady_clock;

inline const Clock::time_point Start = Clock::now();

// `ms` milliseconds after the start.
inline Clock::time_point At(double ms)
{
    return Start +
           std::chrono::round<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

} // namespace TestTime
