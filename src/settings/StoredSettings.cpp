/*
 * Gives the settings file's key names and the rules that turn stored text into values, so that
 * every reader of a setting parses it the same way. Numbers go through LeadingNumber and
 * NumberText; port and Reverse values count only their first character. ShutdownWrites builds the
 * whole batch stored at exit. The port-device functions read "Port Devices" through a ProfileFile,
 * and UnusableNote turns the file's problem into a sentence.
 */
#include "settings/StoredSettings.h"

#include <QFile>

#include "link/NumberText.h"

#include <algorithm>
#include <cctype>

namespace StoredSettings {

namespace {

// An empty text stays empty, so it reads as 0.
std::string_view FirstCharacter(std::string_view text)
{
    return text.substr(0, 1);
}

} // namespace

std::string ReverseKey(int channel)
{
    return "Channel" + std::to_string(channel);
}

std::string MinKey(int channel)
{
    return "Ch" + std::to_string(channel) + "Min";
}

std::string MaxKey(int channel)
{
    return "Ch" + std::to_string(channel) + "Max";
}

double PortNumberFrom(std::string_view stored)
{
    return LeadingNumber(FirstCharacter(stored));
}

double ReverseStateFrom(std::string_view stored)
{
    return LeadingNumber(FirstCharacter(stored));
}

bool ModeSelectedFrom(std::string_view stored)
{
    // The emptiness test guards the index, and the unsigned char cast keeps tolower defined for
    // bytes above 127.
    return !stored.empty() && std::tolower(static_cast<unsigned char>(stored[0])) == 't';
}

double CalibrationFrom(std::string_view stored)
{
    return LeadingNumber(stored);
}

std::string ModeText(bool selected)
{
    return selected ? "True" : "False";
}

std::vector<ProfileWrite> ShutdownWrites(const std::array<int, 4>& reverseStates, bool mode1,
                                         bool mode2, const std::array<double, 8>& chMin,
                                         const std::array<double, 8>& chMax)
{
    std::vector<ProfileWrite> writes;
    // 4 Reverse states, 2 modes and 8 Min and 8 Max values make 22 writes, reserved in one
    // allocation.
    writes.reserve(22);
    for (int channel = 1; channel <= 4; ++channel)
        writes.push_back({std::string(ReverseSection), ReverseKey(channel),
                          NumberText(reverseStates[channel - 1])});
    writes.push_back({std::string(ModeSection), std::string(Mode1Key), ModeText(mode1)});
    writes.push_back({std::string(ModeSection), std::string(Mode2Key), ModeText(mode2)});
    // Min and Max are pushed in turn for each channel, which gives the order Ch1Min, Ch1Max,
    // Ch2Min.
    for (int channel = 1; channel <= 8; ++channel) {
        writes.push_back(
            {std::string(CalibrationSection), MinKey(channel), NumberText(chMin[channel - 1])});
        writes.push_back(
            {std::string(CalibrationSection), MaxKey(channel), NumberText(chMax[channel - 1])});
    }
    return writes;
}

PortDeviceLookup PortDevicesIn(const ProfileFile& file)
{
    // A copy shares what the file's reads have read: the file is read again only when it changed.
    return [file](int portNumber) {
        const std::string device =
            file.ReadSetting(PortDevicesSection, std::to_string(portNumber), "");
        return QString::fromLocal8Bit(device.data(), static_cast<qsizetype>(device.size()));
    };
}

std::vector<int> PortDeviceNumbers(const ProfileFile& file)
{
    const PortDeviceLookup lookup = PortDevicesIn(file);
    std::vector<int> numbers;
    for (const std::string& key : file.ReadKeys(PortDevicesSection)) {
        // The lookup asks for port n under key n as the program writes numbers.
        const bool digits = !key.empty() && key.size() <= 3 && key[0] != '0' &&
                            std::all_of(key.begin(), key.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c)) != 0;
                            });
        const int number = digits ? std::stoi(key) : 0;
        // A key whose value is blank after trimming names no device, so it is left out.
        if (number >= 1 && number <= 255 && !lookup(number).trimmed().isEmpty())
            numbers.push_back(number);
    }
    // Keys come in the file's order, so the numbers are sorted to rise.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string UnusableNote(const ProfileFile& file)
{
    const std::string problem = file.Unusable();
    if (problem.empty())
        return {};
    return "The settings file " + QFile::encodeName(file.Path()).toStdString() + " " + problem +
           ": Verbanel started with the default settings and stores nothing in it.";
}

} // namespace StoredSettings
