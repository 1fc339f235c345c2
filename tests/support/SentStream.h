#pragma once

#include "link/ChannelFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A byte stream as an interface sent it, built frame by frame, with where each frame's sync byte
// went and the frame a decoder must make of it; and the faults that the line made, where they
// are in the bytes.
class SentStream
{
public:
    struct Frame
    {
        std::size_t Offset; // of its sync byte in Bytes()
        ChannelFrame Decoded;
        // False when a fault changed its first ten bytes, the most a decoder needs: it then
        // need not be read.
        bool Whole = true;
        // False when a fault changed its own bytes: it is then no frame to be read at all.
        bool Intact = true;
        // Sent with other channels present than the stream's usual count.
        bool Unusual = false;
    };

    // Where a fault changed the stream: from its byte `At` on (where bytes went missing, or the
    // first one it changed), which made frames [FirstOwn, FirstFree) no frames to be read: those
    // whose first ten bytes reach it. Frames from FirstFree on came after it.
    struct Fault
    {
        std::size_t At;
        std::size_t FirstOwn;
        std::size_t FirstFree;
    };

    explicit SentStream(bool mode2) : m_mode2(mode2) {}

    // One frame as the interface sends it: the sync byte, for Sync240 the spare byte, then the
    // eight channel bytes, absent ones included.
    void AddFrame(FrameFormat format, std::uint8_t sync, std::uint8_t spare,
                  const std::array<std::uint8_t, 8>& channels, bool unusual = false);

    // Faults, all in or right after the last frame added.
    // A dropout: the last frame stops after its first `keep` bytes.
    void CutLastFrame(std::size_t keep);
    // Random bytes at `at`, from inside the last frame up to its end.
    void InsertGarbage(std::size_t at, const std::vector<std::uint8_t>& bytes);
    // An overrun: the byte at `at` never arrives.
    void LoseByte(std::size_t at);
    void CorruptByte(std::size_t at, std::uint8_t value);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    const std::vector<Frame>& Frames() const { return m_frames; }
    const std::vector<Fault>& Faults() const { return m_faults; }
    bool Mode2() const { return m_mode2; }

private:
    void Damage(std::size_t at);

    bool m_mode2;
    std::vector<std::uint8_t> m_bytes;
    std::vector<Frame> m_frames;
    std::vector<Fault> m_faults;
};
