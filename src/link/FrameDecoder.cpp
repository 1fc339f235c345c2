#include "link/FrameDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

// The frame synchronizer
//
// Nothing in the stream marks where a frame begins. A sync byte's value can also be a channel
// value (240..254 in Sync255), an absent channel's marker (255; in Sync240 240..255) or a Sync240
// spare byte (anything). So a place, a byte taken as a sync byte with its format, is read only
// when the bytes bear it out. A frame is decided on its tenth byte, or, where that cannot tell,
// on the tenth byte of the frame after it (of the one after that, over a frame a fault spoiled).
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
// format and channels; both are read, the earlier one late if it was not read already. Right
// after a start or a clear there is none to look at; the first frame is then taken only if no
// other place could explain its bytes: in Sync255, a byte below 240 after the 255 (an absent 255
// is followed by another 255, or by a Sync240 sync byte); in Sync240, a spare byte and eight
// channels all below 240 (at any other place a sync byte or an absent marker falls among them).
// So a usual stream's first frame is read at once, and the first after a fault one frame late.
//   A Sync240 stream with channel 8 absent as 255: 255 | 241 7 10 20 30 40 50 60 70 80 255 ...
//   As Sync255 the 255 reads 241 7 10 .. 60 as channels and a 255 after them: well formed. But
//   nine bytes earlier there is no 255, and channel 1 is 241: not confirmed.
//   Noise between two frames: 255 a1 .. a8 | 9 9 9 | 255 b1 .. b8 255 c1 .. c8 255. The b frame
//   has noise before it, so it is read with the c frame, which it confirms.
//
// The best place: where two places are well formed and confirmed, the one whose frames carry more
// channels explains more of the stream and wins. Every other place has had a frame completed
// within the frame length before the one under test, so all are judged on its tenth byte; a rival
// counts if the frame before it, or the one before that (a fault spoils one), has its form. A
// place in step yields only to a rival that has read alike for four frames in a row: two frames
// can agree by chance in random absent markers.
//   A Sync240 spare of 250: 245 250 10 20 30 40 50 60 70 80, over and over. At 245, 8 channels;
//   at 250, spare 10, channels 20..80 and 245 as channel 8 absent: 7. 245 wins, and a spare of
//   240..254 always loses so: the spare's value never decides.
//   Sticks parked high in Sync255: 255 250 248 244 253 .. Any 24x tried as Sync240 reads its
//   channels absent: 0 channels against the true place's 8.
//   A better place that cannot be judged yet (its frame before came before the start) holds the
//   decision until it can.
//
// Other channels present: in step, a frame at its place that is well formed in the place's
// format but with more or fewer channels present than the place's (a channel that drops out for
// a frame) is held until the next frame is decided. A lost or extra byte moves every later byte,
// so the next frame is then not in place, and the one held is not read; a real frame leaves the
// next in place, and is read with it. Twice in a row, the count is the transmitter's new one.
//   Channels 5..8 lost for one frame in Sync255: 255 11 21 31 41 255 255 255 255 | 255 12 22 ..
//   is held, and read when 255 12 22 .. is read in place. With a byte lost, 255 11 21 31 41 255
//   255 255 | 255 12 .., it reads 11 21 31 41 and a 255 after channel 8 too, but the frame after
//   it starts on 12: not in place, so it is not read.
//   A place that starts inside the frame held, whose own frame there reads as the one before it
//   did and with more channels, reads those bytes better: the held frame is not read, the place
//   in step is given up for it, and never taken again beside it. So is a place whose frames twice
//   within 64 have a sync byte but no form while one beside it reads on (see the absent markers
//   below 255 below). A frame held over one miss is read when the frame after the miss is in
//   place: a fault spoiled the frame between, but nothing slipped.
//   Frames without a channel are all markers, which many places read alike: a place reading none
//   needs three frames alike to be taken, and loses to any place of its format that carried
//   channels within the last three frames.
//
// States:
//   Hunting: every byte is tried as the sync byte of a frame completed now. A frame well formed,
//   confirmed and best is shown (with the one before that confirmed it), and its place taken:
//   Confirming.
//   Confirming: the place's next FramesToConfirm frames must keep its form and stay the best; then
//   InStep. A miss sends it back to Hunting at once: so goes a place taken in garbage.
//   InStep: frames are read where expected, by their format and the best place only. A frame
//   that breaks the form (no sync byte there, no 255 after a Sync255 frame) is a miss, not shown.
//   While misses last, every byte is tried for a frame of the place's form, which a fault does
//   not change, or with more channels than the place's, and one found is taken; MaxMisses in a
//   row and the place is given up. A better place ends it at once.
//
// The bytes alone cannot tell, and the rules above choose:
//   Sync255 with no channel present: all 255, every place reads the same frame.
//   Sync240 with no channel and every byte 240 or more (a spare of 240..254, or absent markers
//   below 255): another byte is as good a sync byte, every place reads 0 channels.
//   Sync240 with absent markers of 240..254 and a spare below 240: Y S c1 .. ck A .. A is also a
//   stream with one channel more, read at the last A: sync A, spare Y, channels S c1 .. ck A ..
//   With seven channels it is the spare-of-250 stream above; more channels win. A spare that
//   changes decides, once it has been 240 or more twice within 64 frames: each time the reading
//   at A breaks the form (its channel 1, the spare, absent before present ones) while the true
//   place reads its own k on; the true place is taken and the other never again.
//   A constant spare decides too, once seconds of frames are in: under the reading at A, channel
//   1 is the spare, which never moves while the channels after it do. After 3 s of that, with the
//   place one byte on reading a channel fewer all along, the place is given up for that one and
//   never taken again beside it. A stream with a spare of 240..254 whose channel 1 stands stock
//   still while the others move reads the same; it is read one channel short.
//   The other way round, Sync240 with a spare of 240..254 read from the spare on is a stream with
//   one channel fewer whose spare is the true channel 1: a fault that turns the sync byte into
//   255 or raises channel 1 to 240 or more breaks the true place's form while that reading goes
//   on, and twice within 64 frames it is taken as the changing spare above.
//   Noise right after a Sync255 frame takes the sync byte that would show the frame whole:
//   255 a1 .. a8 9 9 | 255 is also a frame with two bytes of noise inside it. The frame before
//   noise is not read.

namespace {

constexpr std::uint8_t LowestSync = 240;
constexpr std::uint8_t Sync255Byte = 255;
constexpr int FramesToConfirm = 2;
constexpr int MaxMisses = 3;
// In step, a rival place takes over only when it has read alike for this many frames in a row.
constexpr int RivalFramesInStep = 4;
// A place that misses where another beside it reads on, twice within this many bytes (64
// frames), is given up for it.
constexpr std::uint64_t SuspicionBytes = 640;
// In step on Sync240, channel 1 that reads the same for this many frames (3 s) while another
// channel moves this far (a tenth of the range) is the spare byte read one place early.
constexpr int StillFrames = 134;
constexpr int OthersMove = 24;
// The longest frame: Sync240's sync byte, spare byte and eight channels.
constexpr std::uint64_t LongestFrame = 10;

FrameFormat OtherFormat(FrameFormat format)
{
    return format == FrameFormat::Sync255 ? FrameFormat::Sync240 : FrameFormat::Sync255;
}

std::uint64_t FrameLength(FrameFormat format)
{
    return Facts(format).Length;
}

} // namespace

std::span<const FrameDecoder::Decoded> FrameDecoder::PushByte(std::uint8_t value,
                                                              bool mode2Selected)
{
    const std::uint64_t newest = m_count++;
    m_received[newest % ReceivedKept] = value;
    m_received[newest % ReceivedKept + ReceivedKept] = value;
    if (newest < m_nextTried + 9)
        return {};
    m_outCount = 0;
    Step(newest - 9, mode2Selected);
    return {m_out.data(), m_outCount};
}

void FrameDecoder::Step(std::uint64_t sync, bool mode2Selected)
{
    const std::optional<Form> form = FormAt(sync);
    bool tryHere = m_state == State::Hunting || m_misses > 0;
    if (m_state != State::Hunting && sync == m_expected) {
        m_expected += FrameLength(m_lock.Format);
        tryHere = !ReadInPlace(sync, form, mode2Selected);
    }
    if (tryHere && (m_state == State::Hunting || m_misses > 0))
        TryPlace(sync, form, mode2Selected);
    // In step with no miss, the bytes up to the next frame are the last frame's: none is tried.
    m_nextTried = m_state == State::Hunting || m_misses > 0 ? sync + 1 : m_expected;

    // The earliest frame that may still be read: the one held, or the one before the next place
    // tried, which may be read with it. Bytes before it that no frame took are stray.
    std::uint64_t readable = m_nextTried >= LongestFrame ? m_nextTried - LongestFrame : 0;
    if (m_held)
        readable = std::min(readable, m_held->Sync);
    if (readable > m_judgedEnd) {
        // Bytes read again under the right reading are the frames', not stray.
        m_strayBytes += m_realigning ? 0 : readable - m_judgedEnd;
        m_judgedEnd = readable;
    }
}

bool FrameDecoder::ReadInPlace(std::uint64_t sync, std::optional<Form> form, bool mode2Selected)
{
    // While misses last the place is in doubt: only a frame of its own form brings it back.
    const bool fits = form && form->Format == m_lock.Format && (m_misses == 0 || *form == m_lock);
    // A frame that fits the place but that a better place beats shows the place was taken by
    // mistake. A place in step yields only to a rival that has held as long, unless its own
    // frames carry no channel: those any place reads alike.
    // Garbage can make two frames that agree: a place still being confirmed keeps a frame with
    // other channels only if no place of the other format reads those bytes better.
    // A frame with other channels that reads as the spare-shifted reading of a place a byte before
    // shows the same: two frames of noise in place can make a new count.
    const bool beaten =
        fits &&
        (BetterPlaceNear(sync, m_lock, m_state == State::InStep && m_lock.Present > 0) ||
         (*form != m_lock && ((m_state == State::Confirming &&
                               BetterPlaceNear(sync, *form, false, OtherFormat(m_lock.Format))) ||
                              SpareShifted(sync, *form))));
    if (SteadyPlaceBesideMiss(sync)) {
        GiveUpPlace();
        return true;
    }
    if (!fits || beaten) {
        Miss(sync, form, beaten);
        return false;
    }
    std::optional<Form> heldForm;
    if (m_held) {
        heldForm = m_held->Held;
        if (!ReadHeld(*form, mode2Selected))
            return true;
    }
    // Other channels present twice in a row are the transmitter's new count: the place's form.
    if (*form != m_lock && heldForm == form)
        m_lock = *form;
    if (*form != m_lock) {
        m_held = Place{sync, *form};
        return true;
    }
    m_misses = 0;
    if (m_state == State::Confirming && ++m_confirmed == FramesToConfirm)
        m_state = State::InStep;
    Emit(sync, *form, mode2Selected);
    if (m_state == State::InStep && SpareReadAsChannel(sync)) {
        m_discredit = Discredit{FrameFormat::Sync240, 1};
        GiveUpPlace();
        m_realigning = true;
        ++m_realignments;
    }
    return true;
}

bool FrameDecoder::SpareReadAsChannel(std::uint64_t sync)
{
    // Read at the last absent marker, the place's spare byte is the true sync byte: 240..254. A
    // usual stream's spare is not, and costs nothing more here.
    const std::uint8_t* bytes = &m_received[sync % ReceivedKept];
    if (m_lock.Format != FrameFormat::Sync240 || m_lock.Present < 2 || bytes[1] < LowestSync ||
        bytes[1] == Sync255Byte) {
        m_stillFirst.reset();
        return false;
    }
    const std::uint8_t* channels = bytes + 2;
    if (!m_stillFirst || m_stillFirst->From[0] != channels[0]) {
        m_stillFirst = StillFirst{};
        std::memcpy(m_stillFirst->From.data(), channels, 8);
    }
    StillFirst& still = *m_stillFirst;
    ++still.Frames;
    for (int k = 1; k < m_lock.Present && !still.OthersMoved; ++k)
        still.OthersMoved =
            std::abs(channels[k] - still.From[static_cast<std::size_t>(k)]) >= OthersMove;
    // The place a byte on reads as the true one would: a channel fewer, steadily.
    return still.Frames >= StillFrames && still.OthersMoved &&
           Steady(sync - 9, Form{FrameFormat::Sync240, m_lock.Present - 1});
}

void FrameDecoder::Miss(std::uint64_t sync, std::optional<Form> form, bool beaten)
{
    if (!form && m_received[sync % ReceivedKept] >= LowestSync)
        m_lastMiss = sync;
    // The frame held was followed by a slip, or by a frame that a fault spoiled: it is read if
    // the frame after that is in place, which after a slip it is not.
    if (m_misses > 0 || beaten)
        m_held.reset();
    if (beaten || m_state == State::Confirming || ++m_misses == MaxMisses)
        GiveUpPlace();
}

bool FrameDecoder::ReadHeld(Form next, bool mode2Selected)
{
    const Place held = *m_held;
    m_held.reset();
    if (next != m_lock && PlaceFormInside(held)) {
        // A slip: the place's own frames go on a byte or more away, while here frames unlike its
        // own are read one after another.
        GiveUpPlace();
        return false;
    }
    if (const std::optional<std::uint64_t> better = SteadyPlaceInside(held)) {
        // The frame held reads wrongly here, and another place reads its bytes as it reads its
        // own: that place is the right one, and this one never again.
        m_discredit = Discredit{m_lock.Format, *better - held.Sync};
        GiveUpPlace();
        return false;
    }
    Emit(held.Sync, held.Held, mode2Selected);
    return true;
}

void FrameDecoder::GiveUpPlace()
{
    m_state = State::Hunting;
    m_misses = 0;
    m_held.reset();
    m_stillFirst.reset();
}

void FrameDecoder::TryPlace(std::uint64_t sync, std::optional<Form> form, bool mode2Selected)
{
    // While misses last, for a frame like the place's, or one that carries more channels.
    if (!form || !(m_state == State::Hunting || *form == m_lock || form->Present > m_lock.Present))
        return;
    if (Confirmation(sync, *form) != Evidence::Confirmed || BetterPlaceNear(sync, *form, false) ||
        Discredited(sync, *form))
        return;
    // Frames without a channel are all markers, which a place near a real one reads too when
    // that one's channels drop out: such a place needs a third frame alike.
    const std::uint64_t length = FrameLength(form->Format);
    if (form->Present == 0 && sync >= m_firstKept + 2 * length && FormAt(sync - 2 * length) != form)
        return;
    m_state = State::Confirming;
    m_lock = *form;
    m_expected = sync + FrameLength(form->Format);
    m_misses = 0;
    m_confirmed = 0;
    m_held.reset();
    // The frame before, which confirmed this one, is read with it, unless it overlaps a frame
    // read already or loses to a better place.
    if (sync >= m_firstKept + length) {
        const std::uint64_t before = sync - length;
        if (before >= m_coveredEnd && !BetterPlaceNear(before, *form, false) &&
            !Discredited(before, *form))
            Emit(before, *form, mode2Selected);
    }
    Emit(sync, *form, mode2Selected);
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
    const FrameFormatFacts& facts = Facts(format);
    const std::uint8_t* channels = bytes + facts.ChannelsAt;
    // Eight channels present, the usual case, in one go: a byte of `absent` is 0 where a channel
    // is absent (255; or 240..255, a high nibble of F).
    std::uint64_t word;
    std::memcpy(&word, channels, sizeof word);
    constexpr std::uint64_t HighNibbles = 0xF0F0F0F0F0F0F0F0;
    const std::uint64_t absent =
        format == FrameFormat::Sync255 ? ~word : (word & HighNibbles) ^ HighNibbles;
    if (((absent - 0x0101010101010101) & ~absent & 0x8080808080808080) == 0)
        return Form{format, 8};
    int present = 0;
    while (present < 8 && channels[present] < facts.AbsentFrom)
        ++present;
    for (int k = present + 1; k < 8; ++k) {
        if (channels[k] < facts.AbsentFrom)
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

bool FrameDecoder::BetterPlaceNear(std::uint64_t sync, Form form, bool inStep,
                                   std::optional<FrameFormat> only) const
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
        if (!rival || (only && rival->Format != *only) || rival->Present <= form.Present ||
            Discredited(place, *rival))
            continue;
        if (RivalStands(place, *rival, inStep))
            return true;
    }
    return (!inStep && !only && SpareShifted(sync, form)) ||
           (form.Present == 0 && !only && ChannelsBefore(from, sync, form.Format));
}

bool FrameDecoder::SpareShifted(std::uint64_t sync, Form form) const
{
    // A Sync240 frame one byte before this one with a channel more reads this sync byte as its
    // spare, and this one's channels from its channel 2: this reading is that one's from its
    // spare on. After a fault only this one may have a frame before it in form (the fault's own
    // frame's tail); it waits for the next frame, which tells whether that one stands, as in a
    // clean stream it would.
    if (form.Format != FrameFormat::Sync240 || sync < m_firstKept + 1 ||
        m_received[(sync - 1) % ReceivedKept] < LowestSync)
        return false;
    const Form spareOf{FrameFormat::Sync240, form.Present + 1};
    return FormAt(sync - 1) == spareOf && !Discredited(sync - 1, spareOf);
}

bool FrameDecoder::ChannelsBefore(std::uint64_t end, std::uint64_t sync, FrameFormat format) const
{
    // A frame without a channel is all markers, which many places read alike: a place of the
    // same format whose frames carried a channel two frames before explains the stream better,
    // while its latest frame happens to carry none. The place under test's own earlier frames
    // are no rival: a transmitter whose channels all drop out sends such frames there.
    const std::uint64_t back = 2 * LongestFrame;
    const std::uint64_t from = end >= m_firstKept + back ? end - back : m_firstKept;
    const std::uint64_t length = FrameLength(format);
    for (std::uint64_t place = from; place < end; ++place) {
        if (m_received[place % ReceivedKept] < LowestSync || (sync - place) % length == 0)
            continue;
        const std::optional<Form> rival = FormAt(place);
        if (!rival || rival->Format != format || rival->Present == 0 || Discredited(place, *rival))
            continue;
        if (place >= m_firstKept + length && FormAt(place - length) == rival)
            return true;
    }
    return false;
}

bool FrameDecoder::RivalStands(std::uint64_t place, Form form, bool inStep) const
{
    const std::uint64_t length = FrameLength(form.Format);
    if (inStep) {
        // A place read for long yields only to one that has held as long as this.
        for (int n = 1; n < RivalFramesInStep; ++n) {
            const std::uint64_t back = static_cast<std::uint64_t>(n) * length;
            if (place < m_firstKept + back || FormAt(place - back) != form)
                return false;
        }
        return true;
    }
    if (Confirmation(place, form) != Evidence::Refuted)
        return true;
    // A fault can spoil one frame: the one before that counts as well.
    return place >= m_firstKept + 2 * length && FormAt(place - 2 * length) == form;
}

bool FrameDecoder::Steady(std::uint64_t place, Form form) const
{
    const std::uint64_t length = FrameLength(form.Format);
    return place >= m_firstKept + length && FormAt(place) == form && FormAt(place - length) == form;
}

std::optional<std::uint64_t> FrameDecoder::SteadyPlaceInside(const Place& held) const
{
    // Every place starting inside the frame held has had its frame completed by now.
    const std::uint64_t length = FrameLength(held.Held.Format);
    for (std::uint64_t place = held.Sync + 1; place < held.Sync + length; ++place) {
        if (m_received[place % ReceivedKept] < LowestSync)
            continue;
        const std::optional<Form> rival = FormAt(place);
        if (rival && rival->Format == held.Held.Format && rival->Present > held.Held.Present &&
            Steady(place, *rival))
            return place;
    }
    return std::nullopt;
}

bool FrameDecoder::SteadyPlaceBesideMiss(std::uint64_t sync)
{
    // The frame one before this one had a sync byte but was not well formed. Now every place
    // starting inside it has had its frame completed.
    if (!m_lastMiss || *m_lastMiss + FrameLength(m_lock.Format) != sync)
        return false;
    const std::uint64_t missed = *m_lastMiss;
    m_lastMiss.reset();
    for (std::uint64_t place = missed + 1; place < sync; ++place) {
        if (m_received[place % ReceivedKept] < LowestSync)
            continue;
        const std::optional<Form> steady = FormAt(place);
        if (!steady || steady->Format != m_lock.Format || steady->Present == 0 ||
            !RivalStands(place, *steady, true))
            continue;
        // Twice at the same place beside, within a while, and it is no fault's doing.
        const std::uint64_t shift = place - missed;
        const bool again = m_besideMiss && m_besideMiss->Shift == shift &&
                           sync - m_besideMiss->At < SuspicionBytes;
        m_besideMiss = BesideMiss{shift, sync};
        if (!again)
            return false;
        m_discredit = Discredit{m_lock.Format, shift};
        m_besideMiss.reset();
        return true;
    }
    return false;
}

bool FrameDecoder::PlaceFormInside(const Place& held) const
{
    // Frames without a channel are all markers: any run of them reads so.
    if (m_lock.Present == 0)
        return false;
    // A place one or more bytes on reads fewer channels than the true one whenever a spare
    // byte of 240 or more is taken for its sync byte: such a place is no slip.
    if (m_lock.Present < held.Held.Present)
        return false;
    const std::uint64_t length = FrameLength(held.Held.Format);
    for (std::uint64_t place = held.Sync + 1; place < held.Sync + length; ++place) {
        if (m_received[place % ReceivedKept] >= LowestSync && FormAt(place) == m_lock)
            return true;
    }
    return false;
}

bool FrameDecoder::Discredited(std::uint64_t place, Form form) const
{
    if (!m_discredit || m_discredit->Format != form.Format)
        return false;
    // The right place's frame that overlaps this one's start, complete by now.
    const std::uint64_t length = FrameLength(form.Format);
    const std::uint64_t right = place + m_discredit->Shift;
    if (right < m_firstKept + 2 * length)
        return false;
    const std::optional<Form> rightForm = FormAt(right - length);
    return rightForm && Steady(right - length, *rightForm);
}

void FrameDecoder::Emit(std::uint64_t sync, Form form, bool mode2Selected)
{
    const std::uint8_t* bytes = &m_received[sync % ReceivedKept];
    Decoded& decoded = m_out[m_outCount++];
    ChannelFrame& frame = decoded.Frame;
    frame.Format = form.Format;
    const FrameFormatFacts& facts = Facts(form.Format);
    std::memcpy(frame.Values.data(), bytes + facts.ChannelsAt, 8);
    frame.PresentCount = form.Present;
    if (mode2Selected) {
        std::swap(frame.Values[0], frame.Values[2]);
        // The exchange can move an absent channel forward.
        frame.PresentCount = 0;
        while (frame.PresentCount < 8 && frame.Values[frame.PresentCount] < facts.AbsentFrom)
            ++frame.PresentCount;
    }
    decoded.Offset = sync;

    if (sync > m_judgedEnd && !m_realigning)
        m_strayBytes += sync - m_judgedEnd;
    m_realigning = false;
    m_coveredEnd = sync + FrameLength(form.Format);
    m_judgedEnd = std::max(m_judgedEnd, m_coveredEnd);
}

void FrameDecoder::ClearWindow()
{
    m_firstKept = m_count;
    m_nextTried = m_count;
    m_state = State::Hunting;
    m_misses = 0;
    m_held.reset();
    m_discredit.reset();
    m_lastMiss.reset();
    m_besideMiss.reset();
    m_stillFirst.reset();
    m_realigning = false;
    // What came before is no longer judged: the clear, not the line, cut it short.
    m_judgedEnd = std::max(m_judgedEnd, m_count);
}
