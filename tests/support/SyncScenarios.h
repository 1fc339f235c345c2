#pragma once

#include "SyncFigures.h"
#include "link/ChannelFrame.h"

#include <string>
#include <vector>

// A kind of stream that the wire format allows, read from every byte of a frame or with faults on
// the line, for the ground truth's table: each row is many streams of known frames, 0 to 8
// channels, both stick modes, decoded and compared by position.
struct SyncScenario
{
    enum class Values
    {
        Servo,     // sticks swinging over a servo's range, around the middle
        FullRange, // any legal value, a new one every frame
        Parked,    // each channel parked near an end of the range, jittering (in Sync255, high
                   // ones at 240..254)
    };
    enum class Spare
    {
        Low,      // a constant 0..239
        High,     // a constant 240..255
        SyncLike, // a constant 240..254, a sync byte's value
        Random,   // any value, a new one every frame
        Each,     // every constant 0..255, a stream each
    };

    std::string Name;
    FrameFormat Format = FrameFormat::Sync255;
    Values Motion = Values::Servo;
    Spare SpareByte = Spare::Low; // Sync240 only
    bool SyncChanges = false;     // Sync240: a new sync byte 240..254 every frame
    bool AbsentBelow255 = false;  // Sync240: absent channels sent as 240..254 rather than 255
    int FewestChannels = 1;
    int MostChannels = 8;
    // Frames sent now and then with fewer channels present (random, at most one less than the
    // usual count), about one in this many; 0 for none.
    int FewerOneIn = 0;
    // Why the bytes of these streams do not tell where frames begin; empty when they do.
    std::string Undecodable;
};

enum class LineFault
{
    None,    // a clean stream, read from every byte of a frame
    Dropout, // the interface stops mid-frame, then sends whole frames again
    Garbage, // 1 to 30 random bytes, inside a frame or after it
    LostByte,
    CorruptedByte,
    Burst, // 1 to 30 random bytes between two frames
};

// One scenario under one fault, over every channel count.
struct SyncRow
{
    SyncFigures Figures;
    double WorstRecall = 1; // of the channel counts
    int WorstChannels = -1;
};

const std::vector<SyncScenario>& SyncScenarios();
const std::vector<LineFault>& LineFaults();
SyncRow RunSyncScenario(const SyncScenario& scenario, LineFault fault);
// Every scenario under every fault as a text table, with the undecodable ones explained below.
std::string SyncTableText();
