#include "serial/FrameDecoder.h"

#include <gtest/gtest.h>

#include <optional>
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
        DecoderCase{"NoChannelPresentStillDecodes",
                    {255, 255, 2, 3, 4, 5, 6, 7, 8, 0},
                    false,
                    {{9, Frame(S255, {255, 2, 3, 4, 5, 6, 7, 8}, 0)}},
                    {}},
        // An absent channel's 255 later reaches slot 1 and is taken for a sync byte.
        DecoderCase{"ChannelByteBecomesSync",
                    {255, 1, 2, 255, 255, 255, 255, 255, 255, 255, 1, 2, 3},
                    false,
                    {{9, Frame(S255, {1, 2, 255, 255, 255, 255, 255, 255}, 2)},
                     {12, Frame(S255, {255, 255, 255, 255, 255, 255, 1, 2}, 0)}},
                    {}},
        // A channel byte of 240 to 254 reaching slot 1 starts a Sync240 frame.
        DecoderCase{"ChannelByteInSync240RangeBecomesSync",
                    {255, 1, 248, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                    false,
                    {{9, Frame(S255, {1, 248, 3, 4, 5, 6, 7, 8}, 8)},
                     {11, Frame(S240, {4, 5, 6, 7, 8, 9, 10, 11}, 8)}},
                    {}},
        // Formats may alternate; each frame is tested afresh.
        DecoderCase{"FormatsFollowEachOther",
                    {255, 1, 2, 3, 4, 5, 6, 7, 8, 240, 0, 11, 12, 13, 14, 15, 16, 17, 18},
                    false,
                    {{9, Frame(S255, {1, 2, 3, 4, 5, 6, 7, 8}, 8)},
                     {18, Frame(S240, {11, 12, 13, 14, 15, 16, 17, 18}, 8)}},
                    {}}),
    [](const testing::TestParamInfo<DecoderCase>& row) { return std::string(row.param.Name); });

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
