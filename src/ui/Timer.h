#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A timer with an interval that can be enabled and disabled: while enabled it ticks every
// interval, and enabling it again starts the interval anew. Restarting it costs a clock read, not a
// re-registration with the event loop, so it can be restarted for every received frame.
class Timer : public QObject
{
    Q_OBJECT

public:
    Timer(QObject* parent, const QString& name, int intervalMs, bool enabled);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

signals:
    void Tick();

private:
    void OnTimeout();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_dueNs = 0; // when the next tick is due, on m_clock
    int m_interval;
    bool m_enabled = false;
};
