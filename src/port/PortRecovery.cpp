#include "port/PortRecovery.h"

#include <QFileInfo>

#include <optional>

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
        m_lost.reset();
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
        if (GoneForGood()) {
            Enter(State::Gone);
            emit Lost();
            return false;
        }
        // Until the device is back there is nothing to try and nothing new to say; nor while
        // the name leads to a terminal of somebody else's.
        if (!QFileInfo::exists(m_awaited))
            return false;
        const std::optional<DeviceIdentity> there = DeviceIdentity::OfPath(m_awaited);
        if (there && !LikeTheLost(*there))
            return false;
        // Judged again once open, before the device is touched: the name may lead elsewhere now.
        opened = m_port.OpenDevice(
            m_awaited, [this](const DeviceIdentity& device) { return LikeTheLost(device); });
    }
    if (!opened) {
        emit StillWaiting();
        return false;
    }
    Enter(State::Open);
    emit Reopened();
    return true;
}

// A pseudo-terminal's own path can only lead to the next terminal opened; a name of the user's
// (socat's link, say) may lead to a new one of the same program's.
bool PortRecovery::GoneForGood() const
{
    return m_lost && m_lost->PseudoTerminal() &&
           (!m_lost->ServedStill() || QFileInfo(m_awaited).absoluteFilePath() == m_lost->Path());
}

bool PortRecovery::LikeTheLost(const DeviceIdentity& device) const
{
    return !device.PseudoTerminal() || (m_lost && m_lost->SameServer(device));
}

void PortRecovery::OnDisconnected()
{
    if (m_state != State::Open)
        return;
    m_goneDevice = m_port.LastError().Device;
    m_awaited = m_port.StableDevice().isEmpty() ? m_goneDevice : m_port.StableDevice();
    m_lost = m_port.OpenedIdentity();
    Enter(GoneForGood() ? State::Gone : State::Waiting);
    emit Lost();
}
