/*
 * Sorts the system's serial ports into the order that numbers them, maps a port number to a
 * device, and finds a name a device keeps across replugging. NaturalCompare gives PortNameLess its
 * digit-aware order. NumberedSystemPorts sorts with PortNameLess, and ResolvePortDevice indexes
 * that sorted list when the lookup names no device.
 */
#include "port/PortDevices.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Names starting ttyUSB or ttyACM count as adapters and sort ahead of all others.
bool IsAdapter(const QString& name)
{
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// Compares runs of digits by value, so that numbered devices sort as a person counts them.
int NaturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Skip leading zeros, then the longer run of digits is the larger number.
            while (i + 1 < a.size() && a[i] == u'0' && a[i + 1].isDigit())
                ++i;
            while (j + 1 < b.size() && b[j] == u'0' && b[j + 1].isDigit())
                ++j;
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit())
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit())
                ++jEnd;
            // Once leading zeros are gone, the shorter run is the smaller number: "ttyS2" against
            // "ttyS10" gives runs "2" and "10", so -1.
            if (iEnd - i != jEnd - j)
                return iEnd - i < jEnd - j ? -1 : 1;
            // Runs of equal length compare character by character, which matches their numeric
            // order.
            if (const int c = a.mid(i, iEnd - i).compare(b.mid(j, jEnd - j)); c != 0)
                return c;
            i = iEnd;
            j = jEnd;
        } else if (a[i] != b[j]) {
            return a[i] < b[j] ? -1 : 1;
        } else {
            ++i;
            ++j;
        }
    }
    // One name ran out first, so the name that is a prefix of the other sorts first.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names equal by value, such as "ttyS01" and "ttyS1", fall back to plain comparison, so
    // "ttyS01" sorts first and the order stays total.
    return a.compare(b);
}

} // namespace

bool PortNameLess(const QString& a, const QString& b)
{
    const bool adapterA = IsAdapter(a);
    const bool adapterB = IsAdapter(b);
    if (adapterA != adapterB)
        return adapterA;
    return NaturalCompare(a, b) < 0;
}

QList<QSerialPortInfo> NumberedSystemPorts()
{
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return PortNameLess(a.portName(), b.portName());
    });
    return ports;
}

std::optional<PortDevice> ResolvePortDevice(int portNumber, const PortDeviceLookup& lookup)
{
    // Numbers start at 1; zero and negatives have no device.
    if (portNumber < 1)
        return std::nullopt;
#ifdef Q_OS_WIN
    Q_UNUSED(lookup);
    const QString name = QStringLiteral("COM%1").arg(portNumber);
    return PortDevice{name, QSerialPortInfo(name).description()};
#else
    if (lookup) {
        const QString named = lookup(portNumber).trimmed();
        // Blank text from the lookup falls through to the system list.
        if (!named.isEmpty())
            return PortDevice{named, QSerialPortInfo(named).description()};
    }
    const QList<QSerialPortInfo> ports = NumberedSystemPorts();
    // The number is a 1-based index: with three ports listed, 4 gives nothing.
    if (portNumber > ports.size())
        return std::nullopt;
    const QSerialPortInfo& info = ports[portNumber - 1];
    return PortDevice{info.systemLocation(), info.description()};
#endif
}

QString StableDevicePath(const QString& path, const QString& byIdDir)
{
    const QFileInfo device(path);
    // A symbolic link already outlasts replugging and is kept as given.
    if (device.isSymLink())
        return path;
    const QString target = device.canonicalFilePath();
    // The canonical path is empty when the path leads nowhere.
    if (target.isEmpty())
        return path;
    const QFileInfoList links =
        QDir(byIdDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return path;
}
