#pragma once

#include "ChannelMotion.h"
#include "link/ChannelFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every EverySeconds the adapter falls silent for LengthSeconds, as when the receiver loses the
// transmitter.
struct Dropout
{
    double EverySeconds = 0;
    double LengthSeconds = 0;
};

// What one run of the simulator sends, and where.
struct SimOptions
{
    FrameFormat Format = FrameFormat::Sync255;
    int Channels = 8;
    double PeriodMs = 22.5;
    int Baud = 19200;
    // Channel 1 first; no motion given means the built-in one.
    std::array<std::optional<ChannelMotion>, 8> Motions{};
    int Noise = 0;
    std::optional<std::uint64_t> Seed;
    std::optional<Dropout> Dropouts;
    double GarbageChance = 0;
    double SyncInChannelChance = 0;
    bool Flood = false;
    std::optional<long long> Frames;
    std::optional<double> DurationSeconds;
    // Empty: create a pseudo-terminal.
    std::string Device;
    // A capture to send instead of frames of its own; empty for none.
    std::string ReplayPath;
    // A replay's pace: 2 plays it twice as fast.
    double Speed = 1;
    bool Loop = false;
};

// The outcome of reading the command line: options, a request for help, or what was wrong.
struct ParsedSimOptions
{
    SimOptions Options;
    bool Help = false;
    std::string Error; // one line, empty when the command line was good
};

// The arguments after the program name.
ParsedSimOptions ParseSimOptions(const std::vector<std::string>& args);

std::string SimHelpText();
