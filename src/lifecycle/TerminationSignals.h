#pragma once

#include "process/StopSignals.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

// StopSignals on Qt's event loop: SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl-C in
// the terminal) become a Qt signal, so that they run the program's own shutdown: File > Exit's,
// or the end of a log.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void Received();

private:
    void OnReadable();

    StopSignals m_signals;
    // Gone before the descriptor it watches closes.
    std::unique_ptr<QSocketNotifier> m_notifier;
};
