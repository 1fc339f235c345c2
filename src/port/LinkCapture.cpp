/*
 * Records every serial-port read into a capture file through CaptureWriter. Start hooks OnRead
 * into the port and starts a one-second timer calling FlushNow; a failed record or flush leads to
 * EndFailed, which calls Stop and emits Failed. Stop closes the writer and calls Finish to unhook
 * and reset; after a failed close the file is cut back to its last whole line.
 */
#include "port/LinkCapture.h"

#include "capture/CaptureWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Cuts the file back to just after its last line end, so that a write the disk cut short leaves
// no half line. An empty string when done, else why not.
QString CutToWholeLines(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    off_t end = ::lseek(fd, 0, SEEK_END);
    char block[4096];
    off_t keep = 0;
    // Blocks of up to 4096 bytes are read backwards from the end until one holds a line end; for a
    // 10000-byte file whose last line end is at offset 9000, the first block (5904 to 10000) finds
    // it and keep becomes 9001.
    while (end > 0 && keep == 0) {
        const off_t from = end > off_t(sizeof block) ? end - off_t(sizeof block) : 0;
        const ssize_t count = ::pread(fd, block, static_cast<std::size_t>(end - from), from);
        if (count <= 0)
            break;
        for (ssize_t i = count; i > 0; --i) {
            if (block[i - 1] == '\n') {
                keep = from + i;
                break;
            }
        }
        end = from;
    }
    QString error;
    // When no line end is found keep stays 0 and the file is emptied.
    if (::ftruncate(fd, keep) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return error;
}

} // namespace

LinkCapture::LinkCapture(SerialPort& port, QObject* parent) : QObject(parent), m_port(port)
{
    // Whole lines reach the disk at least once a second, also when nothing comes.
    m_flush.setInterval(1000);
    connect(&m_flush, &QTimer::timeout, this, &LinkCapture::FlushNow);
}

LinkCapture::~LinkCapture()
{
    Stop();
}

bool LinkCapture::Start(const QString& path)
{
    // Ends any capture still running, so its file is closed before the new one is created.
    Stop();
    m_error.clear();
    m_path = path;
    m_start = Clock::now();
    std::string error;
    m_writer = CaptureWriter::Create(QFile::encodeName(path).toStdString(), m_start, error);
    if (!m_writer) {
        m_error = QString::fromStdString(error);
        return false;
    }
    m_running = true;
    m_failing = false;
    // The hook is keyed by this object, which Finish uses to take it away again.
    m_port.SetReadHook(this, [this](QByteArrayView bytes) { OnRead(bytes); });
    m_flush.start();
    return true;
}

void LinkCapture::OnRead(QByteArrayView bytes)
{
    if (m_failing)
        return;
    m_writer->Record(Clock::now(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     static_cast<std::size_t>(bytes.size()));
    if (!m_writer->Error().empty()) {
        // Not here: this runs inside the port's read, whose hook it would take away.
        m_failing = true;
        QMetaObject::invokeMethod(this, &LinkCapture::EndFailed, Qt::QueuedConnection);
    }
}

void LinkCapture::FlushNow()
{
    if (m_running && !m_failing && !m_writer->Flush()) {
        m_failing = true;
        EndFailed();
    }
}

bool LinkCapture::Stop()
{
    // Called again after a capture ended, it tells whether that capture ended without error.
    if (!m_running)
        return m_error.isEmpty();
    const bool written = m_writer->Close();
    if (!written)
        m_error = QString::fromStdString(m_writer->Error());
    // Finish drops the writer before the file is reopened for cutting.
    Finish();
    if (!written) {
        const QString cut = CutToWholeLines(m_path);
        if (!cut.isEmpty())
            m_error += QStringLiteral("; its last line could not be cut off: ") + cut;
    }
    return written;
}

void LinkCapture::EndFailed()
{
    // A queued call from OnRead may arrive after Stop already ended the capture.
    if (!m_running)
        return;
    Stop();
    emit Failed();
}

void LinkCapture::Finish()
{
    m_port.SetReadHook(this, {});
    m_flush.stop();
    m_writer.reset();
    m_running = false;
    m_failing = false;
    m_end = Clock::now();
}

qint64 LinkCapture::FileBytes() const
{
    return QFileInfo(m_path).size();
}

LinkCapture::Clock::duration LinkCapture::Duration() const
{
    // Before any Start m_start still holds its default, and the duration is zero.
    if (m_start == Clock::time_point{})
        return {};
    return (m_running ? Clock::now() : m_end) - m_start;
}
