#pragma once

#include "ChannelFrame.h"

#include <array>
#include <cstdint>
#include <optional>

// Turns the received byte stream into frames: a frame synchronizer that hunts for where frames
// begin, takes a place only when the bytes before confirm it, then reads each frame where it is
// expected, on its tenth byte. FrameDecoder.cpp explains the rules, with the bytes behind each.
class FrameDecoder
{
public:
    // Slot 1 of the window is index 0 (the oldest byte), slot 10 is index 9 (the newest).
    using Window = std::array<std::uint8_t, 10>;

    enum class State
    {
        Hunting,    // where frames begin is not known: every byte is tried as a sync byte
        Confirming, // a place was just taken: its next frames must keep its form, one miss ends it
        InStep,     // frames are read where expected; a few broken ones in a row lose the place
    };

    // Shifts the byte in; returns a frame when the oldest byte of the window is the sync byte of
    // a frame that the synchronizer reads. A decoded frame rearranges the window in place (Mode 2
    // exchange, Sync240 move), and later bytes shift through the rearranged window.
    std::optional<ChannelFrame> PushByte(std::uint8_t value, bool mode2Selected);

    // Zeroes slots 2 to 10 and starts hunting afresh: nothing received before counts any more.
    void ClearWindow();

    Window ByteWindow() const;
    State CurrentState() const { return m_state; }

    // Where the sync byte of the frame last returned was in the input: bytes pushed before it
    // since construction, clears included. A frame's sync byte came 9 bytes before the byte that
    // returned it.
    std::uint64_t FrameOffset() const { return m_frameOffset; }

    // Received bytes that reached the oldest slot without belonging to a decoded frame: garbage,
    // noise, frames lost while out of step.
    std::uint64_t StrayBytes() const { return m_strayBytes; }

private:
    // What a well-formed frame at a place holds: its format and its leading channels present,
    // counted on the bytes as sent.
    struct Form
    {
        FrameFormat Format;
        int Present;
        friend bool operator==(const Form&, const Form&) = default;
    };
    enum class Evidence
    {
        Confirmed,
        Unknown, // the bytes that would tell came before the start or a clear
        Refuted,
    };

    // The one function that moves between the states: whether the frame whose sync byte is
    // received byte `sync` is read.
    std::optional<Form> Synchronize(std::uint64_t sync);
    // Past the bytes between frames in step: the synchronizer, the stray count and the frame.
    std::optional<ChannelFrame> Step(std::uint64_t sync, bool mode2Selected);
    std::optional<Form> FormAt(std::uint64_t sync) const;
    bool SelfEvident(std::uint64_t sync, Form form) const;
    Evidence Confirmation(std::uint64_t sync, Form form) const;
    bool BetterPlaceNear(std::uint64_t sync, Form form) const;
    bool RivalStands(std::uint64_t place, Form form) const;
    ChannelFrame Decode(std::uint64_t sync, Form form, bool mode2Selected);

    // The last bytes as received, for looking back: a rival place's frame two frames before the
    // one under test reaches 38 bytes back from the newest.
    static constexpr std::uint64_t ReceivedKept = 64;
    std::array<std::uint8_t, 2 * ReceivedKept> m_received{};
    std::uint64_t m_count = 0;     // bytes pushed since construction
    std::uint64_t m_firstKept = 0; // the first byte pushed after the last clear
    // The first byte that may be a frame's sync byte: nothing before it is tried, so that in step
    // a byte costs two stores and a comparison.
    std::uint64_t m_nextTried = 0;

    // The window is the last ten bytes, but for what the last decoded frame rearranged (its
    // window, up to byte m_rearrangedEnd) and what a clear zeroed (bytes [m_zeroFrom, m_zeroEnd)).
    Window m_rearranged{};
    std::uint64_t m_rearrangedEnd = 0;
    std::uint64_t m_zeroFrom = 0;
    std::uint64_t m_zeroEnd = 0;

    State m_state = State::Hunting;
    Form m_lock{FrameFormat::Sync255, 0}; // what the frames at the place taken hold
    std::uint64_t m_expected = 0;         // the next frame's sync byte, out of hunting
    int m_confirmed = 0;                  // frames read at the place while confirming
    int m_misses = 0;                     // broken frames in a row, in step

    std::uint64_t m_frameOffset = 0;
    std::uint64_t m_coveredEnd = 0; // the byte after the last decoded frame's own
    std::uint64_t m_strayBytes = 0;
};
