#pragma once

#include <QObject>
#include <QSocketNotifier>

// Turns SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl-C in the terminal) into a Qt
// signal on the event loop, so that they run the program's own shutdown: File > Exit's, or the
// end of a log.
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

    QSocketNotifier* m_notifier = nullptr;
};
