/*
 * Runs --find. It reads the settings file once, settles the line settings to listen at, and
 * gathers each distinct device that a port number or the system's port list leads to. It then
 * opens a PortListener on every device at once and lets the Qt event loop run until a single-shot
 * timer or a termination signal quits it. Each listener is finished at one shared end time, and
 * its hearing is printed with its notes. The hearings, with the settings file's facts, go to
 * FindConclusion. The exit code follows WhyNotAnInterface over all the hearings.
 */
#include "InterfaceSearch.h"

#include "FindReport.h"
#include "PortListener.h"

#include "lifecycle/TerminationSignals.h"
#include "link/NumberText.h"
#include "port/LineSettings.h"
#include "port/PortDevices.h"
#include "settings/PortFields.h"
#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One device to listen to, with the number Verbanel would open it under.
struct Target
{
    int Number = 0; // 0: no port number opens the device
    QString Device;
};

// Each device once, under the lowest number that opens it; the system's ports that no number
// opens (a "Port Devices" entry took their number) after them.
std::vector<Target> Targets(const ProfileFile& file)
{
    // Numbers resolve through the file's Port Devices entries first, as at start-up.
    const PortDeviceLookup lookup = StoredSettings::PortDevicesIn(file);
    const QList<QSerialPortInfo> system = NumberedSystemPorts();
    // The candidates are the Port Devices entries' numbers plus 1 up to the count of system ports,
    // capped at 255. Sorting and removing duplicates tries each number once, lowest first.
    // Example: entries 1 and 7 with three system ports give 1, 2, 3, 7.
    std::vector<int> numbers = StoredSettings::PortDeviceNumbers(file);
    for (qsizetype n = 1; n <= std::min<qsizetype>(system.size(), 255); ++n)
        numbers.push_back(static_cast<int>(n));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    std::vector<Target> targets;
    QStringList seen;
    // Devices are compared by canonical path, so a link and the device it names count as one. A
    // path that does not resolve gives an empty canonical path and is compared as written.
    const auto add = [&](int number, const QString& device) {
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const QString identity = canonical.isEmpty() ? device : canonical;
        if (seen.contains(identity))
            return;
        seen << identity;
        targets.push_back({number, device});
    };
    // A number that resolves to no device adds nothing.
    for (const int number : numbers) {
        if (const std::optional<PortDevice> device = ResolvePortDevice(number, lookup))
            add(number, device->Path);
    }
    // System ports whose device a number already added are dropped by the seen list; the rest are
    // kept with number 0.
    for (const QSerialPortInfo& port : system)
        add(0, port.systemLocation());
    return targets;
}

// The stored settings as start-up reads them, field by field from the end.
QString StoredLineSettings(const ProfileFile& file)
{
    // The stored text goes through PortFields and back, so the result is what PortFields makes of
    // it. It may still fail LineSettings::Parse, which FindInterface checks.
    PortFields fields;
    fields.TakeSettings(file.ReadSetting(StoredSettings::PortSection, StoredSettings::SettingsKey,
                                         StoredSettings::SettingsDefault));
    return QString::fromStdString(fields.PortSettingsText());
}

// What the advice must know of the settings file, read as start-up reads it.
FindSettings AdviceFacts(const ProfileFile& file, const QString& lineSettings)
{
    using namespace StoredSettings;
    FindSettings facts;
    // encodeName gives the path in the local 8-bit encoding, for printing in the advice.
    facts.Path = QFile::encodeName(file.Path()).toStdString();
    facts.LineSettings = lineSettings.toStdString();
    // Read through PortNumberFrom with its default, as start-up reads the stored port.
    facts.StoredPort =
        static_cast<int>(PortNumberFrom(file.ReadSetting(PortSection, PortKey, PortDefault)));
    facts.HasPortDevices = file.HasSection(PortDevicesSection);
    facts.Port1Device = file.ReadSetting(PortDevicesSection, "1", "");
    return facts;
}

} // namespace

int FindInterface(QCoreApplication& app, std::chrono::milliseconds listen,
                  const std::optional<QString>& settings, std::FILE* out)
{
    const ProfileFile file(SettingsFilePath());
    // value_or takes its argument eagerly, so the stored settings are read even when --settings is
    // given.
    QString lineSettings = settings.value_or(StoredLineSettings(file));
    // Given settings that fail to parse are a usage error: exit 2, with nothing opened. Stored
    // ones that fail fall back to the default with a note, and the run goes on.
    if (!LineSettings::Parse(lineSettings)) {
        if (settings) {
            std::fprintf(stderr, "verbanel-log: \"%s\" is not a line setting such as 19200,N,8,1\n",
                         qPrintable(lineSettings));
            return 2;
        }
        std::fprintf(out, "The stored port settings \"%s\" are not line settings; using %s.\n",
                     qPrintable(lineSettings), StoredSettings::SettingsDefault.data());
        lineSettings = QString::fromLatin1(StoredSettings::SettingsDefault);
    }

    const std::vector<Target> targets = Targets(file);
    const double seconds = std::chrono::duration<double>(listen).count();
    std::fprintf(out, "Listening for %s s to %zu %s at %s, writing nothing...\n",
                 NumberText(seconds).c_str(), targets.size(),
                 targets.size() == 1 ? "port" : "ports", qPrintable(lineSettings));
    // Flushed so that the line shows before the wait begins.
    std::fflush(out);

    // Caught before the ports open, so that no signal ends the program with their locks left
    // behind.
    TerminationSignals interrupt;
    QObject::connect(&interrupt, &TerminationSignals::Received, &app, &QCoreApplication::quit);
    std::vector<std::unique_ptr<PortListener>> listeners;
    for (const Target& target : targets) {
        // Each listener opens as soon as it is made, and the loop goes on to the next target
        // whatever the open did. What happened is read back through Finish.
        listeners.push_back(std::make_unique<PortListener>(target.Number, target.Device));
        listeners.back()->Open(lineSettings);
    }
    // With no targets there is nothing to wait for; the empty hearings still get a conclusion.
    if (!targets.empty()) {
        // The timer ends the wait after `listen`, and a signal ends it sooner. Either way exec
        // returns and the hearings are taken.
        QTimer::singleShot(listen, &app, &QCoreApplication::quit);
        app.exec();
    }

    // One end time for every listener, so all the figures close at the same moment.
    const LinkStats::TimePoint end = LinkStats::Clock::now();
    std::vector<PortHearing> hearings;
    for (const std::unique_ptr<PortListener>& listener : listeners) {
        hearings.push_back(listener->Finish(end));
        std::fprintf(out, "%s\n", HearingLine(hearings.back()).c_str());
        // A lock file removed on the way is said under its port.
        for (const QString& note : hearings.back().Notes)
            std::fprintf(out, "  %s\n", qPrintable(note));
    }
    const std::string conclusion = FindConclusion(hearings, AdviceFacts(file, lineSettings));
    std::fputs(conclusion.c_str(), out);
    // Exit 0 as soon as any hearing has no reason against being an interface, else 1.
    const bool found = std::any_of(hearings.begin(), hearings.end(), [](const PortHearing& h) {
        return WhyNotAnInterface(h).empty();
    });
    return found ? 0 : 1;
}
