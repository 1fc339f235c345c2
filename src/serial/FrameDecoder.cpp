#include "FrameDecoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The frame synchronizer
//
// Nothing in the stream marks where a frame begins. A sync byte's value can also be a channel
// value (240..254 in Sync255), an absent channel's marker (255; in Sync240 240..255) or a Sync240
// spare byte (anything). So a place, a byte taken as a sync byte with its format, is read only
// when the bytes bear it out. A frame is decoded on its tenth byte, so every test below looks at
// that byte and the bytes before it, never later ones.
//
// Well formed: a sync byte; no present channel after an absent one (interfaces send absent
// channels last); in Sync255 a 255 after channel 8, the next frame's sync byte.
//   Six channels, Sync255, tried at channel 7's marker: 255 | 255 255 c1 c2 c3 c4 c5 c6 | 255.
//   Channel 1 absent, channel 3 present: not well formed. The last 255 of the run is.
//   One byte lost in Sync255: 255 10 20 40 50 60 70 80 255 | 10. The byte after channel 8 is 10:
//   not well formed, so the next frame's sync byte is never shown as channel 8.
//   High values in Sync255 tried as Sync240: 250 10 | 20 30 40 50 60 255 100 250. 255 is absent
//   and 100 after it present: not well formed.
//
// Confirmed: the frame one frame length before, at the same place, is well formed with the same
// format and channels. Right after a start or a clear there is none to look at; the first frame
// is then taken only if no other place could explain its bytes: in Sync255, a byte below 240
// after the 255 (an absent 255 is followed by another 255, or by a Sync240 sync byte); in Sync240,
// a spare byte and eight channels all below 240 (at any other place a sync byte or an absent
// marker falls among them). So a usual stream's first frame is read at once.
//   A Sync240 stream with channel 8 absent as 255: 255 | 241 7 10 20 30 40 50 60 70 80 255 ...
//   As Sync255 the 255 reads 241 7 10 .. 60 as channels and a 255 after them: well formed. But
//   nine bytes earlier there is no 255, and channel 1 is 241: not confirmed.
//
// The best place: where two places are well formed and confirmed, the one whose frames carry more
// channels explains more of the stream and wins. Every other place has had a frame completed
// within the frame length before the one under test, so all are judged on its tenth byte; a rival
// counts if the frame before it, or the one before that (a fault spoils one), has its form.
//   A Sync240 spare of 250: 245 250 10 20 30 40 50 60 70 80, over and over. At 245, 8 channels;
//   at 250, spare 10, channels 20..80 and 245 as channel 8 absent: 7. 245 wins, and a spare of
//   240..254 always loses so: the spare's value never decides.
//   Sticks parked high in Sync255: 255 250 248 244 253 .. Any 24x tried as Sync240 reads its
//   channels absent: 0 channels against the true place's 8.
//   A better place that cannot be judged yet (its frame before came before the start) holds the
//   decision until it can.
//
// States:
//   Hunting: every byte is tried as the sync byte of a frame completed now. A frame well formed,
//   confirmed and best is shown, and its place taken: Confirming.
//   Confirming: the place's next FramesToConfirm frames must keep its form and stay the best; then
//   InStep. A miss sends it back to Hunting at once: so goes a place taken in garbage.
//   InStep: frames are read where expected, by their form and the best place only. A frame that
//   breaks the form (no sync byte there, other channels present, no 255 after a Sync255 frame) is
//   a miss, not shown. While misses last, every byte is tried for a frame of the place's form,
//   which a fault does not change, or with more channels than the place's, and one found is
//   taken; MaxMisses in a row and the place is given up. A better place ends it at once.
//
// The bytes alone cannot tell, and the rules above choose:
//   Sync255 with no channel present: all 255, every place reads the same frame.
//   Sync240 with no channel and every byte 240 or more (a spare of 240..254, or absent markers
//   below 255): another byte is as good a sync byte, every place reads 0 channels.
//   Sync240 with absent markers of 240..254 and a spare below 240: Y S c1 .. ck A .. A is also a
//   stream with one channel more, read at the last A: sync A, spare Y, channels S c1 .. ck A ..
//   With seven channels it is the spare-of-250 stream above; more channels win.

namespace {

constexpr std::uint8_t LowestSync = 240;
constexpr std::uint8_t Sync255Byte = 255;
constexpr int FramesToConfirm = 2;
constexpr int MaxMisses = 3;

std::uint64_t FrameLength(FrameFormat format)
{
    // Sync255: the sync byte and eight channels; Sync240: the spare byte too.
    return format == FrameFormat::Sync255 ? 9 : 10;
}

} // namespace

const char* FrameFormatName(FrameFormat format)
{
    return format == FrameFormat::Sync255 ? "Sync255" : "Sync240";
}

std::optional<ChannelFrame> FrameDecoder::PushByte(std::uint8_t value, bool mode2Selected)
{
    // Twice, so that any ten bytes kept lie side by side.
    const std::uint64_t newest = m_count++;
    m_received[newest % ReceivedKept] = value;
    m_received[newest % ReceivedKept + ReceivedKept] = value;
    if (newest < m_nextTried + 9)
        return std::nullopt;
    return Step(newest - 9, mode2Selected);
}

std::optional<ChannelFrame> FrameDecoder::Step(std::uint64_t sync, bool mode2Selected)
{
    const std::optional<Form> form = Synchronize(sync);
    // In step with no miss, the bytes up to the next frame are the last frame's: none is tried.
    m_nextTried = m_state == State::Hunting || m_misses > 0 ? sync + 1 : m_expected;
    if (!form) {
        m_strayBytes += sync >= m_coveredEnd ? 1 : 0;
        return std::nullopt;
    }
    m_frameOffset = sync;
    m_coveredEnd = sync + FrameLength(form->Format);
    return Decode(sync, *form, mode2Selected);
}

std::optional<FrameDecoder::Form> FrameDecoder::Synchronize(std::uint64_t sync)
{
    if (m_state != State::Hunting && sync == m_expected) {
        m_expected += FrameLength(m_lock.Format);
        const std::optional<Form> form = FormAt(sync);
        if (form == m_lock && !BetterPlaceNear(sync, *form)) {
            m_misses = 0;
            if (m_state == State::Confirming && ++m_confirmed == FramesToConfirm)
                m_state = State::InStep;
            return form;
        }
        // Another place explaining more channels shows this one was taken by mistake.
        if (form == m_lock || m_state == State::Confirming || ++m_misses == MaxMisses) {
            m_state = State::Hunting;
            m_misses = 0;
        }
    }
    // Out of step every byte is tried; while misses last, for a frame like the place's, or one
    // that carries more channels.
    if (m_state == State::Hunting || m_misses > 0) {
        const std::optional<Form> form = FormAt(sync);
        if (form &&
            (m_state == State::Hunting || *form == m_lock || form->Present > m_lock.Present) &&
            Confirmation(sync, *form) == Evidence::Confirmed && !BetterPlaceNear(sync, *form)) {
            m_state = State::Confirming;
            m_lock = *form;
            m_expected = sync + FrameLength(form->Format);
            m_misses = 0;
            m_confirmed = 0;
            return form;
        }
    }
    return std::nullopt;
}

std::optional<FrameDecoder::Form> FrameDecoder::FormAt(std::uint64_t sync) const
{
    const std::uint8_t* bytes = &m_received[sync % ReceivedKept];
    if (bytes[0] < LowestSync)
        return std::nullopt;
    const FrameFormat format =
        bytes[0] == Sync255Byte ? FrameFormat::Sync255 : FrameFormat::Sync240;
    if (format == FrameFormat::Sync255 && bytes[9] != Sync255Byte)
        return std::nullopt;
    const std::uint8_t* channels = bytes + (format == FrameFormat::Sync255 ? 1 : 2);
    // Eight channels present, the usual case, in one go: a byte of `absent` is 0 where a channel
    // is absent (255; or 240..255, a high nibble of F).
    std::uint64_t word;
    std::memcpy(&word, channels, sizeof word);
    constexpr std::uint64_t HighNibbles = 0xF0F0F0F0F0F0F0F0;
    const std::uint64_t absent =
        format == FrameFormat::Sync255 ? ~word : (word & HighNibbles) ^ HighNibbles;
    if (((absent - 0x0101010101010101) & ~absent & 0x8080808080808080) == 0)
        return Form{format, 8};
    const std::uint8_t absentFrom = format == FrameFormat::Sync255 ? Sync255Byte : LowestSync;
    int present = 0;
    while (present < 8 && channels[present] < absentFrom)
        ++present;
    for (int k = present + 1; k < 8; ++k) {
        if (channels[k] < absentFrom)
            return std::nullopt;
    }
    return Form{format, present};
}

bool FrameDecoder::SelfEvident(std::uint64_t sync, Form form) const
{
    if (m_received[(sync + 1) % ReceivedKept] >= LowestSync)
        return false;
    return form.Format == FrameFormat::Sync255 || form.Present == 8;
}

FrameDecoder::Evidence FrameDecoder::Confirmation(std::uint64_t sync, Form form) const
{
    const std::uint64_t length = FrameLength(form.Format);
    if (sync < m_firstKept + length)
        return SelfEvident(sync, form) ? Evidence::Confirmed : Evidence::Unknown;
    return FormAt(sync - length) == form ? Evidence::Confirmed : Evidence::Refuted;
}

bool FrameDecoder::BetterPlaceNear(std::uint64_t sync, Form form) const
{
    if (form.Present == 8)
        return false;
    // Each other place has its latest frame within the frame length before this one's sync byte:
    // 9 bytes back for Sync240; 8 for Sync255, whose place 9 back is this one's.
    const std::uint64_t from = sync >= m_firstKept + 9 ? sync - 9 : m_firstKept;
    for (std::uint64_t place = from; place < sync; ++place) {
        const std::uint8_t first = m_received[place % ReceivedKept];
        if (first < LowestSync || (first == Sync255Byte && place + 9 == sync))
            continue;
        const std::optional<Form> rival = FormAt(place);
        if (rival && rival->Present > form.Present && RivalStands(place, *rival))
            return true;
    }
    return false;
}

bool FrameDecoder::RivalStands(std::uint64_t place, Form form) const
{
    if (Confirmation(place, form) != Evidence::Refuted)
        return true;
    // A fault can spoil one frame: the one before that counts as well.
    const std::uint64_t twoFrames = 2 * FrameLength(form.Format);
    return place >= m_firstKept + twoFrames && FormAt(place - twoFrames) == form;
}

ChannelFrame FrameDecoder::Decode(std::uint64_t sync, Form form, bool mode2Selected)
{
    // The window holds the frame's ten bytes as received: what earlier frames rearranged, and
    // what a clear zeroed, came before them.
    Window window;
    const std::uint8_t* bytes = &m_received[sync % ReceivedKept];
    std::copy(bytes, bytes + window.size(), window.begin());
    if (form.Format == FrameFormat::Sync255) {
        if (mode2Selected)
            std::swap(window[1], window[3]);
    } else {
        if (mode2Selected)
            std::swap(window[2], window[4]);
        // Drops the spare byte after the sync byte; slot 10 stays, so slots 9 and 10 then match.
        std::copy(window.begin() + 2, window.end(), window.begin() + 1);
    }
    m_rearranged = window;
    m_rearrangedEnd = m_count;

    ChannelFrame frame;
    frame.Format = form.Format;
    std::copy(window.begin() + 1, window.begin() + 9, frame.Values.begin());
    frame.PresentCount = form.Present;
    if (mode2Selected) {
        // The exchange can move an absent channel forward.
        const std::uint8_t absentFrom =
            form.Format == FrameFormat::Sync255 ? Sync255Byte : LowestSync;
        frame.PresentCount = 0;
        while (frame.PresentCount < 8 && frame.Values[frame.PresentCount] < absentFrom)
            ++frame.PresentCount;
    }
    return frame;
}

void FrameDecoder::ClearWindow()
{
    // Slots 2 to 10 are the last nine bytes; zeros from an earlier clear may still be in slot 1.
    const std::uint64_t from = m_count >= 9 ? m_count - 9 : 0;
    m_zeroFrom = m_zeroEnd >= from ? std::min(m_zeroFrom, from) : from;
    m_zeroEnd = m_count;
    m_firstKept = m_count;
    m_nextTried = m_count;
    m_state = State::Hunting;
    m_misses = 0;
}

FrameDecoder::Window FrameDecoder::ByteWindow() const
{
    // The last ten bytes received, as the last decoded frame rearranged them and a clear zeroed
    // them; zeros before the first.
    Window window{};
    for (std::uint64_t slot = 0; slot < window.size(); ++slot) {
        if (m_count + slot < window.size())
            continue;
        const std::uint64_t index = m_count + slot - window.size();
        if (index >= m_zeroFrom && index < m_zeroEnd)
            window[slot] = 0;
        else if (index < m_rearrangedEnd && index + window.size() >= m_rearrangedEnd)
            window[slot] = m_rearranged[index + window.size() - m_rearrangedEnd];
        else
            window[slot] = m_received[index % ReceivedKept];
    }
    return window;
}
