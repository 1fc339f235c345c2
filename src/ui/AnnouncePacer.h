#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// When to tell assistive technology that a control's live value changed: at once when it was not
// told of that control for a period, else once at the period's end, with whatever value the
// control has then. So a screen reader hears of each value box at most once a period, and of its
// last value, however fast the values change. Times are the caller's, in milliseconds.
class AnnouncePacer
{
public:
    explicit AnnouncePacer(std::int64_t periodMs) : m_period(periodMs) {}

    // A control's value changed at `nowMs`: true when it is to be told now.
    bool Changed(const void* control, std::int64_t nowMs);
    // The controls whose telling waited and is due at `nowMs`; they count as told then.
    std::vector<const void*> Due(std::int64_t nowMs);
    // When the next waiting one is due; none when none waits.
    std::optional<std::int64_t> NextDue() const;

private:
    std::int64_t m_period;
    std::unordered_map<const void*, std::int64_t> m_told;
    std::vector<const void*> m_waiting;
};
