#pragma once

#include "CommError.h"
#include "LineSettings.h"
#include "PortDevices.h"
#include "PortLock.h"

#include <QByteArrayView>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

// The program's serial port: the properties and the receive event that the program expects of a
// serial communications component, over QSerialPort. Every set either takes effect or returns
// false with LastError() telling why, changing nothing.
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
    qint64 InBufferCount() const { return (m_tail - m_head) + m_port.bytesAvailable(); }

    bool RTSEnable() const { return m_rts; }
    [[nodiscard]] bool SetRTSEnable(bool on);

    bool DTREnable() const { return m_dtr; }
    [[nodiscard]] bool SetDTREnable(bool on);

    bool PortOpen() const { return m_port.isOpen(); }
    // Opening respects another program's hold on the device (PortLock) and holds it in turn until
    // the port closes; a device that another program holds fails with PortInUse.
    [[nodiscard]] bool SetPortOpen(bool open);
    // What the last open attempt did beyond opening (stale lock files it removed), one sentence a
    // line; empty when nothing, and once the port is closed.
    const QString& OpenNote() const { return m_openNote; }

    // The device of the last open attempt; empty before one.
    const QString& DevicePath() const { return m_devicePath; }
    // Opens this device rather than the one the port number leads to, with the port's settings:
    // for finding a device again after it went away.
    [[nodiscard]] bool OpenDevice(const QString& devicePath);
    // Where the device opened last can be found again once it went away: its name under
    // /dev/serial/by-id where it has one (a re-plugged adapter may come back as another
    // ttyUSB), else the path it was opened by.
    const QString& StableDevice() const { return m_stableDevice; }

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
    // them: for recording the link. Once per read, never per byte; none by default.
    using ReadHook = std::function<void(QByteArrayView bytes)>;
    void SetReadHook(ReadHook hook) { m_readHook = std::move(hook); }

signals:
    // The open port closed itself because its device went away.
    void Disconnected();

private:
    bool Fail(CommError::Kind code, const QString& text);
    bool FailSettings(const LineSettings& settings, const QString& reason);
    QString PortLabel() const;
    bool Configure(const LineSettings& settings);
    bool ApplyControlLine(bool rts, bool on);
    void ClosePort();
    bool Refill();
    void Pump();
    void OnPortError(QSerialPort::SerialPortError error);
    void CheckHangUp();

    QSerialPort m_port;
    PortLock m_lock;
    QString m_devicePath; // of the last open attempt
    QString m_openNote;
    QString m_stableDevice;
    PortDeviceLookup m_lookup;
    CommHandler m_onComm;
    ReadHook m_readHook;
    int m_commPort = 1;
    LineSettings m_settings;
    int m_rThreshold = 0;
    int m_inputLen = 0;
    bool m_rts = false;
    bool m_dtr = false;
    int m_commEvent = 0;
    CommError m_lastError;

    // Bytes taken from QSerialPort and not yet read through Input.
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
