#pragma once

#include "port/CommError.h"
#include "port/DeviceIdentity.h"
#include "port/LineSettings.h"
#include "port/PortDevices.h"
#include "port/PortLock.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSocketNotifier;

// The program's serial port: the properties and the receive event that the program expects of a
// serial communications component, over the device's own descriptor and termios (TerminalLine),
// read when the event loop sees bytes waiting. Every set either takes effect or returns false with
// LastError() telling why, changing nothing.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    // CommEvent codes; only Receive is raised by this component.
    static constexpr int CommEvReceive = 2;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Where port numbers lead; the system's own numbering when unset.
    void SetDeviceLookup(PortDeviceLookup lookup);
    // Where device lock files are looked for and ours is kept; the system's lock directories when
    // unset.
    void SetLockDirectories(QStringList directories);
    const QStringList& LockDirectories() const { return m_lock.Directories(); }
    // Where the device's other names are found as links (its lock may go by any of them);
    // /dev/serial/by-id and /dev/serial/by-path when unset.
    void SetAliasDirectories(QStringList directories);
    const QStringList& AliasDirectories() const { return m_lock.AliasDirectories(); }
    // A port opened by its path and no number: its messages name the device alone, never a
    // "COM n" it does not have.
    void SetNamedByPath(bool byPath) { m_namedByPath = byPath; }

    int CommPort() const { return m_commPort; }
    [[nodiscard]] bool SetCommPort(int portNumber);

    QString Settings() const { return m_settings.Text(); }
    [[nodiscard]] bool SetSettings(const QString& text);

    int RThreshold() const { return m_rThreshold; }
    [[nodiscard]] bool SetRThreshold(int threshold);

    int InputLen() const { return m_inputLen; }
    [[nodiscard]] bool SetInputLen(int length);

    // Takes up to InputLen waiting bytes (all of them for 0); the view is empty when none waits
    // and stays valid until the next read. Nothing when the read fails (port closed).
    [[nodiscard]] std::optional<QByteArrayView> Input();

    // Bytes received and not yet read through Input.
    qint64 InBufferCount() const;

    bool RTSEnable() const { return m_rts; }
    [[nodiscard]] bool SetRTSEnable(bool on);

    bool DTREnable() const { return m_dtr; }
    [[nodiscard]] bool SetDTREnable(bool on);

    bool PortOpen() const { return m_fd >= 0; }
    // Opening respects another program's hold on the device (PortLock) and holds it in turn until
    // the port closes; a device that another program holds fails with PortInUse.
    [[nodiscard]] bool SetPortOpen(bool open);
    // What the last open attempt did beyond opening (stale lock files it removed), one sentence a
    // line; empty when nothing, and once the port is closed.
    const QString& OpenNote() const { return m_openNote; }

    // The device of the last open attempt; empty before one.
    const QString& DevicePath() const { return m_devicePath; }
    // Opens this device rather than the one the port number leads to, with the port's settings:
    // for finding a device again after it went away. With `accept`, the device once open is
    // given up, untouched, unless it accepts what the device is.
    using DeviceCheck = std::function<bool(const DeviceIdentity&)>;
    [[nodiscard]] bool OpenDevice(const QString& devicePath, const DeviceCheck& accept = {});
    // Where the device opened last can be found again once it went away: its name under
    // /dev/serial/by-id where it has one (a re-plugged adapter may come back as another
    // ttyUSB), else the path it was opened by.
    const QString& StableDevice() const { return m_stableDevice; }
    // What the device opened last was when it opened (none before an open): what it is, not the
    // name it was reached by, tells whether it can come back.
    const std::optional<DeviceIdentity>& OpenedIdentity() const { return m_openedIdentity; }

    int CommEvent() const { return m_commEvent; }

    const CommError& LastError() const { return m_lastError; }

    // The receive event and its one handler (the window's MSComm1_OnComm), raised on this
    // object's thread once for every received byte while at least RThreshold bytes wait (never
    // when RThreshold is 0), each call finishing before the next. A plain call rather than a Qt
    // signal: it runs for every byte, and a signal's dispatch would cost more than the rest of
    // the byte's path together.
    using CommHandler = std::function<void()>;
    void SetOnComm(CommHandler handler) { m_onComm = std::move(handler); }

    // Sees the bytes of each read of the device as they come, before any receive event for
    // them: for recording the link. Once per read, never per byte; none by default. Each owner
    // (a capture, the Link monitor's record of bytes) has one of its own; an empty one removes
    // it.
    using ReadHook = std::function<void(QByteArrayView bytes)>;
    void SetReadHook(const void* owner, ReadHook hook);

signals:
    // The open port closed itself because its device went away.
    void Disconnected();

private:
    bool Fail(CommError::Kind code, const QString& text);
    bool FailSettings(const LineSettings& settings, const QString& reason);
    QString PortLabel() const;
    // Opens the device that the lock now holds for us; false with LastError set, the lock let go.
    bool OpenHeldDevice(const QString& device, const DeviceCheck& accept);
    bool ApplyControlLine(bool rts, bool on);
    void ClosePort();
    bool Refill();
    void Pump();
    // The device is read only while the buffer is empty; bytes beyond wait in the device.
    void WatchDevice(bool watch);
    void CheckHangUp();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    PortLock m_lock;
    bool m_namedByPath = false;
    QString m_devicePath; // of the last open attempt
    QString m_openNote;
    QString m_stableDevice;
    std::optional<DeviceIdentity> m_openedIdentity;
    PortDeviceLookup m_lookup;
    CommHandler m_onComm;
    std::vector<std::pair<const void*, ReadHook>> m_readHooks;
    int m_commPort = 1;
    LineSettings m_settings;
    int m_rThreshold = 0;
    int m_inputLen = 0;
    bool m_rts = false;
    bool m_dtr = false;
    int m_commEvent = 0;
    CommError m_lastError;

    // Bytes taken from the device and not yet read through Input: all that is ever read ahead, so
    // that a reader that falls behind leaves the rest in the device and pushes back on the sender.
    std::array<char, 16384> m_buffer{};
    qsizetype m_head = 0;
    qsizetype m_tail = 0;
    qsizetype m_unannounced = 0; // received bytes whose OnComm is still due
    bool m_dispatching = false;
    bool m_hangUpCheckQueued = false;
    QTimer m_pumpTimer;
};

// The receive handler's read: one Input, whose first byte as 0 to 255; 0 for an empty or failed
// read.
int ReceivedValue(SerialPort& port);
