#include "ui/Timer.h"

Timer::Timer(QObject* parent, const QString& name, int intervalMs, bool enabled)
    : QObject(parent), m_interval(intervalMs)
{
    setObjectName(name);
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::OnTimeout);
    SetEnabled(enabled);
}

void Timer::SetEnabled(bool enabled)
{
    // Disabling leaves the QTimer running; its timeout finds the timer disabled and does nothing.
    m_enabled = enabled;
    if (!enabled)
        return;
    m_dueNs = m_clock.nsecsElapsed() + qint64(m_interval) * 1000000;
    if (!m_timer.isActive())
        m_timer.start(m_interval);
}

void Timer::OnTimeout()
{
    if (!m_enabled)
        return;
    const qint64 remainingNs = m_dueNs - m_clock.nsecsElapsed();
    if (remainingNs > 0) {
        // Restarted since this QTimer was armed: wait out the rest of the new interval.
        m_timer.start(static_cast<int>((remainingNs + 999999) / 1000000));
        return;
    }
    m_dueNs = m_clock.nsecsElapsed() + qint64(m_interval) * 1000000;
    m_timer.start(m_interval);
    emit Tick();
}
