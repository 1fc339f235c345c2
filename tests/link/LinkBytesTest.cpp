// The Link monitor's record of bytes: reads numbered as the decoder numbers its bytes, frames by
// their offsets with their arrival, and the lines a view shows: a frame a line at its arrival,
// the bytes of no frame as stray at the arrival of the frame after them.
#include "link/LinkBytes.h"

#include "link/FrameDecoder.h"

#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Kind = LinkBytes::Line::Kind;
using Bytes = std::vector<std::uint8_t>;

// Reads given to the record and, byte by byte, to a decoder, as the receive path does: a frame
// decoded by a read's byte arrives a millisecond after the read.
struct Fed
{
    LinkBytes Record;
    FrameDecoder Decoder;
    std::uint64_t Decoded = 0;
    // Each frame's arrival, by its sync byte's offset.
    std::map<std::uint64_t, LinkBytes::TimePoint> Arrivals;

    Fed() { Record.StartGathering(); }

    void Read(double ms, const Bytes& bytes)
    {
        Record.AddRead(TestTime::At(ms), Decoded, bytes);
        for (const std::uint8_t byte : bytes) {
            ++Decoded;
            for (const FrameDecoder::Decoded& frame : Decoder.PushByte(byte, false)) {
                Record.AddFrame(TestTime::At(ms + 1), frame.Offset, frame.Frame.Format);
                Arrivals[frame.Offset] = TestTime::At(ms + 1);
            }
        }
    }
};

const Bytes FrameA = {255, 1, 2, 3, 4, 5, 6, 7, 8};
const Bytes FrameB = {250, 9, 10, 20, 30, 40, 50, 60, 70, 80}; // a spare byte after 250

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LinkBytes, AFrameALineAndTheBytesOfNoFrameStray)
{
    Fed fed;
    for (int n = 0; n < 6; ++n)
        fed.Read(n * 22.5, FrameB);
    fed.Read(200, {0x11, 0x22, 0x33});
    for (int n = 0; n < 4; ++n)
        fed.Read(300 + n * 22.5, FrameB);

    const std::vector<LinkBytes::Line> lines = fed.Record.Lines(0, 100, true);
    std::vector<Kind> kinds;
    for (const LinkBytes::Line& line : lines)
        kinds.push_back(line.What);
    // Noise between Sync240 frames costs nothing; each frame is read on its tenth byte.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Frame, Kind::Frame, Kind::Frame, Kind::Frame,
                                        Kind::Frame, Kind::Frame, Kind::Stray, Kind::Frame,
                                        Kind::Frame, Kind::Frame, Kind::Frame}));
    EXPECT_EQ(lines[0].Bytes, FrameB);
    EXPECT_EQ(lines[0].Offset, 0u);
    EXPECT_EQ(lines[0].ChannelsAt, 2);
    // Each frame at its arrival; the noise at the arrival of the frame after it.
    for (const LinkBytes::Line& line : lines) {
        if (line.What == Kind::Frame) {
            EXPECT_EQ(line.At, fed.Arrivals.at(line.Offset)) << line.Offset;
        }
    }
    EXPECT_EQ(lines[6].Bytes, (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(lines[6].At, lines[7].At);
    EXPECT_GT(lines[7].At, TestTime::At(300));
    EXPECT_EQ(lines[10].Bytes, FrameB);
    EXPECT_EQ(fed.Record.Lines(0, 100, false), lines);
    fed.Read(400, {255, 1});
    EXPECT_EQ(fed.Record.Lines(0, 100, true).back().What, Kind::Pending);
    EXPECT_EQ(fed.Record.Lines(0, 100, false), lines);
    // From a byte on, and the newest few.
    EXPECT_EQ(fed.Record.Lines(lines[7].Offset, 100, false).front(), lines[7]);
    EXPECT_EQ(fed.Record.Lines(0, 2, true).front(), lines[10]);
}

// A frame sent in pieces is dated by its arrival, the read that decoded it; a long run of noise is
// cut into lines, each dated by the frame after it; a frame found damaged says so.
TEST(LinkBytes, AFrameInPiecesAndALongRunOfNoise)
{
    Fed fed;
    Bytes noise(40, 0x42);
    fed.Read(0, Joined({FrameA, noise}));
    fed.Read(10, Joined({FrameA, {255, 1, 2}}));
    fed.Read(20, {3, 4, 5, 6, 7, 8});
    for (int n = 0; n < 3; ++n)
        fed.Read(40 + n * 22.5, FrameA);
    std::vector<std::size_t> sizes;
    std::vector<Kind> kinds;
    for (const LinkBytes::Line& line : fed.Record.Lines(0, 100, false)) {
        sizes.push_back(line.Bytes.size());
        kinds.push_back(line.What);
    }
    // Noise after a Sync255 frame costs the frame: its channel 8 is followed by no sync byte.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Stray, Kind::Stray, Kind::Stray, Kind::Stray,
                                        Kind::Frame, Kind::Frame, Kind::Frame, Kind::Frame}));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 16, 16, 1, 9, 9, 9, 9}));
    const std::vector<LinkBytes::Line> lines = fed.Record.Lines(0, 100, false);
    EXPECT_EQ(lines[5].At, fed.Arrivals.at(lines[5].Offset));
    EXPECT_GE(lines[5].At, TestTime::At(20)) << "not before its last byte came";
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i].At, lines[4].At) << i;

    fed.Record.MarkDamaged(lines[6].Offset);
    EXPECT_EQ(fed.Record.Lines(0, 100, false)[6].What, Kind::Damaged);
    EXPECT_EQ(fed.Record.Lines(0, 100, false)[6].Bytes, FrameA);
}

// Only the newest bytes are kept; bytes read and never decoded (a port closed under them) give
// way to the next read.
TEST(LinkBytes, KeepsTheNewestAndFollowsTheDecodersCount)
{
    LinkBytes record;
    record.AddRead(TestTime::At(0), 0, FrameA);
    EXPECT_EQ(record.EndOffset(), 0u) << "nothing while not gathering";
    record.StartGathering();
    for (std::uint64_t n = 0; n < 5000; ++n) {
        record.AddRead(TestTime::At(static_cast<double>(n)), n * 9, FrameA);
        record.AddFrame(TestTime::At(static_cast<double>(n)), n * 9, FrameFormat::Sync255);
    }
    EXPECT_EQ(record.EndOffset(), 45000u);
    EXPECT_EQ(record.BeginOffset(), 45000u - LinkBytes::Capacity);
    EXPECT_EQ(record.Lines(0, 1, false).front().At, TestTime::At(4999));

    // Three bytes of a read decoded, and the port closed under the rest.
    record.AddRead(TestTime::At(6000), 45000, FrameA);
    record.AddRead(TestTime::At(7000), 45003, Bytes{1, 2, 3});
    EXPECT_EQ(record.EndOffset(), 45006u);
    const LinkBytes::Line last = record.Lines(0, 1, true).front();
    EXPECT_EQ(last.What, Kind::Pending);
    EXPECT_EQ(last.Bytes, (Bytes{255, 1, 2, 1, 2, 3}));
    EXPECT_EQ(last.At, TestTime::At(7000));
}

} // namespace
