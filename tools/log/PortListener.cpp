#include "PortListener.h"

#include "port/PortSetup.h"
#include "port/SystemAccessFacts.h"

#include <QFile>

namespace {

// The cause alone: the report's line names the port and the device already.
QString OpenFailureText(const CommError& error)
{
    QString text;
    switch (error.Code) {
    case CommError::Kind::PermissionDenied:
        text = QStringLiteral("permission denied");
        break;
    case CommError::Kind::PortInUse:
        text = QStringLiteral("in use by %1")
                   .arg(error.Holder.isEmpty() ? QStringLiteral("another program") : error.Holder);
        break;
    case CommError::Kind::NoSuchPort:
        text = QStringLiteral("no such device");
        break;
    default:
        text = error.Text;
        break;
    }
    const QString advice = SystemAccessFacts::Advice(error).Details;
    if (!advice.isEmpty())
        text += QStringLiteral(". ") + QString(advice).replace(u'\n', u' ');
    return text;
}

} // namespace

PortListener::PortListener(int number, const QString& device)
{
    m_hearing.Number = number;
    m_hearing.Device = device;
}

bool PortListener::Open(const QString& settings)
{
    // The number names the port in its messages. As Verbanel opens a port: an interface that
    // draws its power from RTS is silent without it.
    const PortSetup setup{.PortNumber =
                              m_hearing.Number > 0 ? std::optional(m_hearing.Number) : std::nullopt,
                          .Settings = settings,
                          .InputLen = 0};
    setup.Apply(m_port);
    m_port.SetOnComm([this] {
        const std::optional<QByteArrayView> input = m_port.Input();
        if (!input || input->isEmpty())
            return;
        const LinkStats::TimePoint now = LinkStats::Clock::now();
        m_hearing.Bytes += static_cast<std::uint64_t>(input->size());
        for (const char byte : *input) {
            for (const FrameDecoder::Decoded& decoded :
                 m_link.PushByte(static_cast<std::uint8_t>(byte), false)) {
                m_link.FrameAt(now, decoded);
                ++m_hearing.Kinds[{decoded.Frame.Format, decoded.Frame.PresentCount}];
            }
        }
    });
    // A device that no number opens is named by its path alone.
    m_port.SetNamedByPath(m_hearing.Number <= 0);
    const bool opened = m_port.OpenDevice(m_hearing.Device);
    m_hearing.Notes = m_port.OpenNote().split(u'\n', Qt::SkipEmptyParts);
    if (!opened) {
        const CommError& error = m_port.LastError();
        m_hearing.OpenFailure = OpenFailureText(error);
        if (error.Code == CommError::Kind::PortInUse)
            FindHolder(error);
        return false;
    }
    m_link.Start(LinkStats::Clock::now());
    return true;
}

// Who holds a port in use: the process its lock names, else one that has the device open (an
// flock() without a lock file).
void PortListener::FindHolder(const CommError& error)
{
    m_hearing.HolderPid = error.HolderPid;
    m_hearing.HolderName = error.HolderName;
    if (!m_hearing.HolderPid) {
        const qint64 own = SystemAccessFacts::OwnPid();
        for (const ProcessEntry& process : SystemAccessFacts::Processes(m_hearing.Device)) {
            if (process.HoldsDevice && process.Pid != own) {
                m_hearing.HolderPid = process.Pid;
                m_hearing.HolderName = process.Name;
                break;
            }
        }
    }
    if (m_hearing.HolderPid && m_hearing.HolderName == QLatin1String("verbanel-log")) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(*m_hearing.HolderPid));
        m_hearing.HolderFinding =
            command.open(QIODevice::ReadOnly) && command.read(4096).split('\0').contains("--find");
    }
}

PortHearing PortListener::Finish(LinkStats::TimePoint end)
{
    if (m_link.Started()) {
        (void)m_port.SetPortOpen(false);
        m_hearing.Link = m_link.Figures(end);
    }
    return m_hearing;
}
