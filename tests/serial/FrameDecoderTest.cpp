#include "serial/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded
{
    std::size_t AtByte; // index of the byte whose arrival decoded the frame
    ChannelFrame Frame;
    friend bool operator==(const Decoded&, const Decoded&) = default;
};

void PrintTo(const Decoded& d, std::ostream* os)
{
    *os << "{at " << d.AtByte << ", " << FrameFormatName(d.Frame.Format) << ", present "
        << d.Frame.PresentCount << ", values";
    for (int v : d.Frame.Values)
        *os << ' ' << v;
    *os << '}';
}

ChannelFrame Frame(FrameFormat format, std::array<std::uint8_t, 8> values, int present)
{
    return ChannelFrame{format, values, present};
}

std::vector<Decoded> Feed(FrameDecoder& decoder, const Bytes& bytes, bool mode2)
{
    std::vector<Decoded> decoded;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (const std::optional<ChannelFrame> frame = decoder.PushByte(bytes[i], mode2))
            decoded.push_back({i, *frame});
    }
    return decoded;
}

struct DecoderCase
{
    std::string Name;
    Bytes Stream;
    bool Mode2;
    std::vector<Decoded> Expected;
    std::optional<FrameDecoder::Window> WindowAfter;
};

void PrintTo(const DecoderCase& c, std::ostream* os)
{
    *os << c.Name;
}

const FrameFormat S255 = FrameFormat::Sync255;
const FrameFormat S240 = FrameFormat::Sync240;

class FrameDecoderTable : public testing::TestWithParam<DecoderCase>
{
};

TEST_P(FrameDecoderTable, DecodesExactlyTheExpectedFrames)
{
    const DecoderCase& c = GetParam();
    FrameDecoder decoder;
    EXPECT_EQ(Feed(decoder, c.Stream, c.Mode2), c.Expected);
    if (c.WindowAfter) {
        EXPECT_EQ(decoder.ByteWindow(), *c.WindowAfter);
    }
}

// A Sync255 frame is decoded on the byte after channel 8, which must be the next frame's sync.
const Bytes Sync255Ramp = {255, 10, 20, 30, 40, 50, 60, 70, 80, 255};

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameDecoderTable,
    testing::Values(
        DecoderCase{"Sync255OnTheNextSyncByte",
                    Sync255Ramp,
                    false,
                    {{9, Frame(S255, {10, 20, 30, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{255, 10, 20, 30, 40, 50, 60, 70, 80, 255}},
        // Without a sync byte after it, a byte was lost or the frame is none: a lost byte would
        // put the next sync byte in channel 8.
        DecoderCase{"Sync255WithoutASyncByteAfterItIsNoFrame",
                    {255, 10, 20, 30, 40, 50, 60, 70, 80, 99},
                    false,
                    {},
                    {}},
        // The spare byte after a Sync240 sync is dropped from the window in place.
        DecoderCase{"Sync240DropsSpareByte",
                    {241, 7, 10, 20, 30, 40, 50, 60, 70, 80},
                    false,
                    {{9, Frame(S240, {10, 20, 30, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{241, 10, 20, 30, 40, 50, 60, 70, 80, 80}},
        DecoderCase{"Mode2ExchangesChannels1And3InTheWindow",
                    Sync255Ramp,
                    true,
                    {{9, Frame(S255, {30, 20, 10, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{255, 30, 20, 10, 40, 50, 60, 70, 80, 255}},
        DecoderCase{"Mode2Sync240",
                    {245, 7, 10, 20, 30, 40, 50, 60, 70, 80},
                    true,
                    {{9, Frame(S240, {30, 20, 10, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{245, 30, 20, 10, 40, 50, 60, 70, 80, 80}},
        DecoderCase{"Slot1Of239IsNoSync", {239, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {}, {}},
        DecoderCase{"Slot1Of240IsSync240",
                    {240, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                    false,
                    {{9, Frame(S240, {1, 2, 3, 4, 5, 6, 7, 8}, 8)}},
                    {}},
        DecoderCase{"Slot1Of254IsSync240",
                    {254, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                    false,
                    {{9, Frame(S240, {1, 2, 3, 4, 5, 6, 7, 8}, 8)}},
                    {}},
        // 250 is a value below 255 but marks absence from 240 on. A Sync240 frame with absent
        // channels is read once the frame before it, at the same place, confirms it; the bytes
        // of absent channels may be anything from 240 (but see the last test here).
        DecoderCase{"Byte250PresentInSync255",
                    {255, 1, 2, 250, 4, 5, 6, 7, 8, 255},
                    false,
                    {{9, Frame(S255, {1, 2, 250, 4, 5, 6, 7, 8}, 8)}},
                    {}},
        DecoderCase{"Byte250AbsentInSync240",
                    {240, 0, 1, 2, 250, 241, 255, 244, 246, 255, //
                     240, 0, 1, 2, 250, 241, 255, 244, 246, 255},
                    false,
                    {{19, Frame(S240, {1, 2, 250, 241, 255, 244, 246, 255}, 2)}},
                    {}},
        // Interfaces send the absent channels last: a present one after an absent one is no
        // frame of theirs.
        DecoderCase{"AbsentChannelsComeLast",
                    {255, 1, 2, 3, 255, 255, 255, 255, 255, 255},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 255, 255, 255, 255, 255}, 3)}},
                    {}},
        DecoderCase{"APresentChannelAfterAnAbsentOneIsNoFrame",
                    {255, 1, 2, 3, 255, 5, 6, 7, 8, 255},
                    false,
                    {},
                    {}},
        // An interface without a signal: nothing present, still decoded once per frame. Every
        // place reads alike, so the first frame has none before it to confirm it.
        DecoderCase{"NoChannelPresentStillDecodes",
                    Bytes(28, 255),
                    false,
                    {{18, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)},
                     {27, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)}},
                    {}},
        // A 255 followed by another is an absent channel's marker; the last of the run is the
        // sync byte.
        DecoderCase{"TheLastOfA255RunIsTheSync",
                    {255, 255, 2, 3, 4, 5, 6, 7, 8, 0, 255},
                    false,
                    {{10, Frame(S255, {2, 3, 4, 5, 6, 7, 8, 0}, 8)}},
                    {}},
        // In step, channel bytes that hold sync values start no frame of their own.
        DecoderCase{"ChannelBytesOfAFrameAreNeverSyncs",
                    {255, 1, 248, 241, 254, 255, 255, 255, 255, //
                     255, 2, 248, 241, 254, 255, 255, 255, 255, //
                     255, 3, 248, 241, 254, 255, 255, 255, 255, 255},
                    false,
                    {{9, Frame(S255, {1, 248, 241, 254, 255, 255, 255, 255}, 4)},
                     {18, Frame(S255, {2, 248, 241, 254, 255, 255, 255, 255}, 4)},
                     {27, Frame(S255, {3, 248, 241, 254, 255, 255, 255, 255}, 4)}},
                    {}},
        // A change of format costs two frames: the last before it has no sync byte of its own
        // format after it, the first after it no frame before it at its place.
        DecoderCase{"AChangeOfFormatCostsTwoFrames",
                    {255, 1,  2,  3,  4,  5,  6,  7,  8,      //
                     255, 11, 12, 13, 14, 15, 16, 17, 18,     //
                     255, 21, 22, 23, 24, 25, 26, 27, 28,     //
                     240, 0,  31, 32, 33, 34, 35, 36, 37, 38, //
                     240, 0,  41, 42, 43, 44, 45, 46, 47, 48},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8)},
                     {18, Frame(S255, {11, 12, 13, 14, 15, 16, 17, 18}, 8)},
                     {46, Frame(S240, {41, 42, 43, 44, 45, 46, 47, 48}, 8)}},
                    {}},
        // A sync value in garbage starts no frame: its frame is not well formed.
        DecoderCase{
            "StraySyncInGarbageStartsNoFrame",
            {7, 255, 9, 255, 1, 2, 3, 4, 5, 6, 7, 8, 255, 11, 12, 13, 14, 15, 16, 17, 18, 255},
            false,
            {{12, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8)},
             {21, Frame(S255, {11, 12, 13, 14, 15, 16, 17, 18}, 8)}},
            {}}),
    [](const testing::TestParamInfo<DecoderCase>& row) { return row.param.Name; });

// An interface's stream built frame by frame, with the frame a decoder must give for each: on
// the byte after channel 8 (Sync255), or on channel 8 itself (Sync240); absent channels sent as
// 255, as interfaces do.
class Stream
{
public:
    explicit Stream(bool mode2) : m_mode2(mode2) {}

    Decoded Sync255(std::array<std::uint8_t, 8> values, int present)
    {
        const std::size_t start = Bytes.size();
        Bytes.push_back(255);
        return Channels(FrameFormat::Sync255, start, values, present);
    }
    Decoded Sync240(std::array<std::uint8_t, 8> values, int present, std::uint8_t sync = 240)
    {
        const std::size_t start = Bytes.size();
        Bytes.push_back(sync);
        Bytes.push_back(static_cast<std::uint8_t>(present)); // the spare byte
        return Channels(FrameFormat::Sync240, start, values, present);
    }
    void Raw(const std::vector<std::uint8_t>& bytes)
    {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    }

    std::vector<std::uint8_t> Bytes;

private:
    Decoded Channels(FrameFormat format, std::size_t start, std::array<std::uint8_t, 8> values,
                     int present)
    {
        for (int k = present; k < 8; ++k)
            values[static_cast<std::size_t>(k)] = 255;
        Bytes.insert(Bytes.end(), values.begin(), values.end());
        if (m_mode2)
            std::swap(values[0], values[2]);
        const std::uint8_t absentFrom = format == FrameFormat::Sync255 ? 255 : 240;
        int count = 0;
        while (count < 8 && values[static_cast<std::size_t>(count)] < absentFrom)
            ++count;
        return {start + 9, ChannelFrame{format, values, count}};
    }

    bool m_mode2;
};

// Values that move from frame to frame, below 240 unless `high`.
std::array<std::uint8_t, 8> Moving(int frame, bool high = false)
{
    std::array<std::uint8_t, 8> values{};
    for (int k = 0; k < 8; ++k)
        values[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(high ? 240 + (frame + k) % 15 : 30 + 20 * k + frame);
    return values;
}

std::vector<DecoderCase> RealStreams()
{
    std::vector<DecoderCase> cases;
    // Six and seven channels in both formats and both modes: every frame whole, nothing else. A
    // Sync240 frame with absent channels has no frame before it to confirm the first.
    for (const FrameFormat format : {S255, S240}) {
        for (const int channels : {6, 7}) {
            for (const bool mode2 : {false, true}) {
                Stream stream(mode2);
                std::vector<Decoded> expected;
                for (int f = 0; f < 5; ++f)
                    expected.push_back(format == S255 ? stream.Sync255(Moving(f), channels)
                                                      : stream.Sync240(Moving(f), channels));
                if (format == S240)
                    expected.erase(expected.begin());
                stream.Raw({format == S255 ? std::uint8_t{255} : std::uint8_t{240}});
                cases.push_back({std::string(FrameFormatName(format)) + "With" +
                                     std::to_string(channels) + "Channels" + (mode2 ? "Mode2" : ""),
                                 stream.Bytes,
                                 mode2,
                                 expected,
                                 {}});
            }
        }
    }
    {
        // Channel values of 240 to 254 in the 255 format, channel 1 and channel 8 among them. A
        // 255 before a channel 1 of 240..254 could also be an absent channel's marker before a
        // Sync240 sync byte: the first such frame waits until one frame earlier shows a 255 too.
        Stream stream(false);
        stream.Sync255(Moving(0, true), 8);
        std::vector<Decoded> expected;
        for (int f = 1; f < 5; ++f)
            expected.push_back(stream.Sync255(Moving(f, true), 8));
        stream.Raw({255});
        cases.push_back({"HighValuesIn255Format", stream.Bytes, false, expected, {}});
    }
    {
        // Garbage with a sync value before the stream starts no frame: every frame whole.
        Stream stream(false);
        stream.Raw({17, 250, 3});
        std::vector<Decoded> expected;
        for (int f = 0; f < 4; ++f)
            expected.push_back(stream.Sync255(Moving(f), 6));
        stream.Raw({255});
        cases.push_back({"GarbageBeforeAFrame", stream.Bytes, false, expected, {}});
    }
    {
        // Two bytes lost in the middle of a frame: no sync byte follows its channel 8, so it is
        // not shown. The next frame has no frame before it at its place; the one after it has.
        Stream stream(false);
        std::vector<Decoded> expected = {stream.Sync255(Moving(0), 7)};
        stream.Sync255(Moving(1), 7);
        stream.Bytes.erase(stream.Bytes.end() - 5, stream.Bytes.end() - 3);
        stream.Sync255(Moving(2), 7);
        for (int f = 3; f < 5; ++f)
            expected.push_back(stream.Sync255(Moving(f), 7));
        stream.Raw({255});
        cases.push_back({"DropoutMidFrame", stream.Bytes, false, expected, {}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RealStreams, FrameDecoderTable, testing::ValuesIn(RealStreams()),
                         [](const testing::TestParamInfo<DecoderCase>& row) {
                             return row.param.Name;
                         });

// A transmitter with fewer channels, read from any point of its stream: no frame is misread
// and every frame after the second is decoded. The absent channels' markers before the sync
// byte must not be taken for it, whichever format.
TEST(FrameDecoder, ReadFromAnyPointOfAStreamNoFrameIsMisread)
{
    for (const FrameFormat format : {S255, S240}) {
        for (int channels = 0; channels <= 8; ++channels) {
            for (const bool mode2 : {false, true}) {
                Stream stream(mode2);
                std::vector<Decoded> frames;
                for (int f = 0; f < 8; ++f)
                    frames.push_back(format == S255 ? stream.Sync255(Moving(f), channels)
                                                    : stream.Sync240(Moving(f), channels, 247));
                const std::size_t period = format == S255 ? 9 : 10;
                for (std::size_t offset = 0; offset < period; ++offset) {
                    SCOPED_TRACE(testing::Message()
                                 << FrameFormatName(format) << ", " << channels << " channels"
                                 << (mode2 ? ", Mode 2" : "") << ", from byte " << offset);
                    FrameDecoder decoder;
                    const Bytes tail(stream.Bytes.begin() + static_cast<long>(offset),
                                     stream.Bytes.end());
                    std::vector<Decoded> decoded = Feed(decoder, tail, mode2);
                    for (Decoded& d : decoded)
                        d.AtByte += offset;
                    if (format == S255 && channels == 0) {
                        // All bytes alike: frames without channels, one per nine bytes.
                        EXPECT_GE(decoded.size(), 6u);
                        for (const Decoded& d : decoded)
                            EXPECT_EQ(d.Frame.PresentCount, 0);
                        continue;
                    }
                    for (const Decoded& d : decoded)
                        EXPECT_NE(std::find(frames.begin(), frames.end(), d), frames.end())
                            << testing::PrintToString(d);
                    for (std::size_t f = 2; f + 1 < frames.size(); ++f)
                        EXPECT_NE(std::find(decoded.begin(), decoded.end(), frames[f]),
                                  decoded.end())
                            << "frame " << f << " lost";
                }
            }
        }
    }
}

TEST(FrameDecoder, StrayBytesCountWhatNoFrameTook)
{
    FrameDecoder decoder;
    Stream stream(false);
    stream.Raw({1, 2, 3});
    for (int f = 0; f < 3; ++f)
        stream.Sync255(Moving(f), 6);
    // Noise after a Sync255 frame takes the sync byte from after its channel 8: that frame is
    // not read. The first frame after the noise has no frame before it at its place to confirm
    // it. The bytes of both are stray too.
    stream.Raw({9, 9});
    for (int f = 0; f < 3; ++f)
        stream.Sync255(Moving(f), 6);
    stream.Raw({255});
    EXPECT_EQ(Feed(decoder, stream.Bytes, false).size(), 4u);
    EXPECT_EQ(decoder.StrayBytes(), 3u + 9u + 2u + 9u);
}

TEST(FrameDecoder, ClearWindowKeepsSlot1AndNeedsTenNewBytes)
{
    FrameDecoder decoder;
    Feed(decoder, {1, 2, 3, 4, 5, 6, 7, 8, 9, 255}, false);
    decoder.ClearWindow();
    EXPECT_EQ(decoder.ByteWindow(), (FrameDecoder::Window{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decoder.CurrentState(), FrameDecoder::State::Hunting);

    // The 255 pushed before the clear is gone: nine more bytes decode nothing.
    const std::vector<Decoded> early = Feed(decoder, {255, 1, 2, 3, 4, 5, 6, 7, 8}, false);
    EXPECT_TRUE(early.empty());
    const std::vector<Decoded> tenth = Feed(decoder, {255}, false);
    ASSERT_EQ(tenth.size(), 1u);
    EXPECT_EQ(tenth[0].Frame, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8));
}

TEST(FrameDecoder, ASecondClearKeepsTheFirstOnesZerosInTheWindow)
{
    FrameDecoder decoder;
    Feed(decoder, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false);
    decoder.ClearWindow();
    Feed(decoder, {11, 12}, false);
    decoder.ClearWindow();
    EXPECT_EQ(decoder.ByteWindow(), (FrameDecoder::Window{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Feed(decoder, {13}, false);
    EXPECT_EQ(decoder.ByteWindow(), (FrameDecoder::Window{0, 0, 0, 0, 0, 0, 0, 0, 0, 13}));
}

TEST(FrameDecoder, EveryByteValueEntersTheWindowUnchanged)
{
    FrameDecoder decoder;
    for (int v = 0; v < 256; ++v) {
        decoder.PushByte(static_cast<std::uint8_t>(v), false);
        EXPECT_EQ(decoder.ByteWindow()[9], v);
    }
}

// Where each frame returned began: its sync byte, counted from the first byte ever pushed, clears
// included.
TEST(FrameDecoder, FrameOffsetIsWhereTheSyncByteWasReceived)
{
    FrameDecoder decoder;
    Stream stream(false);
    stream.Raw({3, 250, 7});
    std::vector<std::size_t> syncs;
    for (int f = 0; f < 3; ++f)
        syncs.push_back(stream.Sync255(Moving(f), 8).AtByte - 9);
    stream.Raw({255});
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < stream.Bytes.size(); ++i) {
        if (decoder.PushByte(stream.Bytes[i], false)) {
            offsets.push_back(decoder.FrameOffset());
            EXPECT_EQ(decoder.FrameOffset(), i - 9);
        }
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>(syncs.begin(), syncs.end())));

    decoder.ClearWindow();
    Feed(decoder, Sync255Ramp, false);
    EXPECT_EQ(decoder.FrameOffset(), stream.Bytes.size());
}

// The three kinds of stream that an earlier decoder misread, as they were reported.
struct ReportedCase
{
    std::string Name;
    Bytes Stream;
    std::vector<Decoded> Expected;
};

Bytes Repeated(const Bytes& frame, int times, const Bytes& after = {})
{
    Bytes bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

std::vector<ReportedCase> ReportedCases()
{
    std::vector<ReportedCase> cases;
    // A Sync240 spare byte of 240..255. At the spare byte, the stream reads as a frame of seven
    // channels with the sync byte as channel 8's marker; at the sync byte, of eight: those win.
    // The first frame has none before it to confirm it.
    const std::array<std::uint8_t, 8> ramp = {10, 20, 30, 40, 50, 60, 70, 80};
    cases.push_back(
        {"Sync240SpareOf250",
         Repeated({245, 250, 10, 20, 30, 40, 50, 60, 70, 80}, 4),
         {{19, Frame(S240, ramp, 8)}, {29, Frame(S240, ramp, 8)}, {39, Frame(S240, ramp, 8)}}});
    cases.push_back({"Sync240SpareOf255",
                     Repeated({245, 255, 10, 20, 30, 40, 50, 60, 240, 240}, 4),
                     {{19, Frame(S240, {10, 20, 30, 40, 50, 60, 240, 240}, 6)},
                      {29, Frame(S240, {10, 20, 30, 40, 50, 60, 240, 240}, 6)},
                      {39, Frame(S240, {10, 20, 30, 40, 50, 60, 240, 240}, 6)}}});
    // Sync255 channel values of 240..254, read from mid-frame. 250 as a Sync240 sync byte would
    // read the 255 as absent and 100 after it as present.
    const std::array<std::uint8_t, 8> high = {100, 250, 10, 20, 30, 40, 50, 60};
    cases.push_back(
        {"Sync255HighValueFromMidFrame",
         Repeated({255, 100, 250, 10, 20, 30, 40, 50, 60}, 3, {255}),
         {{9, Frame(S255, high, 8)}, {18, Frame(S255, high, 8)}, {27, Frame(S255, high, 8)}}});
    {
        ReportedCase parked{"Sync255ParkedHighWithAStrayByte", {}, {}};
        const Bytes frame = {255, 253, 253, 0, 254, 244, 1, 254, 253};
        parked.Stream = frame;
        parked.Stream.push_back(248);
        const Bytes rest = Repeated(frame, 5, {255});
        parked.Stream.insert(parked.Stream.end(), rest.begin(), rest.end());
        // The frame before the 248 has no sync byte after it; the first after it has no frame
        // before it, and channel 1 of 253 could follow an absent marker: the other four are read.
        for (std::size_t at : {28u, 37u, 46u, 55u})
            parked.Expected.push_back({at, Frame(S255, {253, 253, 0, 254, 244, 1, 254, 253}, 8)});
        cases.push_back(parked);
    }
    // One byte lost inside a Sync255 frame: the byte after its channel 8 is no sync byte, so it
    // is not shown with the next sync byte as channel 8. The frame after it has no frame before
    // it at its place; from the one after that on, the stream is read again.
    cases.push_back(
        {"Sync255ByteLost",
         {255, 10, 20, 30, 40, 50, 60, 70, 80, //
          255, 10, 20, 40, 50, 60, 70, 80,     //
          255, 10, 20, 30, 40, 50, 60, 70, 80, //
          255, 10, 20, 30, 40, 50, 60, 70, 80, //
          255, 10, 20, 30, 40, 50, 60, 70, 80, 255},
         {{9, Frame(S255, ramp, 8)}, {35, Frame(S255, ramp, 8)}, {44, Frame(S255, ramp, 8)}}});
    return cases;
}

class ReportedStreams : public testing::TestWithParam<ReportedCase>
{
};

TEST_P(ReportedStreams, ReadRight)
{
    FrameDecoder decoder;
    EXPECT_EQ(Feed(decoder, GetParam().Stream, false), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Reported, ReportedStreams, testing::ValuesIn(ReportedCases()),
                         [](const testing::TestParamInfo<ReportedCase>& row) {
                             return row.param.Name;
                         });

// The synchronizer's moves, one push at a time: the state after a stream, and the frames read.
struct StateCase
{
    std::string Name;
    Bytes Stream;
    FrameDecoder::State After;
    std::size_t Frames;
};

const Bytes Sync255Frame = {255, 1, 2, 3, 4, 5, 6, 7, 8};

std::vector<StateCase> StateCases()
{
    using State = FrameDecoder::State;
    return {
        {"NothingYetIsHunting", Bytes(9, 255), State::Hunting, 0},
        // Channel 1 below 240 after a 255 with a 255 after channel 8: only its own place reads
        // such bytes, so it is taken at once.
        {"AFrameThatExplainsItselfIsTaken", Repeated(Sync255Frame, 1, {255}), State::Confirming, 1},
        {"TwoMoreFramesAtThePlacePutItInStep", Repeated(Sync255Frame, 3, {255}), State::InStep, 3},
        // A Sync240 frame with absent channels needs the frame before it.
        {"AFrameWithoutConfirmationIsNotTaken",
         Repeated({240, 3, 1, 2, 3, 255, 255, 255, 255, 255}, 1), State::Hunting, 0},
        {"TheFrameBeforeConfirmsIt", Repeated({240, 3, 1, 2, 3, 255, 255, 255, 255, 255}, 2),
         State::Confirming, 1},
        {"AMissWhileConfirmingIsBackToHunting", Repeated(Sync255Frame, 2, {1, 2, 3}),
         State::Hunting, 1},
        {"AMissInStepIsBorne", Repeated(Sync255Frame, 4, {7}), State::InStep, 3},
        {"TwoMissesInStepAreBorne", Repeated(Sync255Frame, 3, Repeated({255}, 1, Bytes(26, 0))),
         State::InStep, 3},
        {"ThreeMissesInARowLoseThePlace",
         Repeated(Sync255Frame, 3, Repeated({255}, 1, Bytes(27, 0))), State::Hunting, 3},
    };
}

class SynchronizerMoves : public testing::TestWithParam<StateCase>
{
};

TEST_P(SynchronizerMoves, EndInTheirState)
{
    FrameDecoder decoder;
    EXPECT_EQ(Feed(decoder, GetParam().Stream, false).size(), GetParam().Frames);
    EXPECT_EQ(decoder.CurrentState(), GetParam().After);
}

INSTANTIATE_TEST_SUITE_P(States, SynchronizerMoves, testing::ValuesIn(StateCases()),
                         [](const testing::TestParamInfo<StateCase>& row) {
                             return row.param.Name;
                         });

// Bytes that two streams share, where the rule of more channels chooses: a Sync240 stream whose
// absent channels are marked 240..254 and whose spare byte is below 240 is also a stream with one
// channel more, read from its last absent marker (sync byte), with the sync byte as spare and
// the spare as channel 1.
TEST(FrameDecoder, AbsentMarkersBelow255AndALowSpareReadAsOneChannelMore)
{
    FrameDecoder decoder;
    const Bytes bytes = Repeated({245, 9, 10, 20, 30, 40, 50, 60, 240, 240}, 4);
    const std::vector<Decoded> decoded = Feed(decoder, bytes, false);
    ASSERT_FALSE(decoded.empty());
    for (const Decoded& d : decoded)
        EXPECT_EQ(d.Frame, Frame(S240, {9, 10, 20, 30, 40, 50, 60, 240}, 7));
}

} // namespace
