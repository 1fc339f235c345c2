#pragma once

#include "port/SerialPort.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class CaptureWriter;

// A capture of the port's reads in the capture file format (the one verbanel-log --raw writes),
// taken while the program goes on showing the link: from Start until Stop, or until a write
// fails, which ends it with the file cut back to its last whole line.
class LinkCapture : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    explicit LinkCapture(SerialPort& port, QObject* parent = nullptr);
    ~LinkCapture() override;

    // Creates the file new and only ours (CaptureWriter::Create) and records every read from now
    // on. False, with Error() saying why in one line, when the file cannot be written.
    bool Start(const QString& path);
    // Writes what is gathered and closes the file. False, with Error(), when a write failed.
    bool Stop();

    bool Running() const { return m_running; }
    const QString& Path() const { return m_path; }
    // The file's size so far, in bytes.
    qint64 FileBytes() const;
    // From Start to now, or to the end.
    Clock::duration Duration() const;
    // Why the last capture failed, one line; empty when it did not.
    const QString& Error() const { return m_error; }

signals:
    // A failed write ended the capture; Error() says why.
    void Failed();

private:
    void OnRead(QByteArrayView bytes);
    void FlushNow();
    // After a failed write: the rest of the capture is given up and its file closed and cut
    // back to whole lines.
    void EndFailed();
    void Finish();

    SerialPort& m_port;
    std::unique_ptr<CaptureWriter> m_writer;
    QString m_path;
    QString m_error;
    bool m_running = false;
    bool m_failing = false;
    Clock::time_point m_start{};
    Clock::time_point m_end{};
    QTimer m_flush;
};
