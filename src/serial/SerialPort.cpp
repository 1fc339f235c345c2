/*
 * Drives a serial port through property-style setters (port number, settings text, RThreshold,
 * InputLen, RTS, DTR, open state), each returning false with the reason recorded by Fail. Opening
 * resolves the port number to a device, takes PortLock before QSerialPort opens it, then applies
 * the settings and control lines and discards pending input. Refill moves received bytes from
 * QSerialPort into m_buffer, and Input hands out slices of it. Pump, run on readyRead and through
 * a zero-interval single-shot timer, calls the comm handler while enough bytes wait, capped per
 * pass. Read and resource errors queue CheckHangUp, which closes the port and emits Disconnected
 * when poll finds the device gone.
 */
#include "SerialPort.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// Receive events handed out per pass of the event loop, so that a flood never starves timers
// and clicks; the rest waits for the next pass.
constexpr int EventsPerPass = 4096;

// QSerialPort stops reading from the device when this much waits unread, so a reader that
// falls behind pushes back on the sender instead of growing a backlog.
constexpr qint64 QtReadBufferSize = 64 * 1024;

QSerialPort::Parity QtParity(char parity)
{
    switch (parity) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    case 'M':
        return QSerialPort::MarkParity;
    case 'S':
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits QtStopBits(LineSettings::StopBits stop)
{
    switch (stop) {
    case LineSettings::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case LineSettings::StopBits::Two:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent)
{
    // The cap QtReadBufferSize explains, set once for every later open.
    m_port.setReadBufferSize(QtReadBufferSize);
    // Single-shot with interval 0: each start() runs Pump once on a later pass of the event loop,
    // and a start while pending only reschedules it.
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    connect(&m_pumpTimer, &QTimer::timeout, this, &SerialPort::Pump);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::Pump);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::OnPortError);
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

bool SerialPort::Fail(CommError::Kind code, const QString& text)
{
    // The device path at the time of failure goes into the error; before the first open it may be
    // empty.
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
    // For example port 3 opened as /dev/ttyUSB0 reads "COM 3 (/dev/ttyUSB0)".
    const QString label = QStringLiteral("COM %1").arg(m_commPort);
    return m_devicePath.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, m_devicePath);
}

bool SerialPort::SetCommPort(int portNumber)
{
    if (portNumber < 1 || portNumber > 255)
        return Fail(CommError::Kind::InvalidValue,
                    QStringLiteral("Port number %1 is not between 1 and 255").arg(portNumber));
    // The number is resolved to a device only at open, so changing it while open is refused.
    if (m_port.isOpen())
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
    // While open the settings take effect at once; while closed they are only stored and applied
    // at the next open.
    if (m_port.isOpen() && !Configure(*settings)) {
        // The reason is taken before reapplying the old settings replaces the port's error.
        const QString reason = m_port.errorString();
        // The previous settings are restored and m_settings keeps them, so a refusal changes
        // nothing.
        Configure(m_settings);
        return FailSettings(*settings, reason);
    }
    m_settings = *settings;
    return true;
}

bool SerialPort::Configure(const LineSettings& settings)
{
    // All four are tried, so that a refused one does not leave the others stale.
    bool ok = m_port.setBaudRate(settings.Baud);
    // Each call comes before `&& ok`, so every setter still runs after one has failed.
    ok = m_port.setParity(QtParity(settings.Parity)) && ok;
    ok = m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.DataBits)) && ok;
    ok = m_port.setStopBits(QtStopBits(settings.Stop)) && ok;
    ok = m_port.setFlowControl(QSerialPort::NoFlowControl) && ok;
    return ok;
}

bool SerialPort::SetRThreshold(int threshold)
{
    if (threshold < 0)
        return Fail(CommError::Kind::InvalidValue, QStringLiteral("RThreshold cannot be negative"));
    m_rThreshold = threshold;
    // A changed threshold may already be met by bytes waiting, so Pump is scheduled to look.
    if (m_port.isOpen())
        m_pumpTimer.start();
    return true;
}

bool SerialPort::SetInputLen(int length)
{
    if (length < 0)
        return Fail(CommError::Kind::InvalidValue, QStringLiteral("InputLen cannot be negative"));
    // Zero means Input returns all that waits in the buffer.
    m_inputLen = length;
    return true;
}

std::optional<QByteArrayView> SerialPort::Input()
{
    // Nullopt only when closed; when nothing has arrived the result is an empty view.
    if (!m_port.isOpen()) {
        Fail(CommError::Kind::PortNotOpen, QStringLiteral("The port is not open"));
        return std::nullopt;
    }
    // m_buffer is refilled only when drained, so a returned view stays valid until the next Refill
    // writes over it from index 0.
    if (m_head == m_tail && !Refill())
        return QByteArrayView();
    qsizetype count = m_tail - m_head;
    // With 100 bytes waiting and InputLen 10, ten are returned and 90 remain for later calls.
    if (m_inputLen > 0 && count > m_inputLen)
        count = m_inputLen;
    const QByteArrayView text(m_buffer.data() + m_head, count);
    m_head += count;
    // Outside a handler a drained buffer schedules Pump, so bytes already in QSerialPort are read
    // without waiting for another readyRead; inside Pump the loop refills by itself.
    if (m_head == m_tail && !m_dispatching)
        m_pumpTimer.start();
    return text;
}

bool SerialPort::ApplyControlLine(bool rts, bool on)
{
    // While closed only the caller stores the value; OpenDevice applies the stored lines after
    // opening.
    if (!m_port.isOpen())
        return true;
    if (rts ? m_port.setRequestToSend(on) : m_port.setDataTerminalReady(on))
        return true;
    // A device without modem-control lines (a pseudo-terminal) simply has nothing to set.
    if (m_port.error() == QSerialPort::UnsupportedOperationError) {
        m_port.clearError();
        return true;
    }
    const QString reason = m_port.errorString();
    // Cleared so the failure does not show up in later error() checks.
    m_port.clearError();
    return Fail(
        CommError::Kind::Failed,
        QStringLiteral("%1: cannot set %2: %3").arg(PortLabel(), rts ? "RTS" : "DTR", reason));
}

bool SerialPort::SetRTSEnable(bool on)
{
    // On failure the stored value stays as it was, so the next open applies the old state.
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
    if (m_port.isOpen())
        return Fail(CommError::Kind::PortAlreadyOpen,
                    QStringLiteral("%1 is already open").arg(PortLabel()));

    const std::optional<PortDevice> device = ResolvePortDevice(m_commPort, m_lookup);
    if (!device) {
        // Cleared so the error and PortLabel carry no path from an earlier open.
        m_devicePath.clear();
        return Fail(CommError::Kind::NoSuchPort,
                    QStringLiteral("COM %1: this system has no serial port with that number")
                        .arg(m_commPort));
    }
    return OpenDevice(device->Path);
}

bool SerialPort::OpenDevice(const QString& devicePath)
{
    if (m_port.isOpen())
        return Fail(CommError::Kind::PortAlreadyOpen,
                    QStringLiteral("%1 is already open").arg(PortLabel()));
    m_devicePath = devicePath;
    m_openNote.clear();
#ifdef Q_OS_UNIX
    const QByteArray path = devicePath.toLocal8Bit();
    if (::access(path.constData(), F_OK) != 0)
        return Fail(CommError::Kind::NoSuchPort,
                    QStringLiteral("%1: no such device").arg(PortLabel()));
    const bool permitted = ::access(path.constData(), R_OK | W_OK) == 0;
    // Only EACCES is refused here; when access fails for another reason the open goes on, and
    // `permitted` later tells how to read Qt's permission error.
    if (!permitted && errno == EACCES)
        return Fail(CommError::Kind::PermissionDenied,
                    QStringLiteral("%1: permission denied").arg(PortLabel()));
#else
    const bool permitted = true;
#endif

    // The device itself, whatever name it was given: two names of one device share its lock.
    const QString resolved = QFileInfo(devicePath).canonicalFilePath();
    // canonicalFilePath is empty when the path cannot be resolved; the path as given is used then.
    const QString device = resolved.isEmpty() ? devicePath : resolved;
    const std::optional<CommError> refused = m_lock.Take(device, devicePath, PortLabel());
    // The notes are kept even when the port is refused, since removing stale locks has already
    // happened.
    m_openNote = m_lock.Notes().join(QLatin1Char('\n'));
    if (refused) {
        m_lastError = *refused;
        m_lastError.Device = devicePath;
        return false;
    }
    m_port.setPortName(device);
    // Applied before opening so QSerialPort opens with them; refusals are ignored here and only
    // the second pass after the open counts.
    Configure(m_settings);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        const QString reason = m_port.errorString();
        m_port.clearError();
        // The lock taken above is let go, since the device did not open.
        m_lock.Release();
        switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return Fail(CommError::Kind::NoSuchPort,
                        QStringLiteral("%1: no such device").arg(PortLabel()));
        case QSerialPort::PermissionError:
            // Qt reports the lock of a device held elsewhere as a permission error.
            if (permitted)
                return Fail(CommError::Kind::PortInUse,
                            QStringLiteral("%1 is in use by another program").arg(PortLabel()));
            return Fail(CommError::Kind::PermissionDenied,
                        QStringLiteral("%1: permission denied").arg(PortLabel()));
        case QSerialPort::UnsupportedOperationError:
            return FailSettings(m_settings, reason);
        default:
            return Fail(CommError::Kind::Failed, QStringLiteral("%1: %2").arg(PortLabel(), reason));
        }
    }
#ifdef Q_OS_UNIX
    // After the open, since Hold rewrites the lock file QSerialPort made on opening.
    m_lock.Hold(m_port.handle());
#endif
    if (!Configure(m_settings)) {
        const QString reason = m_port.errorString();
        // ClosePort also releases the lock, so a failed configure leaves nothing held.
        ClosePort();
        return FailSettings(m_settings, reason);
    }
    // The lines are a courtesy to the device; one without them still opens.
    ApplyControlLine(true, m_rts);
    ApplyControlLine(false, m_dtr);
    // Bytes that waited in the driver before the open belong to nobody.
    m_port.clear(QSerialPort::Input);
    m_port.clearError();
    // No bytes or counts from an earlier open survive into this one.
    m_head = m_tail = m_unannounced = 0;
    m_hangUpCheckQueued = false;
    m_stableDevice = StableDevicePath(devicePath);
    return true;
}

void SerialPort::ClosePort()
{
    // Stopped first so no queued Pump runs against a closed port.
    m_pumpTimer.stop();
    if (m_port.isOpen())
        m_port.close();
    m_lock.Release();
    m_port.clearError();
    m_head = m_tail = m_unannounced = 0;
}

bool SerialPort::Refill()
{
    // Reads at most the buffer's size; 0 or an error returns false and leaves head and tail as
    // they were.
    const qint64 count = m_port.read(m_buffer.data(), static_cast<qint64>(m_buffer.size()));
    if (count <= 0)
        return false;
    m_head = 0;
    m_tail = count;
    m_unannounced += count;
    // The hook sees each chunk once, as it is read, whether or not anyone calls Input.
    if (m_readHook)
        m_readHook(QByteArrayView(m_buffer.data(), count));
    return true;
}

void SerialPort::Pump()
{
    // A handler that runs a nested event loop must not see a second dispatch inside its own.
    if (m_dispatching || !m_port.isOpen())
        return;
    m_dispatching = true;
    int budget = EventsPerPass;
    while (budget > 0 && m_port.isOpen()) {
        // A drained buffer means every byte has been handed out, so the count of unannounced bytes
        // starts over with the next chunk.
        if (m_head == m_tail) {
            m_unannounced = 0;
            if (!Refill())
                break;
        }
        // Stops when RThreshold is 0, when every byte is announced, when fewer than RThreshold
        // bytes wait, or when no handler is set. With RThreshold 1 and 3 bytes refilled, a handler
        // reading one byte per call is called three times; one reading all on its first call
        // drains the buffer, so the loop refills instead.
        if (m_rThreshold <= 0 || m_unannounced <= 0 || m_tail - m_head < m_rThreshold || !m_onComm)
            break;
        --m_unannounced;
        --budget;
        m_commEvent = CommEvReceive;
        m_onComm();
    }
    m_dispatching = false;
    // Only a spent budget reschedules; otherwise the next readyRead or a draining Input call
    // starts the next pass.
    if (budget == 0 && m_port.isOpen())
        m_pumpTimer.start();
}

void SerialPort::OnPortError(QSerialPort::SerialPortError error)
{
    // Other errors do not mean the device may be gone and are left to QSerialPort.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    // Closing here would delete QSerialPort's notifier inside its own handler; look once the
    // stack has unwound. Qt may repeat the error many times before then.
    if (!m_hangUpCheckQueued) {
        m_hangUpCheckQueued = true;
        QTimer::singleShot(0, this, &SerialPort::CheckHangUp);
    }
}

void SerialPort::CheckHangUp()
{
    // Cleared first so an error after this check can queue another.
    m_hangUpCheckQueued = false;
    if (!m_port.isOpen())
        return;
    bool gone = true;
#ifdef Q_OS_UNIX
    // A zero timeout: poll only reports the descriptor's state and never waits.
    pollfd descriptor{static_cast<int>(m_port.handle()), POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, 0);
    // Gone when poll itself fails or reports a hangup, an error or an invalid descriptor.
    gone = ready < 0 || (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#endif
    if (!gone) {
        // A spurious empty read: QSerialPort re-arms its notifier on the next read.
        m_port.clearError();
        Pump();
        return;
    }
    const QString label = PortLabel();
    ClosePort();
    // Recorded before the signal so a slot connected to Disconnected finds the DeviceLost error.
    Fail(CommError::Kind::DeviceLost, QStringLiteral("%1: the device went away").arg(label));
    emit Disconnected();
}

int ReceivedValue(SerialPort& port)
{
    const std::optional<QByteArrayView> text = port.Input();
    // The next byte as 0 to 255, or 0 when the port is closed or nothing waits; with InputLen 0
    // Input hands out the whole waiting slice, so the bytes after the first leave the buffer as
    // well.
    return text && !text->isEmpty() ? static_cast<unsigned char>(text->front()) : 0;
}
