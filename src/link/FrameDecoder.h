#pragma once

#include "link/ChannelFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Turns the received byte stream into frames: a frame synchronizer that hunts for where frames
// begin, takes a place only when the bytes bear it out, then reads each frame where it is
// expected, on its tenth byte. FrameDecoder.cpp explains the rules, with the bytes behind each.
class FrameDecoder
{
public:
    // A decoded frame, and where its sync byte was in the input: bytes pushed before it since
    // construction, clears included.
    struct Decoded
    {
        ChannelFrame Frame;
        std::uint64_t Offset = 0;
    };

    enum class State
    {
        Hunting,    // where frames begin is not known: every byte is tried as a sync byte
        Confirming, // a place was just taken: its next frames must keep its form, one miss ends it
        InStep,     // frames are read where expected; a few broken ones in a row lose the place
    };

    // Shifts the byte in; gives the frames it completed, oldest first: usually none or one, read
    // on its tenth byte. A frame that needs the one after it to be told from a slip (one with
    // other channels present than its neighbours, the first after a fault) comes with that one,
    // so a byte may give two. The frames stay valid until the next push or clear.
    std::span<const Decoded> PushByte(std::uint8_t value, bool mode2Selected);

    // Starts hunting afresh: nothing received before counts any more, so no frame can be read
    // before the tenth byte after it.
    void ClearWindow();

    // For observation only: the tests of the synchronizer's moves.
    State CurrentState() const { return m_state; }

    // Received bytes known to belong to no decoded frame: garbage, noise, frames lost to a
    // fault. A byte is judged once no frame that may still be read can hold it, up to two frames
    // after it arrived.
    std::uint64_t StrayBytes() const { return m_strayBytes; }

    // Times the decoder found it had read a whole stream one byte off (a Sync240 spare byte read
    // as channel 1) and took the right reading: the frames read before were not the channels'.
    std::uint64_t Realignments() const { return m_realignments; }

private:
    // What a well-formed frame at a place holds: its format and its leading channels present,
    // counted on the bytes as sent.
    struct Form
    {
        FrameFormat Format;
        int Present;
        friend bool operator==(const Form&, const Form&) = default;
    };
    struct Place
    {
        std::uint64_t Sync;
        Form Held;
    };
    enum class Evidence
    {
        Confirmed,
        Unknown, // the bytes that would tell came before the start or a clear
        Refuted,
    };
    // A place found to read a frame wrongly, told by where the place that read it right stood:
    // Shift bytes after it, within a frame.
    struct Discredit
    {
        FrameFormat Format;
        std::uint64_t Shift;
    };

    void Step(std::uint64_t sync, bool mode2Selected);
    // In step or confirming, the frame at the expected place: false when it is a miss.
    bool ReadInPlace(std::uint64_t sync, std::optional<Form> form, bool mode2Selected);
    // The frame at the expected place broke the form or lost to a better place.
    void Miss(std::uint64_t sync, std::optional<Form> form, bool beaten);
    // The frame after the one held is in place: the one held is read, unless its bytes show a
    // slip or a better place. False when the place is given up.
    bool ReadHeld(Form next, bool mode2Selected);
    void GiveUpPlace();
    // Out of step: takes the place if its frame is confirmed and best.
    void TryPlace(std::uint64_t sync, std::optional<Form> form, bool mode2Selected);
    std::optional<Form> FormAt(std::uint64_t sync) const;
    bool SelfEvident(std::uint64_t sync, Form form) const;
    Evidence Confirmation(std::uint64_t sync, Form form) const;
    // Whether another place, of the format `only` where given, reads more channels and stands.
    bool BetterPlaceNear(std::uint64_t sync, Form form, bool inStep,
                         std::optional<FrameFormat> only = std::nullopt) const;
    bool ChannelsBefore(std::uint64_t end, std::uint64_t sync, FrameFormat format) const;
    bool SpareShifted(std::uint64_t sync, Form form) const;
    // In step, the frame at `sync` just read: whether its place shows the spare byte read as
    // channel 1.
    bool SpareReadAsChannel(std::uint64_t sync);
    bool RivalStands(std::uint64_t place, Form form, bool inStep) const;
    bool Steady(std::uint64_t place, Form form) const;
    bool SteadyPlaceBesideMiss(std::uint64_t sync);
    bool PlaceFormInside(const Place& held) const;
    std::optional<std::uint64_t> SteadyPlaceInside(const Place& held) const;
    bool Discredited(std::uint64_t place, Form form) const;
    void Emit(std::uint64_t sync, Form form, bool mode2Selected);

    // The last bytes as received, twice, so that any ten kept lie side by side. Looking back
    // reaches 48 bytes before the newest: a rival place's frame three frames before the one
    // under test.
    static constexpr std::uint64_t ReceivedKept = 64;
    std::array<std::uint8_t, 2 * ReceivedKept> m_received{};
    std::uint64_t m_count = 0;     // bytes pushed since construction
    std::uint64_t m_firstKept = 0; // the first byte pushed after the last clear
    // The first byte that may be a frame's sync byte: nothing before it is tried, so that in step
    // a byte costs two stores and a comparison.
    std::uint64_t m_nextTried = 0;

    State m_state = State::Hunting;
    Form m_lock{FrameFormat::Sync255, 0}; // what the frames at the place taken hold
    std::uint64_t m_expected = 0;         // the next frame's sync byte, out of hunting
    int m_confirmed = 0;                  // frames read at the place while confirming
    int m_misses = 0;                     // broken frames in a row, in step
    // A frame in place with other channels present than the place's, shown once the next frame
    // is in place too.
    std::optional<Place> m_held;
    std::optional<Discredit> m_discredit;
    // The last frame at the place that had a sync byte but was not well formed, and the place
    // beside the last such miss that read on: where, and when.
    struct BesideMiss
    {
        std::uint64_t Shift;
        std::uint64_t At;
    };
    std::optional<std::uint64_t> m_lastMiss;
    std::optional<BesideMiss> m_besideMiss;
    // In step on Sync240: how long channel 1 has read the same, the channels where that began,
    // and whether another moved far from there since.
    struct StillFirst
    {
        std::array<std::uint8_t, 8> From{};
        int Frames = 0;
        bool OthersMoved = false;
    };
    std::optional<StillFirst> m_stillFirst;
    // Between giving up a reading for the right one and its first frame.
    bool m_realigning = false;
    std::uint64_t m_realignments = 0;

    std::uint64_t m_coveredEnd = 0; // the byte after the last decoded frame's own
    std::uint64_t m_judgedEnd = 0;  // bytes before it are counted: in a frame, or stray
    std::uint64_t m_strayBytes = 0;

    std::array<Decoded, 2> m_out{};
    std::size_t m_outCount = 0;
};
