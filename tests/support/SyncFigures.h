#pragma once

#include "SentStream.h"

#include <cstddef>
#include <vector>

// What a user feels of a decoder on a stream whose frames are known, found by position: frames
// read exactly, rows shown that the interface never sent, and frames until back in step.
struct SyncFigures
{
    // Frames that count: whole, neither among the first two after the start nor among the fault's
    // own and the two after each fault, and not the stream's last two.
    std::size_t Counted = 0;
    std::size_t Read = 0; // of those, decoded exactly, at their sync byte's position
    // Rows that are no sent frame: none at that position, or another frame than the one sent.
    std::size_t Misreads = 0;
    // Of those, the ones that a fault does not excuse: any on a clean stream, and those from the
    // third frame after a fault on.
    std::size_t LateMisreads = 0;
    // Most frames from the start (or after a fault's last frame) to the first frame from which on
    // every frame up to the next fault is read; -1 when that never came.
    int StartFrames = 0;
    int FaultFrames = 0;
    // For each fault, the frames it cost beyond its own: frames whose own bytes it left as sent,
    // from the one before it up to the one before the next fault, that were not read.
    std::vector<int> LostPerFault;
    // Frames sent with other channels present than the stream's usual count, of those that
    // count, and how many of them were read exactly.
    std::size_t UnusualCounted = 0;
    std::size_t UnusualRead = 0;

    double Recall() const { return Counted == 0 ? 1 : static_cast<double>(Read) / Counted; }
    // Sums the counts and keeps the worst frames to get in step.
    void Add(const SyncFigures& other);
    // Of LostPerFault; 0 without faults.
    int MedianLost() const;
    int MostLost() const;
};

// Runs a fresh decoder over the stream from byte `start` on (the bytes before it never arrive)
// and compares every row with the frames sent. A frame's offset is where the decoder says it
// began: its sync byte, nine bytes before the byte that completed it.
SyncFigures JudgeDecoding(const SentStream& stream, std::size_t start);
