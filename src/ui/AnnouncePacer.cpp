/*
 * Paces announcements per control: m_told holds each control's last telling, and m_waiting holds
 * the controls held back until that time plus the period.
 */
#include "ui/AnnouncePacer.h"

#include <algorithm>

bool AnnouncePacer::Changed(const void* control, std::int64_t nowMs)
{
    const auto told = m_told.find(control);
    // For example, with a period of 500 ms told at 1000, a change at 1200 waits, and Due(1500)
    // returns it.
    if (told == m_told.end() || nowMs - told->second >= m_period) {
        m_told[control] = nowMs;
        return true;
    }
    // A control waits at most once, however many changes arrive.
    if (std::find(m_waiting.begin(), m_waiting.end(), control) == m_waiting.end())
        m_waiting.push_back(control);
    return false;
}

std::vector<const void*> AnnouncePacer::Due(std::int64_t nowMs)
{
    std::vector<const void*> due;
    std::erase_if(m_waiting, [&](const void* control) {
        if (nowMs - m_told[control] < m_period)
            return false;
        m_told[control] = nowMs;
        due.push_back(control);
        return true;
    });
    return due;
}

std::optional<std::int64_t> AnnouncePacer::NextDue() const
{
    std::optional<std::int64_t> next;
    for (const void* control : m_waiting) {
        // Every waiting control already has a telling time, because Changed adds a control to the
        // waiting list only after finding its entry, so at() finds it.
        const std::int64_t due = m_told.at(control) + m_period;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}
