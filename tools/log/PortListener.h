#pragma once

#include "link/LinkDecoder.h"
#include "link/LinkRunStats.h"
#include "port/SerialPort.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

// What one device gave while --find listened to it.
struct PortHearing
{
    int Number = 0; // the port number that opens it; 0 when no number does
    QString Device;
    // Why it would not open, with the advice the access diagnosis has; nothing when it opened.
    std::optional<QString> OpenFailure;
    // What opening it did beyond opening (a stale lock file removed), one sentence each.
    QStringList Notes;
    // For a port in use, the process that holds it and its name, where known.
    std::optional<qint64> HolderPid;
    QString HolderName;
    // The holder is another verbanel-log --find, which only listens too: no sign of the interface.
    bool HolderFinding = false;
    std::uint64_t Bytes = 0;
    // Over the time it listened: frames, their rate, gaps and stray bytes.
    LinkFigures Link;
    // Frames by format and channels present.
    std::map<std::pair<FrameFormat, int>, std::uint64_t> Kinds;
};

// Listens to one device for --find: opens it as Verbanel opens a port, RTS on and DTR off (an
// interface may draw its power from RTS), writes nothing, and decodes what comes with Verbanel's
// decoder.
class PortListener
{
public:
    PortListener(int number, const QString& device);

    // Opens the device at the line settings, which the caller has found acceptable; false, with
    // the reason in the hearing, when it will not open.
    bool Open(const QString& settings);
    // Closes the device and tells what came from its opening until `end`.
    PortHearing Finish(LinkStats::TimePoint end);

private:
    void FindHolder(const CommError& error);

    SerialPort m_port;
    LinkDecoder<LinkRunStats> m_link;
    PortHearing m_hearing;
};
