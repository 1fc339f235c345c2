#pragma once

#include "link/ChannelFrame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Channels as a pilot's hands and a transmitter's switches move them, frame by frame at the PPM
// rate, with what each channel was doing at each frame: the ground truth that the link's glitch
// judge is measured against. Sticks move as hands do (minimum-jerk moves that start and stop
// smoothly, flicks that hit the end stop, sticks let go that spring back past the middle and
// settle), a throttle stays where it is left, switches step between two or three positions and
// are now and then caught between them for a frame, and every channel jitters a count or two.
namespace PilotMotion {

enum class Style
{
    Calm,       // gentle corrections, rare switches
    Sport,      // brisk moves over most of the travel, some flicks
    Aggressive, // 3D and aerobatics: flicks end to end, sticks let go, switches often
};

enum class Role
{
    Stick,    // springs back to the middle when let go
    Throttle, // stays where it is left
    TwoWay,   // a two-position switch
    ThreeWay, // a three-position switch
    Knob,     // a slider or knob, turned now and then
};

// What a channel was doing at a frame, from its motion before any jitter: its speed over the
// frames either side, or a switch's step within two frames.
enum class Doing
{
    Still,      // under 1 count a frame
    Slow,       // 1 to 5
    Medium,     // 5 to 10
    Fast,       // 10 or more
    SwitchEdge, // a switch stepped within two frames
};
inline constexpr int DoingCount = 5;
const char* DoingName(Doing doing);
const char* StyleName(Style style);

// The roles of channels 1 to 8: aileron, elevator, throttle, rudder, two switches, a knob and a
// three-position switch.
Role RoleOf(int channelIndex);

struct Frames
{
    FrameFormat Format = FrameFormat::Sync255;
    int Channels = 8;
    // Per frame, channel 1 first: the value sent (jitter included), and what it was doing.
    std::vector<std::array<std::uint8_t, 8>> Values;
    std::vector<std::array<Doing, 8>> Labels;
};

// `seconds` of a pilot flying in `style`, at the interface's 22.5 ms a frame; the same for the
// same seed.
Frames Fly(Style style, FrameFormat format, int channels, double seconds, std::uint32_t seed);

} // namespace PilotMotion
