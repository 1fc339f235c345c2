#pragma once

#include "port/PortDevices.h"
#include "settings/ProfileFile.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The settings file's sections and keys, and the rules that turn their stored text into values
// and values back into text.
namespace StoredSettings {

inline constexpr std::string_view PortSection = "Port Settings";
inline constexpr std::string_view PortKey = "Port";
inline constexpr std::string_view PortDefault = "1";
inline constexpr std::string_view SettingsKey = "Settings";
inline constexpr std::string_view SettingsDefault = "19200,N,8,1";
inline constexpr std::string_view ReverseSection = "Reverse Settings";
inline constexpr std::string_view ReverseDefault = "0";
inline constexpr std::string_view ModeSection = "Mode Settings";
inline constexpr std::string_view Mode1Key = "Mode1";
inline constexpr std::string_view Mode1Default = "True";
inline constexpr std::string_view Mode2Key = "Mode2";
inline constexpr std::string_view Mode2Default = "False";
inline constexpr std::string_view CalibrationSection = "Calibration";
inline constexpr std::string_view MinDefault = "1000";
inline constexpr std::string_view MaxDefault = "0";
inline constexpr std::string_view PortDevicesSection = "Port Devices";

// "Channel1" to "Channel4"; "Ch1Min" to "Ch8Min"; "Ch1Max" to "Ch8Max".
std::string ReverseKey(int channel);
std::string MinKey(int channel);
std::string MaxKey(int channel);

// Only the first character counts: "3" gives 3, "12" gives 1, "" and "x" give 0.
double PortNumberFrom(std::string_view stored);
// A Reverse box's state from its first character; the box itself refuses anything but 0 to 2.
double ReverseStateFrom(std::string_view stored);
// Selected when the first character, lower-cased, is "t": "True", "true" and "T" select.
bool ModeSelectedFrom(std::string_view stored);
// The whole value's leading number.
double CalibrationFrom(std::string_view stored);

std::string ModeText(bool selected);

// What shutdown stores: the four Reverse states, the two options, then the calibration
// (Ch1Min, Ch1Max, Ch2Min, ...), 22 keys in this order.
std::vector<ProfileWrite> ShutdownWrites(const std::array<int, 4>& reverseStates, bool mode1,
                                         bool mode2, const std::array<double, 8>& chMin,
                                         const std::array<double, 8>& chMax);

// Port number n leads to the device named under key n of "Port Devices" when there is one.
PortDeviceLookup PortDevicesIn(const ProfileFile& file);

// The port numbers that "Port Devices" names a device for, rising: keys written as a port number
// is (1 to 255, no sign, no leading zero) whose value is not blank.
std::vector<int> PortDeviceNumbers(const ProfileFile& file);

// What to tell the user when the settings file cannot be used (a FIFO, a folder, a link loop, an
// unreadable file), in one sentence; empty when it can, or is simply not there yet.
std::string UnusableNote(const ProfileFile& file);

} // namespace StoredSettings
