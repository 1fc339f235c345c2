#pragma once

#include "link/ChannelFrame.h"
#include "link/LinkCheckTrace.h"
#include "link/LinkStats.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One channel over a link test. Its extremes, rest and jitter leave its glitches out: they are
// what the link did, not the stick.
struct ChannelCheck
{
    enum class Movement
    {
        NotSent,    // never in a frame
        NeverMoved, // its travel no more than a stick at rest wanders
        Short,      // under half the median travel of the channels that moved
        Moved,
    };

    int Channel = 1;
    std::uint64_t Frames = 0; // whole frames that had it
    int Range = 254;          // of the frames that had it, the widest format's
    std::optional<int> Lowest;
    std::optional<int> Highest;
    // Over the last LinkCheck::RestSpan: the median value, and the highest minus the lowest.
    std::optional<int> Rest;
    std::optional<int> RestJitter;
    std::uint64_t Glitches = 0;
    std::uint64_t AbsentFrames = 0;
    Movement Moved = Movement::NotSent;

    int Travel() const { return Lowest && Highest ? *Highest - *Lowest : 0; }
};

// Something that happened in a test, when it did: what a person looking into it asks first.
struct LinkCheckEvent
{
    double Seconds = 0; // since the test's start
    std::string What;   // "glitch on channel 2: 187 for one frame", "dropout 412 ms"
};

// The device went away during a test, and came back (or not, by the end).
struct DeviceAbsence
{
    double AtSeconds = 0; // since the test's start
    std::optional<double> ForSeconds;
};

// What a link test found: the verdict's problems, worst first, each with what to check; the
// link's figures, each channel's, and the trace for the picture.
struct LinkCheckResult
{
    // The span the test covered, from its start to its end.
    double Seconds = 0;
    // False for an input that came all at once: its frames are counted at the interface's period,
    // and the figures of time (rate, intervals, dropouts) mean nothing.
    bool Timed = true;
    // Over the time the device was there.
    LinkFigures Link;
    FrameFormat Format = FrameFormat::Sync255; // the last frame's
    std::array<bool, 2> Formats{};             // each format seen, by FrameFormat
    int Range = 254;      // the widest format's: channel values run from 0 to this
    int ChannelsSent = 0; // the most channels a frame had
    // Sync240 with absent markers of 240..254 and channel 1 stock-still: the bytes read as well
    // with one channel fewer, channel 1 being the interface's spare byte; seconds of frames in
    // which other channels moved would have told (the decoder takes that reading then).
    bool SpareDoubt = false;
    std::vector<DeviceAbsence> DeviceAway;
    // Glitches, absences, dropouts and the device's comings and goings, in order; the first
    // MaxEvents of them, and how many more there were.
    std::vector<LinkCheckEvent> Events;
    std::uint64_t MoreEvents = 0;
    static constexpr std::size_t MaxEvents = 200;
    std::array<ChannelCheck, 8> Channels{};
    std::optional<int> MedianTravel; // of the channels that moved
    std::vector<std::string> Problems;
    LinkCheckTrace Trace;
};

// "Link healthy", "1 problem found" or "N problems found".
std::string LinkCheckVerdict(const LinkCheckResult& result);

// The problems the figures show, worst first: the link's (stray bytes, dropouts, glitches, absent
// channels) before the channels' (never moved, short travel), each with what to check.
std::vector<std::string> LinkCheckProblems(const LinkCheckResult& result);

// When the test had no frames: what to say instead of a report, which would read as a healthy
// link. "no frames in 60 s: is the transmitter on and the trainer lead in?"
std::string NoFramesText(const LinkCheckResult& result);

// The formats the frames came in: "Sync255", "Sync255 and Sync240".
std::string FormatsText(const LinkCheckResult& result);

// A time since the test's start as a person reads it: "0:20.3", "1:02.0".
std::string TestTimeText(double seconds);

// "channel 4", "channels 4 and 7", "channels 1, 4 and 7".
std::string ChannelListText(const std::vector<int>& channels);
