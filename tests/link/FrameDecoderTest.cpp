#include "link/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded
{
    // Index of the frame's tenth byte, where it is read, unless it waits for the frame after it.
    std::size_t AtByte;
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

// The frames read, in order, by where they were in the bytes fed.
std::vector<Decoded> Feed(FrameDecoder& decoder, const Bytes& bytes, bool mode2)
{
    std::vector<Decoded> decoded;
    for (const std::uint8_t byte : bytes) {
        for (const FrameDecoder::Decoded& d : decoder.PushByte(byte, mode2))
            decoded.push_back({static_cast<std::size_t>(d.Offset) + 9, d.Frame});
    }
    return decoded;
}

// Where each frame was read: the index of the byte whose push gave it.
std::vector<std::size_t> ReadAt(const Bytes& bytes)
{
    FrameDecoder decoder;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        at.insert(at.end(), decoder.PushByte(bytes[i], false).size(), i);
    return at;
}

struct DecoderCase
{
    std::string Name;
    Bytes Stream;
    bool Mode2;
    std::vector<Decoded> Expected;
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
}

// A Sync255 frame is decoded on the byte after channel 8, which must be the next frame's sync.
const Bytes Sync255Ramp = {255, 10, 20, 30, 40, 50, 60, 70, 80, 255};

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameDecoderTable,
    testing::Values(
        DecoderCase{"Sync255OnTheNextSyncByte",
                    Sync255Ramp,
                    false,
                    {{9, Frame(S255, {10, 20, 30, 40, 50, 60, 70, 80}, 8)}}},
        // Without a sync byte after it, a byte was lost or the frame is none: a lost byte would
        // put the next sync byte in channel 8.
        DecoderCase{"Sync255WithoutASyncByteAfterItIsNoFrame",
                    {255, 10, 20, 30, 40, 50, 60, 70, 80, 99},
                    false,
                    {}},
        // The spare byte after a Sync240 sync carries no channel.
        DecoderCase{"Sync240DropsSpareByte",
                    {241, 7, 10, 20, 30, 40, 50, 60, 70, 80},
                    false,
                    {{9, Frame(S240, {10, 20, 30, 40, 50, 60, 70, 80}, 8)}}},
        DecoderCase{"Mode2ExchangesChannels1And3",
                    Sync255Ramp,
                    true,
                    {{9, Frame(S255, {30, 20, 10, 40, 50, 60, 70, 80}, 8)}}},
        DecoderCase{"Mode2Sync240",
                    {245, 7, 10, 20, 30, 40, 50, 60, 70, 80},
                    true,
                    {{9, Frame(S240, {30, 20, 10, 40, 50, 60, 70, 80}, 8)}}},
        DecoderCase{"Slot1Of239IsNoSync", {239, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {}},
        DecoderCase{"Slot1Of240IsSync240",
                    {240, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                    false,
                    {{9, Frame(S240, {1, 2, 3, 4, 5, 6, 7, 8}, 8)}}},
        DecoderCase{"Slot1Of254IsSync240",
                    {254, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                    false,
                    {{9, Frame(S240, {1, 2, 3, 4, 5, 6, 7, 8}, 8)}}},
        // 250 is a value below 255 but marks absence from 240 on. A Sync240 frame with absent
        // channels is read once the frame after it, at the same place, confirms it, and then
        // with it; the bytes of absent channels may be anything from 240 (but see the last test
        // here).
        DecoderCase{"Byte250PresentInSync255",
                    {255, 1, 2, 250, 4, 5, 6, 7, 8, 255},
                    false,
                    {{9, Frame(S255, {1, 2, 250, 4, 5, 6, 7, 8}, 8)}}},
        DecoderCase{"Byte250AbsentInSync240",
                    {240, 0, 1, 2, 250, 241, 255, 244, 246, 255, //
                     240, 0, 1, 2, 250, 241, 255, 244, 246, 255},
                    false,
                    {{9, Frame(S240, {1, 2, 250, 241, 255, 244, 246, 255}, 2)},
                     {19, Frame(S240, {1, 2, 250, 241, 255, 244, 246, 255}, 2)}}},
        // Interfaces send the absent channels last: a present one after an absent one is no
        // frame of theirs.
        DecoderCase{"AbsentChannelsComeLast",
                    {255, 1, 2, 3, 255, 255, 255, 255, 255, 255},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 255, 255, 255, 255, 255}, 3)}}},
        DecoderCase{"APresentChannelAfterAnAbsentOneIsNoFrame",
                    {255, 1, 2, 3, 255, 5, 6, 7, 8, 255},
                    false,
                    {}},
        // An interface without a signal: nothing present, still decoded once per frame. Every
        // place reads alike, so the first frame waits for the second to confirm it.
        DecoderCase{"NoChannelPresentStillDecodes",
                    Bytes(28, 255),
                    false,
                    {{9, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)},
                     {18, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)},
                     {27, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)}}},
        // A 255 followed by another is an absent channel's marker; the last of the run is the
        // sync byte.
        DecoderCase{"TheLastOfA255RunIsTheSync",
                    {255, 255, 2, 3, 4, 5, 6, 7, 8, 0, 255},
                    false,
                    {{10, Frame(S255, {2, 3, 4, 5, 6, 7, 8, 0}, 8)}}},
        // In step, channel bytes that hold sync values start no frame of their own.
        DecoderCase{"ChannelBytesOfAFrameAreNeverSyncs",
                    {255, 1, 248, 241, 254, 255, 255, 255, 255, //
                     255, 2, 248, 241, 254, 255, 255, 255, 255, //
                     255, 3, 248, 241, 254, 255, 255, 255, 255, 255},
                    false,
                    {{9, Frame(S255, {1, 248, 241, 254, 255, 255, 255, 255}, 4)},
                     {18, Frame(S255, {2, 248, 241, 254, 255, 255, 255, 255}, 4)},
                     {27, Frame(S255, {3, 248, 241, 254, 255, 255, 255, 255}, 4)}}},
        // A change of format costs a frame: the last before it has no sync byte of its own
        // format after it. The first after it is read with the second, which confirms it.
        DecoderCase{"AChangeOfFormatCostsAFrame",
                    {255, 1,  2,  3,  4,  5,  6,  7,  8,      //
                     255, 11, 12, 13, 14, 15, 16, 17, 18,     //
                     255, 21, 22, 23, 24, 25, 26, 27, 28,     //
                     240, 0,  31, 32, 33, 34, 35, 36, 37, 38, //
                     240, 0,  41, 42, 43, 44, 45, 46, 47, 48},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8)},
                     {18, Frame(S255, {11, 12, 13, 14, 15, 16, 17, 18}, 8)},
                     {36, Frame(S240, {31, 32, 33, 34, 35, 36, 37, 38}, 8)},
                     {46, Frame(S240, {41, 42, 43, 44, 45, 46, 47, 48}, 8)}}},
        // A sync value in garbage starts no frame: its frame is not well formed.
        DecoderCase{
            "StraySyncInGarbageStartsNoFrame",
            {7, 255, 9, 255, 1, 2, 3, 4, 5, 6, 7, 8, 255, 11, 12, 13, 14, 15, 16, 17, 18, 255},
            false,
            {{12, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8)},
             {21, Frame(S255, {11, 12, 13, 14, 15, 16, 17, 18}, 8)}}}),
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
        const std::uint8_t absentFrom = Facts(format).AbsentFrom;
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
    // Sync240 frame with absent channels has no frame before it: the first is read with the
    // second.
    for (const FrameFormat format : {S255, S240}) {
        for (const int channels : {6, 7}) {
            for (const bool mode2 : {false, true}) {
                Stream stream(mode2);
                std::vector<Decoded> expected;
                for (int f = 0; f < 5; ++f)
                    expected.push_back(format == S255 ? stream.Sync255(Moving(f), channels)
                                                      : stream.Sync240(Moving(f), channels));
                stream.Raw({format == S255 ? std::uint8_t{255} : std::uint8_t{240}});
                cases.push_back({std::string(FrameFormatName(format)) + "With" +
                                     std::to_string(channels) + "Channels" + (mode2 ? "Mode2" : ""),
                                 stream.Bytes, mode2, expected});
            }
        }
    }
    {
        // Channel values of 240 to 254 in the 255 format, channel 1 and channel 8 among them. A
        // 255 before a channel 1 of 240..254 could also be an absent channel's marker before a
        // Sync240 sync byte: the first such frame waits until the next shows a 255 in place.
        Stream stream(false);
        std::vector<Decoded> expected;
        for (int f = 0; f < 5; ++f)
            expected.push_back(stream.Sync255(Moving(f, true), 8));
        stream.Raw({255});
        cases.push_back({"HighValuesIn255Format", stream.Bytes, false, expected});
    }
    {
        // Garbage with a sync value before the stream starts no frame: every frame whole.
        Stream stream(false);
        stream.Raw({17, 250, 3});
        std::vector<Decoded> expected;
        for (int f = 0; f < 4; ++f)
            expected.push_back(stream.Sync255(Moving(f), 6));
        stream.Raw({255});
        cases.push_back({"GarbageBeforeAFrame", stream.Bytes, false, expected});
    }
    {
        // Two bytes lost in the middle of a frame: no sync byte follows its channel 8, so it is
        // not shown. The next frame has no frame before it at its place: it is read with the one
        // after it.
        Stream stream(false);
        std::vector<Decoded> expected = {stream.Sync255(Moving(0), 7)};
        stream.Sync255(Moving(1), 7);
        stream.Bytes.erase(stream.Bytes.end() - 5, stream.Bytes.end() - 3);
        for (int f = 2; f < 5; ++f)
            expected.push_back(stream.Sync255(Moving(f), 7));
        stream.Raw({255});
        cases.push_back({"DropoutMidFrame", stream.Bytes, false, expected});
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
    // not read, and its bytes are stray too. The first frame after the noise has none before it
    // at its place: it is read with the next.
    stream.Raw({9, 9});
    for (int f = 0; f < 3; ++f)
        stream.Sync255(Moving(f), 6);
    stream.Raw({255});
    EXPECT_EQ(Feed(decoder, stream.Bytes, false).size(), 5u);
    EXPECT_EQ(decoder.StrayBytes(), 3u + 9u + 2u);
}

TEST(FrameDecoder, AfterAClearTheTenthNewByteIsTheFirstThatCanReadAFrame)
{
    FrameDecoder decoder;
    Feed(decoder, {1, 2, 3, 4, 5, 6, 7, 8, 9, 255}, false);
    decoder.ClearWindow();
    EXPECT_EQ(decoder.CurrentState(), FrameDecoder::State::Hunting);

    // The 255 pushed before the clear is gone: nine more bytes decode nothing.
    const std::vector<Decoded> early = Feed(decoder, {255, 1, 2, 3, 4, 5, 6, 7, 8}, false);
    EXPECT_TRUE(early.empty());
    const std::vector<Decoded> tenth = Feed(decoder, {255}, false);
    ASSERT_EQ(tenth.size(), 1u);
    EXPECT_EQ(tenth[0].Frame, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8));
}

// Where each frame read began: its sync byte, counted from the first byte ever pushed, clears
// included.
TEST(FrameDecoder, AFramesOffsetIsWhereItsSyncByteWasReceived)
{
    FrameDecoder decoder;
    Stream stream(false);
    stream.Raw({3, 250, 7});
    std::vector<std::uint64_t> syncs;
    for (int f = 0; f < 3; ++f)
        syncs.push_back(stream.Sync255(Moving(f), 8).AtByte - 9);
    stream.Raw({255});
    std::vector<std::uint64_t> offsets;
    for (const std::uint8_t byte : stream.Bytes) {
        for (const FrameDecoder::Decoded& d : decoder.PushByte(byte, false))
            offsets.push_back(d.Offset);
    }
    EXPECT_EQ(offsets, syncs);

    decoder.ClearWindow();
    std::vector<std::uint64_t> after;
    for (const std::uint8_t byte : Sync255Ramp) {
        for (const FrameDecoder::Decoded& d : decoder.PushByte(byte, false))
            after.push_back(d.Offset);
    }
    EXPECT_EQ(after, std::vector<std::uint64_t>{stream.Bytes.size()});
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
    // The first frame has none before it to confirm it: it is read with the second.
    const std::array<std::uint8_t, 8> ramp = {10, 20, 30, 40, 50, 60, 70, 80};
    cases.push_back({"Sync240SpareOf250",
                     Repeated({245, 250, 10, 20, 30, 40, 50, 60, 70, 80}, 4),
                     {{9, Frame(S240, ramp, 8)},
                      {19, Frame(S240, ramp, 8)},
                      {29, Frame(S240, ramp, 8)},
                      {39, Frame(S240, ramp, 8)}}});
    cases.push_back({"Sync240SpareOf255",
                     Repeated({245, 255, 10, 20, 30, 40, 50, 60, 240, 240}, 4),
                     {{9, Frame(S240, {10, 20, 30, 40, 50, 60, 240, 240}, 6)},
                      {19, Frame(S240, {10, 20, 30, 40, 50, 60, 240, 240}, 6)},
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
        // before it, and channel 1 of 253 could follow an absent marker: it is read with the
        // next.
        for (std::size_t at : {19u, 28u, 37u, 46u, 55u})
            parked.Expected.push_back({at, Frame(S255, {253, 253, 0, 254, 244, 1, 254, 253}, 8)});
        cases.push_back(parked);
    }
    // One byte lost inside a Sync255 frame: the byte after its channel 8 is no sync byte, so it
    // is not shown with the next sync byte as channel 8. The frame after it has no frame before
    // it at its place: it is read with the one after it.
    cases.push_back({"Sync255ByteLost",
                     {255, 10, 20, 30, 40, 50, 60, 70, 80, //
                      255, 10, 20, 40, 50, 60, 70, 80,     //
                      255, 10, 20, 30, 40, 50, 60, 70, 80, //
                      255, 10, 20, 30, 40, 50, 60, 70, 80, //
                      255, 10, 20, 30, 40, 50, 60, 70, 80, 255},
                     {{9, Frame(S255, ramp, 8)},
                      {26, Frame(S255, ramp, 8)},
                      {35, Frame(S255, ramp, 8)},
                      {44, Frame(S255, ramp, 8)}}});

    // A frame with fewer channels amid eight-channel frames is shown: its rows blank, its absent
    // channels counted as such, not as stray bytes.
    const Bytes eight = {255, 10, 20, 30, 40, 50, 60, 70, 80};
    const Bytes four = {255, 11, 21, 31, 41, 255, 255, 255, 255};
    const ChannelFrame eightRead = Frame(S255, ramp, 8);
    const ChannelFrame fourRead = Frame(S255, {11, 21, 31, 41, 255, 255, 255, 255}, 4);
    {
        ReportedCase fewer{"Sync255FrameWithFewerChannels", Repeated(eight, 4), {}};
        fewer.Stream.insert(fewer.Stream.end(), four.begin(), four.end());
        const Bytes rest = Repeated(eight, 3, {255});
        fewer.Stream.insert(fewer.Stream.end(), rest.begin(), rest.end());
        fewer.Expected = {{9, eightRead}, {18, eightRead}, {27, eightRead}, {36, eightRead},
                          {45, fourRead}, {54, eightRead}, {63, eightRead}, {72, eightRead}};
        cases.push_back(fewer);
    }
    {
        // The same frame with an absent marker lost: the next frame comes a byte early, so the
        // four channels are not shown. The next frame is read with the one after it.
        ReportedCase lost{"Sync255FrameWithFewerChannelsAndALostByte", Repeated(eight, 4), {}};
        lost.Stream.insert(lost.Stream.end(), four.begin(), four.end() - 1);
        const Bytes rest = Repeated(eight, 3, {255});
        lost.Stream.insert(lost.Stream.end(), rest.begin(), rest.end());
        lost.Expected = {{9, eightRead},  {18, eightRead}, {27, eightRead}, {36, eightRead},
                         {53, eightRead}, {62, eightRead}, {71, eightRead}};
        cases.push_back(lost);
    }
    {
        // And with an extra byte: the next frame comes a byte late.
        ReportedCase extra{"Sync255FrameWithFewerChannelsAndAnExtraByte", Repeated(eight, 4), {}};
        Bytes longer = four;
        longer.insert(longer.begin() + 3, 99);
        extra.Stream.insert(extra.Stream.end(), longer.begin(), longer.end());
        const Bytes rest = Repeated(eight, 3, {255});
        extra.Stream.insert(extra.Stream.end(), rest.begin(), rest.end());
        extra.Expected = {{9, eightRead},  {18, eightRead}, {27, eightRead}, {36, eightRead},
                          {55, eightRead}, {64, eightRead}, {73, eightRead}};
        cases.push_back(extra);
    }
    {
        // Sync240 with a high spare byte: a place one byte on reads a frame one channel short
        // of the true one, so a lost byte there would read on as a frame. The frame with fewer
        // channels is read; with a byte lost, it is not, and nor are the shifted ones after it.
        const Bytes eight240 = {245, 250, 10, 20, 30, 40, 50, 60, 70, 80};
        const Bytes two240 = {245, 250, 12, 22, 255, 255, 255, 255, 255, 255};
        const ChannelFrame eight240Read = Frame(S240, ramp, 8);
        const ChannelFrame twoRead = Frame(S240, {12, 22, 255, 255, 255, 255, 255, 255}, 2);
        ReportedCase fewer{"Sync240FrameWithFewerChannels", Repeated(eight240, 4), {}};
        fewer.Stream.insert(fewer.Stream.end(), two240.begin(), two240.end());
        const Bytes rest = Repeated(eight240, 3);
        fewer.Stream.insert(fewer.Stream.end(), rest.begin(), rest.end());
        fewer.Expected = {{9, eight240Read},  {19, eight240Read}, {29, eight240Read},
                          {39, eight240Read}, {49, twoRead},      {59, eight240Read},
                          {69, eight240Read}, {79, eight240Read}};
        cases.push_back(fewer);

        ReportedCase lost{"Sync240FrameWithFewerChannelsAndALostByte", Repeated(eight240, 4), {}};
        lost.Stream.insert(lost.Stream.end(), two240.begin(), two240.end() - 1);
        lost.Stream.insert(lost.Stream.end(), rest.begin(), rest.end());
        lost.Expected = {{9, eight240Read},  {19, eight240Read}, {29, eight240Read},
                         {39, eight240Read}, {58, eight240Read}, {68, eight240Read},
                         {78, eight240Read}};
        cases.push_back(lost);
    }
    {
        // Noise between two frames costs no whole frame in Sync240, and in Sync255 only the frame
        // before it, whose channel 8 is followed by noise instead of a sync byte (the bytes
        // cannot tell noise after a frame from noise inside it).
        const Bytes noise = {9, 19, 29, 39, 49, 59};
        ReportedCase s255{"Sync255NoiseBetweenFrames", Repeated(eight, 3), {}};
        s255.Stream.insert(s255.Stream.end(), noise.begin(), noise.end());
        const Bytes rest = Repeated(eight, 3, {255});
        s255.Stream.insert(s255.Stream.end(), rest.begin(), rest.end());
        s255.Expected = {
            {9, eightRead}, {18, eightRead}, {42, eightRead}, {51, eightRead}, {60, eightRead}};
        cases.push_back(s255);

        const Bytes eight240 = {245, 7, 10, 20, 30, 40, 50, 60, 70, 80};
        ReportedCase s240{"Sync240NoiseBetweenFrames", Repeated(eight240, 3), {}};
        s240.Stream.insert(s240.Stream.end(), noise.begin(), noise.end());
        const Bytes rest240 = Repeated(eight240, 3);
        s240.Stream.insert(s240.Stream.end(), rest240.begin(), rest240.end());
        for (std::size_t at : {9u, 19u, 29u, 45u, 55u, 65u})
            s240.Expected.push_back({at, Frame(S240, ramp, 8)});
        cases.push_back(s240);
    }
    // Noise right after a sync byte that makes two eight-channel frames at the place in step, in a
    // four-channel Sync240 stream whose spare is 240: the place takes eight channels as the new
    // count, and the frame after, read from its spare on, has three. That reading is the spare-
    // shifted one of the place a byte before, which reads four: the place is given up, and the
    // true one taken again with the next frame, nothing shown one channel short.
    {
        const Bytes spare240 = {254, 240, 80, 80, 80, 80, 240, 240, 240, 240};
        const std::array<std::uint8_t, 8> spare240Read = {80, 80, 80, 80, 240, 240, 240, 240};
        ReportedCase inPlace{"Sync240NoiseOfTwoFramesInPlace", Repeated(spare240, 4), {}};
        const Bytes garbage = {132, 91,  101, 117, 2,   40,  51,  204, 187, 249,
                               216, 219, 24,  174, 207, 176, 109, 127, 56};
        inPlace.Stream.push_back(254);
        inPlace.Stream.insert(inPlace.Stream.end(), garbage.begin(), garbage.end());
        inPlace.Stream.insert(inPlace.Stream.end(), spare240.begin() + 1, spare240.end());
        const Bytes rest = Repeated(spare240, 4, {254});
        inPlace.Stream.insert(inPlace.Stream.end(), rest.begin(), rest.end());
        for (std::size_t at : {9u, 19u, 29u, 39u})
            inPlace.Expected.push_back({at, Frame(S240, spare240Read, 4)});
        // The noise's own, read as frames in place: a fault's frame may read wrong.
        inPlace.Expected.push_back({49, Frame(S240, {91, 101, 117, 2, 40, 51, 204, 187}, 8)});
        inPlace.Expected.push_back({59, Frame(S240, {219, 24, 174, 207, 176, 109, 127, 56}, 8)});
        for (std::size_t at : {78u, 88u, 98u, 108u})
            inPlace.Expected.push_back({at, Frame(S240, spare240Read, 4)});
        cases.push_back(inPlace);
    }
    // A Sync255 transmitter whose channels all drop out for frames (all 255) and come back: each
    // frame is read as sent, those without a channel too.
    {
        const Bytes eightOn = {255, 10, 20, 30, 40, 50, 60, 70, 80};
        const Bytes none(9, 255);
        ReportedCase dropped{"Sync255AllChannelsAbsentForFrames", Repeated(eightOn, 3), {}};
        const Bytes gone = Repeated(none, 4);
        dropped.Stream.insert(dropped.Stream.end(), gone.begin(), gone.end());
        const Bytes back = Repeated(eightOn, 3, {255});
        dropped.Stream.insert(dropped.Stream.end(), back.begin(), back.end());
        for (std::size_t f = 0; f < 10; ++f) {
            const bool absent = f >= 3 && f < 7;
            dropped.Expected.push_back(
                {9 * f + 9, absent ? Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)
                                   : Frame(S255, ramp, 8)});
        }
        cases.push_back(dropped);
    }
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
        // A Sync240 frame with absent channels needs another at its place: it is read with the
        // next.
        {"AFrameWithoutConfirmationIsNotTaken",
         Repeated({240, 3, 1, 2, 3, 255, 255, 255, 255, 255}, 1), State::Hunting, 0},
        {"TheFrameBeforeConfirmsIt", Repeated({240, 3, 1, 2, 3, 255, 255, 255, 255, 255}, 2),
         State::Confirming, 2},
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

// The usual frame keeps its latency: read on its tenth byte. A frame with other channels present
// is read on the tenth byte of the frame after it, which shows it was no slip.
TEST(FrameDecoder, OnlyAFrameUnlikeItsNeighboursWaitsForTheNext)
{
    const Bytes eight = {255, 10, 20, 30, 40, 50, 60, 70, 80};
    Bytes bytes = Repeated(eight, 3);
    const Bytes three = {255, 11, 21, 31, 255, 255, 255, 255, 255};
    bytes.insert(bytes.end(), three.begin(), three.end());
    const Bytes rest = Repeated(eight, 2, {255});
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    // Frames at 0, 9, 18, 27 (three channels), 36, 45: each read on its tenth byte, the short
    // one with the frame after it.
    EXPECT_EQ(ReadAt(bytes), (std::vector<std::size_t>{9, 18, 27, 45, 45, 54}));
}

// A place in step for long yields only to a rival that has read alike for several frames: in a
// one-channel Sync240 stream with a high spare and absent markers of random 240..255, two frames
// of a Sync255 reading agree now and then by chance.
TEST(FrameDecoder, APlaceInStepOutlastsRivalsThatAgreeByChance)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](int low, int high) {
            return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(low, high)(random));
        };
        Bytes bytes;
        std::vector<Decoded> sent;
        for (int f = 0; f < 400; ++f) {
            const std::size_t at = bytes.size();
            const std::uint8_t value = pick(0, 239);
            bytes.insert(bytes.end(), {pick(240, 254), pick(240, 255), value});
            std::array<std::uint8_t, 8> values{value};
            for (int k = 1; k < 8; ++k) {
                values[static_cast<std::size_t>(k)] = pick(240, 255);
                bytes.push_back(values[static_cast<std::size_t>(k)]);
            }
            sent.push_back({at + 9, Frame(S240, values, 1)});
        }
        FrameDecoder decoder;
        const std::vector<Decoded> read = Feed(decoder, bytes, false);
        for (const Decoded& d : read) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), d), sent.end())
                << "seed " << seed << ": " << testing::PrintToString(d);
        }
        EXPECT_GE(read.size(), sent.size() - 3) << "seed " << seed;
    }
}

// Absent markers of 240..254 with a spare below 240 read as a stream with one channel more (see
// above). A spare that now and then is 240 or more breaks that reading's frame while the true
// one reads on: twice, and the true one is taken for good.
TEST(FrameDecoder, ASpareThatChangesDecidesBetweenTwoReadings)
{
    Bytes bytes;
    std::vector<Decoded> sent;
    for (int f = 0; f < 60; ++f) {
        const std::size_t at = bytes.size();
        const std::uint8_t spare = f == 20 || f == 30 ? 250 : static_cast<std::uint8_t>(f);
        const std::array<std::uint8_t, 8> values = {
            static_cast<std::uint8_t>(100 + f), 20, 30, 245, 245, 245, 245, 245};
        bytes.insert(bytes.end(), {246, spare});
        bytes.insert(bytes.end(), values.begin(), values.end());
        sent.push_back({at + 9, Frame(S240, values, 3)});
    }
    FrameDecoder decoder;
    const std::vector<Decoded> read = Feed(decoder, bytes, false);
    // From the frame after the second broken one on, only the frames sent, every one.
    const auto decided = std::find_if(read.begin(), read.end(),
                                      [](const Decoded& d) { return d.AtByte > 30 * 10 + 9; });
    ASSERT_NE(decided, read.end());
    const std::vector<Decoded> after(decided, read.end());
    const std::vector<Decoded> wanted(sent.begin() + 31, sent.end());
    EXPECT_EQ(after, wanted);
}

// A constant spare below 240 decides too, given seconds: read at the last absent marker, channel 1
// is the spare and stands stock-still while the channels after it move. After 3 s of that the
// true reading is taken, and its frames read on, every one; the bytes read again are no stray.
TEST(FrameDecoder, AConstantSpareReadAsChannel1IsGivenUpAfterSeconds)
{
    Bytes bytes;
    std::vector<Decoded> sent;
    for (int f = 0; f < 400; ++f) {
        const std::size_t at = bytes.size();
        std::array<std::uint8_t, 8> values = {0, 0, 0, 245, 245, 245, 245, 245};
        for (std::size_t k = 0; k < 3; ++k)
            values[k] = static_cast<std::uint8_t>(20 + (f * (k + 3)) % 200);
        bytes.insert(bytes.end(), {241, 17});
        bytes.insert(bytes.end(), values.begin(), values.end());
        sent.push_back({at + 9, Frame(S240, values, 3)});
    }
    FrameDecoder decoder;
    const std::vector<Decoded> read = Feed(decoder, bytes, false);
    EXPECT_EQ(decoder.Realignments(), 1u);
    EXPECT_EQ(read.front().Frame.PresentCount, 4); // the spare as channel 1, at first
    const auto first = std::find(read.begin(), read.end(), sent[200]);
    ASSERT_NE(first, read.end());
    EXPECT_EQ(std::vector<Decoded>(first, read.end()),
              std::vector<Decoded>(sent.begin() + 200, sent.end()));
    EXPECT_LE(decoder.StrayBytes(), 9u);
}

} // namespace
