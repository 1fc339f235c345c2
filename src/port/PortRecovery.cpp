#include "port/PortRecovery.h"

#include <QFileInfo>

namespace {

// A failed open that the user or the system may mend meanwhile: an adapter plugged in, a lock
// freed, a group granted (a udev rule, a new login). Trying again costs a look at a device node.
bool Mendable(CommError::Kind kind)
{
    return kind == CommError::Kind::NoSuchPort || kind == CommError::Kind::PortInUse ||
           kind == CommError::Kind::PermissionDenied;
}

} // namespace

PortRecovery::PortRecovery(SerialPort& port, QObject* parent) : QObject(parent), m_port(port)
{
    setObjectName(QStringLiteral("PortRecovery"));
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &PortRecovery::Tick);
    connect(&m_port, &SerialPort::Disconnected, this, &PortRecovery::OnDisconnected);
}

void PortRecovery::Enter(State state)
{
    m_state = state;
    if (state == State::Waiting)
        m_tick.start();
    else
        m_tick.stop();
    if (state != State::Waiting && state != State::Gone) {
        m_awaited.clear();
        m_goneDevice.clear();
    }
}

bool PortRecovery::Open()
{
    m_awaited.clear();
    if (m_port.SetPortOpen(true)) {
        Enter(State::Open);
        return true;
    }
    Enter(Mendable(m_port.LastError().Code) ? State::Waiting : State::Stopped);
    return false;
}

void PortRecovery::Stop()
{
    Enter(State::Stopped);
}

bool PortRecovery::Tick()
{
    if (m_state != State::Waiting)
        return false;
    bool opened = false;
    if (m_awaited.isEmpty()) {
        opened = m_port.SetPortOpen(true);
    } else {
        // Until the device is back there is nothing to try and nothing new to say.
        if (!QFileInfo::exists(m_awaited))
            return false;
        opened = m_port.OpenDevice(m_awaited);
    }
    if (!opened) {
        emit StillWaiting();
        return false;
    }
    Enter(State::Open);
    emit Reopened();
    return true;
}

void PortRecovery::OnDisconnected()
{
    if (m_state != State::Open)
        return;
    m_goneDevice = m_port.LastError().Device;
    m_awaited = m_port.StableDevice().isEmpty() ? m_goneDevice : m_port.StableDevice();
    Enter(m_awaited.startsWith(QLatin1String("/dev/pts/")) ? State::Gone : State::Waiting);
    emit Lost();
}
