/*
 * Runs the serial port over a non-blocking descriptor. SetPortOpen turns the port number into a
 * device path. OpenDevice takes the device's lock. OpenHeldDevice then opens the device, applies
 * the line settings and control lines, and starts a read notifier. When the notifier fires, Pump
 * has Refill read a chunk into the fixed buffer and show it to the read hooks, then raises the
 * receive handler once per byte while the handler takes bytes through Input. The notifier stays
 * off while the buffer holds bytes, so unread data waits in the device. An empty or failing read
 * queues CheckHangUp, which closes the port and emits Disconnected when the device is gone.
 */
#include "port/SerialPort.h"

#include "port/TerminalLine.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Receive events handed out per pass of the event loop, so that a flood never starves timers
// and clicks; the rest waits for the next pass.
constexpr int EventsPerPass = 4096;

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent)
{
    // A zero-interval single-shot timer runs Pump on the next pass of the event loop. It resumes
    // dispatch after a pass spent its budget, after Input drained the buffer, or after RThreshold
    // changed.
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    connect(&m_pumpTimer, &QTimer::timeout, this, &SerialPort::Pump);
}

SerialPort::~SerialPort()
{
    ClosePort();
}

void SerialPort::SetDeviceLookup(PortDeviceLookup lookup)
{
    m_lookup = std::move(lookup);
}

void SerialPort::SetLockDirectories(QStringList directories)
{
    m_lock.SetDirectories(std::move(directories));
}

void SerialPort::SetAliasDirectories(QStringList directories)
{
    m_lock.SetAliasDirectories(std::move(directories));
}

bool SerialPort::Fail(CommError::Kind code, const QString& text)
{
    // Records the error against the device of the last open attempt and returns false, so each
    // failing set can end with return Fail(...) and change nothing else.
    m_lastError = CommError{code, text, m_devicePath};
    return false;
}

// The device would not take the line settings; `reason` is the system's.
bool SerialPort::FailSettings(const LineSettings& settings, const QString& reason)
{
    return Fail(CommError::Kind::SettingsRefused,
                QStringLiteral("%1 refuses %2: %3").arg(PortLabel(), settings.Text(), reason));
}

QString SerialPort::PortLabel() const
{
    // For port 3 opened as /dev/ttyUSB0 this gives "COM 3 (/dev/ttyUSB0)", or "/dev/ttyUSB0" when
    // named by path. With no device yet it gives "COM 3".
    if (m_namedByPath && !m_devicePath.isEmpty())
        return m_devicePath;
    const QString label = QStringLiteral("COM %1").arg(m_commPort);
    return m_devicePath.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, m_devicePath);
}

bool SerialPort::SetCommPort(int portNumber)
{
    if (portNumber < 1 || portNumber > 255)
        return Fail(CommError::Kind::InvalidValue,
                    QStringLiteral("Port number %1 is not between 1 and 255").arg(portNumber));
    if (PortOpen())
        return Fail(
            CommError::Kind::PortAlreadyOpen,
            QStringLiteral("%1 is open; close it before choosing another port").arg(PortLabel()));
    m_commPort = portNumber;
    return true;
}

bool SerialPort::SetSettings(const QString& text)
{
    const std::optional<LineSettings> settings = LineSettings::Parse(text);
    if (!settings)
        return Fail(CommError::Kind::InvalidValue,
                    QStringLiteral("\"%1\" is not a line setting such as 19200,N,8,1").arg(text));
    // On an open port the new settings reach the device at once. When the device refuses them, the
    // old ones are applied again and m_settings stays as it was. On a closed port they are only
    // stored, for OpenHeldDevice to apply.
    if (PortOpen()) {
        const QString reason = TerminalLine::Apply(m_fd, *settings);
        if (!reason.isEmpty()) {
            (void)TerminalLine::Apply(m_fd, m_settings);
            return FailSettings(*settings, reason);
        }
    }
    m_settings = *settings;
    return true;
}

bool SerialPort::SetRThreshold(int threshold)
{
    if (threshold < 0)
        return Fail(CommError::Kind::InvalidValue, QStringLiteral("RThreshold cannot be negative"));
    m_rThreshold = threshold;
    // Bytes already buffered may now meet the new threshold, so Pump gets a pass to raise their
    // events without waiting for more bytes.
    if (PortOpen())
        m_pumpTimer.start();
    return true;
}

bool SerialPort::SetInputLen(int length)
{
    if (length < 0)
        return Fail(CommError::Kind::InvalidValue, QStringLiteral("InputLen cannot be negative"));
    m_inputLen = length;
    return true;
}

qint64 SerialPort::InBufferCount() const
{
    // Counts both the bytes read ahead into m_buffer and those the driver still holds (FIONREAD).
    // A closed port or a failed query counts the driver as empty.
    int waiting = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    return (m_tail - m_head) + waiting;
}

std::optional<QByteArrayView> SerialPort::Input()
{
    if (!PortOpen()) {
        Fail(CommError::Kind::PortNotOpen, QStringLiteral("The port is not open"));
        return std::nullopt;
    }
    // An empty buffer is refilled here too, so a reader that polls without the receive event still
    // gets bytes. A failed refill reads as nothing waiting.
    if (m_head == m_tail && !Refill())
        return QByteArrayView();
    qsizetype count = m_tail - m_head;
    // With 10 bytes buffered and InputLen 4, this takes 4 and leaves 6; InputLen 0 takes all 10.
    // The view points into m_buffer, which the next Refill overwrites.
    if (m_inputLen > 0 && count > m_inputLen)
        count = m_inputLen;
    const QByteArrayView text(m_buffer.data() + m_head, count);
    m_head += count;
    // Once the buffer is drained outside a Pump, the device is watched again and the timer has
    // Pump fetch what came meanwhile. Inside a Pump, its own loop refills.
    if (m_head == m_tail && !m_dispatching) {
        WatchDevice(true);
        m_pumpTimer.start();
    }
    return text;
}

bool SerialPort::ApplyControlLine(bool rts, bool on)
{
    // On a closed port the caller only stores the value; OpenHeldDevice applies it at the next
    // open.
    if (!PortOpen())
        return true;
    const QString reason = TerminalLine::SetModemLine(m_fd, rts, on);
    if (reason.isEmpty())
        return true;
    return Fail(
        CommError::Kind::Failed,
        QStringLiteral("%1: cannot set %2: %3").arg(PortLabel(), rts ? "RTS" : "DTR", reason));
}

bool SerialPort::SetRTSEnable(bool on)
{
    if (!ApplyControlLine(true, on))
        return false;
    m_rts = on;
    return true;
}

bool SerialPort::SetDTREnable(bool on)
{
    if (!ApplyControlLine(false, on))
        return false;
    m_dtr = on;
    return true;
}

bool SerialPort::SetPortOpen(bool open)
{
    if (!open) {
        ClosePort();
        m_openNote.clear();
        return true;
    }
    if (PortOpen())
        return Fail(CommError::Kind::PortAlreadyOpen,
                    QStringLiteral("%1 is already open").arg(PortLabel()));

    // The lookup set by SetDeviceLookup turns the port number into a path. When there is no
    // device, m_devicePath is cleared so the error names no earlier path.
    const std::optional<PortDevice> device = ResolvePortDevice(m_commPort, m_lookup);
    if (!device) {
        m_devicePath.clear();
        return Fail(CommError::Kind::NoSuchPort,
                    QStringLiteral("COM %1: this system has no serial port with that number")
                        .arg(m_commPort));
    }
    return OpenDevice(device->Path);
}

bool SerialPort::OpenDevice(const QString& devicePath, const DeviceCheck& accept)
{
    if (PortOpen())
        return Fail(CommError::Kind::PortAlreadyOpen,
                    QStringLiteral("%1 is already open").arg(PortLabel()));
    // The path is recorded before any check so that every failure's CommError names it.
    m_devicePath = devicePath;
    m_openNote.clear();
    const QByteArray path = QFile::encodeName(devicePath);
    // F_OK separates a missing device from one the user may not open. Only EACCES is reported
    // here; other errors are left for open() to sort out.
    if (::access(path.constData(), F_OK) != 0)
        return Fail(CommError::Kind::NoSuchPort,
                    QStringLiteral("%1: no such device").arg(PortLabel()));
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return Fail(CommError::Kind::PermissionDenied,
                    QStringLiteral("%1: permission denied").arg(PortLabel()));

    // The device itself, whatever name it was given: two names of one device share its lock.
    const QString device = PortLock::DeviceBehind(devicePath);
    // The lock is taken before the device opens, under the device's own name. Notes on stale lock
    // files it cleared become the open note even when the lock is refused.
    const std::optional<CommError> refused = m_lock.Take(device, devicePath, PortLabel());
    m_openNote = m_lock.Notes().join(QLatin1Char('\n'));
    if (refused) {
        m_lastError = *refused;
        m_lastError.Device = devicePath;
        return false;
    }
    // A failed open must not keep the lock, or the device would stay marked as held by this
    // process.
    if (!OpenHeldDevice(device, accept)) {
        m_lock.Release();
        return false;
    }
    m_stableDevice = StableDevicePath(devicePath);
    return true;
}

bool SerialPort::OpenHeldDevice(const QString& device, const DeviceCheck& accept)
{
    // Without waiting for a modem's carrier, and never as the process's controlling terminal.
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // open() errors map onto the kinds callers report: a vanished device, missing permission, or
    // an exclusive hold by another program (EBUSY). Anything else keeps the system's text.
    if (fd < 0) {
        const int error = errno;
        switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Fail(CommError::Kind::NoSuchPort,
                        QStringLiteral("%1: no such device").arg(PortLabel()));
        case EACCES:
        case EPERM:
            return Fail(CommError::Kind::PermissionDenied,
                        QStringLiteral("%1: permission denied").arg(PortLabel()));
        case EBUSY:
            return Fail(CommError::Kind::PortInUse,
                        QStringLiteral("%1 is in use by another program, which opened it for "
                                       "itself alone")
                            .arg(PortLabel()));
        default:
            return Fail(CommError::Kind::Failed,
                        QStringLiteral("%1: %2").arg(PortLabel(), SystemError(error)));
        }
    }
    if (::isatty(fd) == 0) {
        ::close(fd);
        return Fail(CommError::Kind::Failed,
                    QStringLiteral("%1 is not a serial port or terminal device").arg(PortLabel()));
    }
    // The identity is read from the open descriptor, not the path, so a device reached by a reused
    // name is judged by what it is. With accept given, an unreadable identity counts as a refusal.
    m_openedIdentity = DeviceIdentity::OfOpen(fd);
    if (accept && (!m_openedIdentity || !accept(*m_openedIdentity))) {
        ::close(fd);
        return Fail(CommError::Kind::NoSuchPort,
                    QStringLiteral("%1 leads to another device now, not the one that went away")
                        .arg(PortLabel()));
    }
    if (const std::optional<CommError> held = m_lock.Hold(fd, PortLabel())) {
        m_lock.Release();
        ::close(fd);
        m_lastError = *held;
        m_lastError.Device = m_devicePath;
        return false;
    }
    // Settings are applied before m_fd is set, so a refusal leaves PortOpen false with nothing to
    // close later.
    const QString refused = TerminalLine::Apply(fd, m_settings);
    if (!refused.isEmpty()) {
        m_lock.Release();
        ::close(fd);
        return FailSettings(m_settings, refused);
    }
    // m_fd must be set before the control lines are applied, since ApplyControlLine returns at
    // once while PortOpen is false.
    m_fd = fd;
    // The lines are a courtesy to the device; one without them still opens.
    ApplyControlLine(true, m_rts);
    ApplyControlLine(false, m_dtr);
    // Bytes that waited in the driver before the open belong to nobody.
    ::tcflush(m_fd, TCIFLUSH);
    // ClosePort leaves m_hangUpCheckQueued as it was, and Pump never re-watches while it is set,
    // so a new descriptor starts with it cleared.
    m_head = m_tail = m_unannounced = 0;
    m_hangUpCheckQueued = false;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SerialPort::Pump);
    return true;
}

void SerialPort::WatchDevice(bool watch)
{
    if (m_notifier)
        m_notifier->setEnabled(watch);
}

void SerialPort::ClosePort()
{
    m_pumpTimer.stop();
    // Closing may come from the receive handler, inside the notifier's own signal.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // release() hands the notifier to deleteLater, so it is destroyed once control is back in
        // the event loop rather than inside its own signal.
        m_notifier.release()->deleteLater();
    }
    m_lock.Release();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_head = m_tail = m_unannounced = 0;
}

bool SerialPort::Refill()
{
    // Refill runs only when the buffer is empty, so it reads from offset 0 up to the whole buffer.
    ssize_t count = -1;
    do {
        count = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        // Nothing waits, or the device has gone: a hang-up reads as an end or an error, which the
        // check tells apart once the stack has unwound.
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // A hung-up descriptor stays readable, so watching stops to keep it from firing Pump
            // over and over. Only one check is queued, however many reads fail.
            WatchDevice(false);
            if (!m_hangUpCheckQueued) {
                m_hangUpCheckQueued = true;
                QTimer::singleShot(0, this, &SerialPort::CheckHangUp);
            }
        }
        return false;
    }
    m_head = 0;
    m_tail = count;
    m_unannounced += count;
    // Until these are read, the device keeps what else comes.
    WatchDevice(false);
    // By index: a hook may remove itself.
    for (std::size_t i = 0; i < m_readHooks.size(); ++i)
        m_readHooks[i].second(QByteArrayView(m_buffer.data(), count));
    return true;
}

void SerialPort::SetReadHook(const void* owner, ReadHook hook)
{
    const auto own = std::find_if(m_readHooks.begin(), m_readHooks.end(),
                                  [owner](const auto& entry) { return entry.first == owner; });
    if (own != m_readHooks.end())
        m_readHooks.erase(own);
    if (hook)
        m_readHooks.emplace_back(owner, std::move(hook));
}

// Each pass raises one event per byte still owed while a handler is set, RThreshold is positive
// and at least RThreshold bytes wait. For example, with RThreshold 1, 3 bytes read and InputLen 1,
// it raises three events, then tries a refill that finds nothing, and the pass ends.
void SerialPort::Pump()
{
    // A handler that runs a nested event loop must not see a second dispatch inside its own.
    if (m_dispatching || !PortOpen())
        return;
    m_dispatching = true;
    int budget = EventsPerPass;
    while (budget > 0 && PortOpen()) {
        if (m_head == m_tail) {
            // A drained buffer drops owed events: bytes the handler took in bulk need no more, and
            // the next read counts afresh.
            m_unannounced = 0;
            if (!Refill())
                break;
        }
        // When fewer than RThreshold bytes wait, the pass ends. Those bytes stay buffered, with
        // the device unwatched, until Input takes them.
        if (m_rThreshold <= 0 || m_unannounced <= 0 || m_tail - m_head < m_rThreshold || !m_onComm)
            break;
        --m_unannounced;
        --budget;
        m_commEvent = CommEvReceive;
        m_onComm();
    }
    m_dispatching = false;
    if (!PortOpen())
        return;
    // A pending hang-up check turned watching off on purpose, so only an empty buffer without one
    // re-enables it.
    if (m_head == m_tail && !m_hangUpCheckQueued)
        WatchDevice(true);
    if (budget == 0)
        m_pumpTimer.start();
}

void SerialPort::CheckHangUp()
{
    m_hangUpCheckQueued = false;
    if (!PortOpen())
        return;
    // A zero-timeout poll separates a real hang-up (POLLHUP, POLLERR, POLLNVAL, or a failing poll)
    // from a read that only found nothing.
    pollfd descriptor{m_fd, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, 0);
    const bool gone = ready < 0 || (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (!gone) {
        // A spurious empty read: watch again.
        WatchDevice(true);
        Pump();
        return;
    }
    const QString label = PortLabel();
    ClosePort();
    // The error is recorded after closing and before the signal, so Disconnected's handlers see a
    // closed port and a DeviceLost error naming the device.
    Fail(CommError::Kind::DeviceLost, QStringLiteral("%1: the device went away").arg(label));
    emit Disconnected();
}

int ReceivedValue(SerialPort& port)
{
    const std::optional<QByteArrayView> text = port.Input();
    // The byte is read as unsigned, so 0xFF gives 255, not -1. A real zero byte also gives 0.
    return text && !text->isEmpty() ? static_cast<unsigned char>(text->front()) : 0;
}
