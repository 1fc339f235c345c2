/*
 * Relays stop signals caught by StopSignals to Qt: a socket notifier watches its wake descriptor,
 * and each wakeup rearms it and emits Received.
 */
#include "lifecycle/TerminationSignals.h"

#include <QSocketNotifier>

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // When nothing is caught there is no descriptor to watch, so no notifier is made and Received
    // never fires.
    if (!m_signals.Catching())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_signals.WakeFd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
}

TerminationSignals::~TerminationSignals() = default;

// Once for every signal that comes.
void TerminationSignals::OnReadable()
{
    m_signals.Rearm();
    emit Received();
}
