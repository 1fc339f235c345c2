#pragma once

#include "port/SerialPort.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Keeps the program's one port open through faults, as an explicit state:
//   Open     the port is open.
//   Waiting  the port is closed and tried again at every Tick, once a second: a device that went
//            away, looked for under its stable name; or a port whose device was missing, busy or
//            refused when it was opened, tried again by its number.
//   Gone     a pseudo-terminal went away, and either the program that served it has ended or
//            it was named by its own path. It never comes back: its number goes to the next
//            terminal opened, which is somebody's shell. Nothing is tried, whatever name led to
//            it.
// What went away is judged by the device it was when it opened, never by the name that led to
// it: while Waiting for it under a name of the user's, a name that now leads to a
// pseudo-terminal is opened only when the program that served the lost one serves that one too
// (a USB adapter never comes back as a pseudo-terminal).
//   Stopped  nothing is tried: before the first open, after an open that failed for a reason
//            trying again cannot mend (line settings the device refuses), and after Stop.
class PortRecovery : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Open,
        Waiting,
        Gone,
        Stopped,
    };

    // How often a closed port is tried again.
    static constexpr int TickMs = 1000;

    // Named "PortRecovery"; a child of the port when given it as parent, where a test finds it.
    explicit PortRecovery(SerialPort& port, QObject* parent = nullptr);

    State CurrentState() const { return m_state; }
    // After the device went away: the name it is looked for under (Waiting) or would have been
    // (Gone). Empty while the port is tried by its number.
    const QString& Awaited() const { return m_awaited; }
    // After the device went away: the path it had then.
    const QString& GoneDevice() const { return m_goneDevice; }

    // Opens the port by its number, as start-up and the port dialog's Ok do: Open, else Waiting
    // when the device was missing, busy or refused, else Stopped. Whether it opened.
    bool Open();
    // Stops trying: the user chose another port, or the program ends. Leaves the port as it is.
    void Stop();
    // The look while Waiting: tries to open again. Whether it opened.
    bool Tick();

signals:
    // The open port's device went away: now Waiting, or Gone; again when a wait for a
    // pseudo-terminal turns out to be for good (its program ended meanwhile).
    void Lost();
    // A Tick opened the port: now Open.
    void Reopened();
    // A Tick tried and could not open; SerialPort::LastError says why. Not raised while a lost
    // device is still away: nothing was tried.
    void StillWaiting();

private:
    void OnDisconnected();
    void Enter(State state);
    bool GoneForGood() const;
    // Whether a device the awaited name leads to may be the lost one back: no pseudo-terminal
    // but one the lost one's program serves.
    bool LikeTheLost(const DeviceIdentity& device) const;

    SerialPort& m_port;
    State m_state = State::Stopped;
    QString m_awaited;
    QString m_goneDevice;
    std::optional<DeviceIdentity> m_lost;
    QTimer m_tick;
};
