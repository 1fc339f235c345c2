// Start-up reads and shutdown writes against a large settings file.
// Usage: profile_bench [FOLDER]  (the file goes into a temporary folder inside FOLDER, by default
// the system's; pass a folder on the disk that holds ~/.config to time real syncs).
#include "settings/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// With 15 rounds, Time's median is the 8th of the sorted timings.
constexpr int Repetitions = 15;
// GrownFile stops only once it has reached this size, so the file ends slightly past 1 MiB.
constexpr std::size_t FileSize = 1 << 20;

struct SettingKey
{
    std::string Section;
    std::string Key;
};

// Start-up's reads, in start-up's order; shutdown writes all but the port's.
std::vector<SettingKey> StartupKeys()
{
    // The list holds 2 + 4 + 2 + 16 = 24 keys, the start-up row's count. ShutdownWrites skips the
    // two Port Settings keys, which leaves the 22 writes.
    std::vector<SettingKey> keys = {{"Port Settings", "Port"}, {"Port Settings", "Settings"}};
    for (int channel = 1; channel <= 4; ++channel)
        keys.push_back({"Reverse Settings", "Channel" + std::to_string(channel)});
    keys.push_back({"Mode Settings", "Mode1"});
    keys.push_back({"Mode Settings", "Mode2"});
    for (int channel = 1; channel <= 8; ++channel) {
        keys.push_back({"Calibration", "Ch" + std::to_string(channel) + "Min"});
        keys.push_back({"Calibration", "Ch" + std::to_string(channel) + "Max"});
    }
    return keys;
}

// Values depend on the round, so consecutive rounds change the file. For example, round 3 writes
// Ch1Min=1003 and Mode1=1. Repeating the same round writes values the file already holds.
std::vector<ProfileWrite> ShutdownWrites(int round)
{
    std::vector<ProfileWrite> writes;
    for (const SettingKey& key : StartupKeys()) {
        if (key.Section == "Port Settings")
            continue;
        const bool calibration = key.Section == "Calibration";
        writes.push_back({key.Section, key.Key,
                          calibration ? std::to_string(1000 + round) : std::to_string(round % 2)});
    }
    return writes;
}

// A file grown by hand and by other programs over the years: many sections of other tools with
// comments, and Verbanel's sections spread through it, the last ones near the end.
std::string GrownFile()
{
    // Each of Verbanel's sections is placed by fraction of FileSize. It goes in just before the
    // first tool section that starts at or past that offset; for example, 0.5 puts Reverse
    // Settings near byte 524288.
    const std::pair<double, std::string> ours[] = {
        {0.1, "[Port Settings]\r\nPort=3\r\nSettings=19200,n,8,1\r\n"},
        {0.5, "[Reverse Settings]\r\nChannel1=0\r\nChannel2=1\r\nChannel3=0\r\nChannel4=0\r\n"},
        {0.9, "[Mode Settings]\r\nMode1=1\r\nMode2=0\r\n"},
        {0.98, "[Calibration]\r\nCh1Min=1000\r\nCh1Max=2000\r\nCh2Min=1000\r\nCh2Max=2000\r\n"
               "Ch3Min=1000\r\nCh3Max=2000\r\nCh4Min=1000\r\nCh4Max=2000\r\n"},
    };
    std::string contents = "; settings of several programs\r\n\r\n";
    std::size_t next = 0;
    for (int section = 0; contents.size() < FileSize; ++section) {
        // Only one of Verbanel's sections is added per pass, and each only after the one before
        // it.
        if (next < std::size(ours) && contents.size() >= ours[next].first * FileSize)
            contents += ours[next++].second + "\r\n";
        contents += "; written by tool " + std::to_string(section % 97) + "\r\n";
        contents += "[Tool " + std::to_string(section) + " Options]\r\n";
        for (int key = 0; key < 12; ++key) {
            contents += "Option" + std::to_string(key) + " = value " +
                        std::to_string(section * 31 + key) + " of some length\r\n";
        }
        contents += "\r\n";
    }
    return contents;
}

struct Timing
{
    double Median;
    double Worst;
};

// Each call receives the round number so it can vary what it writes. The result is the median and
// the slowest of the rounds.
Timing Time(const std::function<void(int)>& run)
{
    std::vector<double> ms;
    for (int round = 0; round < Repetitions; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run(round);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir folder(parent + QStringLiteral("/profile_bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(parent));
        return 1;
    }
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    const std::string grown = GrownFile();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(grown.data(), static_cast<qint64>(grown.size())) !=
                static_cast<qint64>(grown.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    ProfileFile profile(path);
    const std::vector<SettingKey> startup = StartupKeys();
    // Read lengths are summed so the reads have an observable result. A sum of 0 means no read
    // returned anything and the run is reported as failed.
    std::size_t sink = 0;
    bool stored = true;

    const Timing reads = Time([&](int) {
        for (const SettingKey& key : startup)
            sink += profile.ReadSetting(key.Section, key.Key, "").size();
    });
    const Timing batch =
        Time([&](int round) { stored &= profile.WriteSettings(ShutdownWrites(round)); });
    // The batch timing left round 14's values in the file. Writing round 1 once here means every
    // write in the next timing finds its value already stored.
    stored &= profile.WriteSettings(ShutdownWrites(1));
    const Timing unchanged = Time([&](int) { stored &= profile.WriteSettings(ShutdownWrites(1)); });
    // This does the same 22 writes as the batch, but as 22 separate WriteSetting calls per round.
    const Timing separate = Time([&](int round) {
        for (const ProfileWrite& write : ShutdownWrites(round))
            stored &= profile.WriteSetting(write.Section, write.Key, write.Value);
    });
    // Because stored is combined with &=, a single failed write in any timing fails the whole run.
    if (!stored || sink == 0) {
        std::fprintf(stderr, "a write or read failed\n");
        return 1;
    }

    std::printf("settings file: %zu bytes, %d repetitions\n\n", grown.size(), Repetitions);
    std::printf("%-46s %10s %10s\n", "", "median ms", "worst ms");
    // The counts in these labels follow StartupKeys and ShutdownWrites, so they must change along
    // with those lists.
    const std::pair<const char*, Timing> rows[] = {
        {"start-up: 24 reads, one ReadSetting each", reads},
        {"shutdown: 22 writes, one WriteSettings", batch},
        {"shutdown: 22 writes, values unchanged", unchanged},
        {"shutdown: 22 writes, one WriteSetting each", separate},
    };
    for (const auto& [name, timing] : rows)
        std::printf("%-46s %10.2f %10.2f\n", name, timing.Median, timing.Worst);
    return 0;
}
