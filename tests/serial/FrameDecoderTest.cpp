#include "serial/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    const char* Name;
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

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameDecoderTable,
    testing::Values(
        // The frame is decoded on the byte after channel 8, which is not part of it.
        DecoderCase{"Sync255OnTenthByte",
                    {255, 10, 20, 30, 40, 50, 60, 70, 80, 99},
                    false,
                    {{9, Frame(S255, {10, 20, 30, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{255, 10, 20, 30, 40, 50, 60, 70, 80, 99}},
        // The spare byte after a Sync240 sync is dropped from the window in place.
        DecoderCase{"Sync240DropsSpareByte",
                    {241, 7, 10, 20, 30, 40, 50, 60, 70, 80},
                    false,
                    {{9, Frame(S240, {10, 20, 30, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{241, 10, 20, 30, 40, 50, 60, 70, 80, 80}},
        DecoderCase{"Mode2ExchangesChannels1And3InTheWindow",
                    {255, 10, 20, 30, 40, 50, 60, 70, 80, 99},
                    true,
                    {{9, Frame(S255, {30, 20, 10, 40, 50, 60, 70, 80}, 8)}},
                    FrameDecoder::Window{255, 30, 20, 10, 40, 50, 60, 70, 80, 99}},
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
        // 250 is a value below 255 but marks absence from 240 on.
        DecoderCase{"Byte250PresentInSync255",
                    {255, 1, 2, 250, 4, 5, 6, 7, 8, 0},
                    false,
                    {{9, Frame(S255, {1, 2, 250, 4, 5, 6, 7, 8}, 8)}},
                    {}},
        DecoderCase{"Byte250AbsentInSync240",
                    {240, 0, 1, 2, 250, 4, 5, 6, 7, 8},
                    false,
                    {{9, Frame(S240, {1, 2, 250, 4, 5, 6, 7, 8}, 2)}},
                    {}},
        // Everything after the first absent channel is absent, whatever it holds.
        DecoderCase{"AbsentRuleStopsAtFirstAbsent",
                    {255, 1, 2, 3, 255, 5, 6, 7, 8, 0},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 255, 5, 6, 7, 8}, 3)}},
                    {}},
        // An interface without a signal: nothing present, still decoded, once per frame.
        DecoderCase{"NoChannelPresentStillDecodes",
                    Bytes(28, 255),
                    false,
                    {{9, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)},
                     {18, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)},
                     {27, Frame(S255, {255, 255, 255, 255, 255, 255, 255, 255}, 0)}},
                    {}},
        // A 255 followed by another is an absent channel's marker; the last of the run is the
        // sync byte.
        DecoderCase{"TheLastOfA255RunIsTheSync",
                    {255, 255, 2, 3, 4, 5, 6, 7, 8, 0, 9},
                    false,
                    {{10, Frame(S255, {2, 3, 4, 5, 6, 7, 8, 0}, 8)}},
                    {}},
        // The channel bytes of a decoded frame are not tested, whatever they hold.
        DecoderCase{"ChannelBytesOfAFrameAreNeverSyncs",
                    {255, 1, 2, 255, 255, 255, 248, 255, 241, 255, 1, 2, 3},
                    false,
                    {{9, Frame(S255, {1, 2, 255, 255, 255, 248, 255, 241}, 2)}},
                    {}},
        // Formats may alternate; testing resumes right after the frame.
        DecoderCase{"FormatsFollowEachOther",
                    {255, 1, 2, 3, 4, 5, 6, 7, 8, 240, 0, 11, 12, 13, 14, 15, 16, 17, 18},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8)},
                     {18, Frame(S240, {11, 12, 13, 14, 15, 16, 17, 18}, 8)}},
                    {}},
        // A stray sync byte out of step still starts a wrong frame; the next frame is whole.
        DecoderCase{
            "StraySyncInGarbageThenBackInStep",
            {7, 255, 9, 255, 1, 2, 3, 4, 5, 6, 7, 8, 255, 11, 12, 13, 14, 15, 16, 17, 18, 255},
            false,
            {{10, Frame(S255, {9, 255, 1, 2, 3, 4, 5, 6}, 1)},
             {21, Frame(S255, {11, 12, 13, 14, 15, 16, 17, 18}, 8)}},
            {}}),
    [](const testing::TestParamInfo<DecoderCase>& row) { return std::string(row.param.Name); });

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
    // Six and seven channels in both formats and both modes: every frame whole, nothing else.
    for (const FrameFormat format : {S255, S240}) {
        for (const int channels : {6, 7}) {
            for (const bool mode2 : {false, true}) {
                Stream stream(mode2);
                std::vector<Decoded> expected;
                for (int f = 0; f < 5; ++f)
                    expected.push_back(format == S255 ? stream.Sync255(Moving(f), channels)
                                                      : stream.Sync240(Moving(f), channels));
                stream.Raw({format == S255 ? std::uint8_t{255} : std::uint8_t{240}});
                static std::vector<std::string> names;
                names.push_back(std::string(FrameFormatName(format)) + "With" +
                                std::to_string(channels) + "Channels" + (mode2 ? "Mode2" : ""));
                cases.push_back({names.back().c_str(), stream.Bytes, mode2, expected, {}});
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
        // Garbage with a sync value before the stream: one wrong frame, then every frame whole.
        Stream stream(false);
        stream.Raw({17, 250, 3});
        std::vector<Decoded> expected = {
            {10, Frame(S240, {255, 30, 50, 70, 90, 110, 130, 255}, 0)}};
        stream.Sync255(Moving(0), 6); // lost under the wrong frame
        for (int f = 1; f < 4; ++f)
            expected.push_back(stream.Sync255(Moving(f), 6));
        stream.Raw({255});
        cases.push_back({"GarbageBeforeAFrame", stream.Bytes, false, expected, {}});
    }
    {
        // Two bytes lost in the middle of a frame: that frame comes out misread with the next
        // sync byte in it, the next frame is lost, and the stream is back in step after it.
        Stream stream(false);
        std::vector<Decoded> expected = {stream.Sync255(Moving(0), 7)};
        stream.Sync255(Moving(1), 7);
        stream.Bytes.erase(stream.Bytes.end() - 5, stream.Bytes.end() - 3);
        expected.push_back({18, Frame(S255, {31, 51, 71, 131, 151, 255, 255, 32}, 5)});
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
                             return std::string(row.param.Name);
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
    stream.Raw({9, 9});
    for (int f = 0; f < 2; ++f)
        stream.Sync240(Moving(f), 7);
    stream.Raw({255});
    Feed(decoder, stream.Bytes, false);
    // The last frame's bytes are still in the window.
    EXPECT_EQ(decoder.StrayBytes(), 5u);
}

TEST(FrameDecoder, ClearWindowKeepsSlot1AndNeedsTenNewBytes)
{
    FrameDecoder decoder;
    Feed(decoder, {1, 2, 3, 4, 5, 6, 7, 8, 9, 255}, false);
    decoder.ClearWindow();
    EXPECT_EQ(decoder.ByteWindow(), (FrameDecoder::Window{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The 255 pushed before the clear is gone: nine more bytes decode nothing.
    const std::vector<Decoded> early = Feed(decoder, {255, 1, 2, 3, 4, 5, 6, 7, 8}, false);
    EXPECT_TRUE(early.empty());
    const std::vector<Decoded> tenth = Feed(decoder, {9}, false);
    ASSERT_EQ(tenth.size(), 1u);
    EXPECT_EQ(tenth[0].Frame, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8));
}

TEST(FrameDecoder, EveryByteValueEntersTheWindowUnchanged)
{
    FrameDecoder decoder;
    for (int v = 0; v < 256; ++v) {
        decoder.PushByte(static_cast<std::uint8_t>(v), false);
        EXPECT_EQ(decoder.ByteWindow()[9], v);
    }
}

} // namespace
