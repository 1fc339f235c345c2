#include "link/LinkDecoder.h"
#include "link/LinkRunStats.h"
#include "link/LinkWindowStats.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TestTime::At;

// Pushes the bytes; each frame they complete arrives at `ms`. Gives the frames decoded.
template <typename Stats>
int Push(LinkDecoder<Stats>& link, const std::vector<std::uint8_t>& bytes, double ms)
{
    int frames = 0;
    for (const std::uint8_t byte : bytes) {
        for (const FrameDecoder::Decoded& decoded : link.PushByte(byte, false)) {
            link.FrameAt(At(ms), decoded);
            ++frames;
        }
    }
    return frames;
}

// `n` eight-channel frames, each followed by `garbage` bytes of 7 (which no frame holds), and the
// sync byte that ends the last.
std::vector<std::uint8_t> Frames(int n, int garbage = 0)
{
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < n; ++f) {
        bytes.insert(bytes.end(), {255, 10, 20, 30, 40, 50, 60, 70, 80});
        bytes.insert(bytes.end(), static_cast<std::size_t>(garbage), 7);
    }
    bytes.push_back(255);
    return bytes;
}

// Stray bytes are dated with the next frame, or when the figures are asked for: a window that
// has moved past that time has forgotten them, however early the decoder counted them; a Start
// leaves out those counted before it.
TEST(LinkDecoder, DatesStrayBytesWhenNextLookedAt)
{
    LinkDecoder<LinkWindowStats> link{std::chrono::seconds(1)};
    link.Start(At(0));
    EXPECT_GT(Push(link, Frames(5), 100), 0);
    EXPECT_EQ(link.Decoder().StrayBytes(), 0u);
    Push(link, Frames(1, 3), 100);
    Push(link, Frames(5), 900);
    const std::uint64_t stray = link.Decoder().StrayBytes();
    ASSERT_GT(stray, 0u);
    // Dated with the frames at 900 ms.
    EXPECT_EQ(link.Figures(At(1850)).StrayBytes, stray);
    EXPECT_EQ(link.Figures(At(1950)).StrayBytes, 0u);

    // Counted without a frame after them: dated when the figures are asked for.
    Push(link, std::vector<std::uint8_t>(40, 7), 2000);
    const std::uint64_t more = link.Decoder().StrayBytes() - stray;
    ASSERT_GT(more, 0u);
    EXPECT_EQ(link.NoteStray(At(5000)), more);
    EXPECT_EQ(link.NoteStray(At(5100)), 0u);
    EXPECT_EQ(link.Figures(At(5900)).StrayBytes, more);

    Push(link, std::vector<std::uint8_t>(40, 7), 6000);
    link.Start(At(6000));
    EXPECT_EQ(link.Figures(At(6500)).StrayBytes, 0u);
}

TEST(LinkDecoder, ARunsFiguresCountEveryStrayByteToTheEnd)
{
    LinkDecoder<LinkRunStats> link;
    EXPECT_FALSE(link.Started());
    link.Start(At(0));
    const int frames = Push(link, Frames(10, 0), 50) + Push(link, Frames(10, 2), 500);
    const LinkFigures figures = link.Figures(At(1000));
    EXPECT_EQ(figures.Frames, static_cast<std::uint64_t>(frames));
    EXPECT_GT(figures.StrayBytes, 0u);
    EXPECT_EQ(figures.StrayBytes, link.Decoder().StrayBytes());
    EXPECT_EQ(figures.Seconds, 1);
}

} // namespace
