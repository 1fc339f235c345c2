// Any byte stream through the decoder, the statistics and the display logic, in both stick
// modes; the first byte picks when Mode 2 is selected and when the calibration is reset. Then
// the same bytes shape an interface's stream of known frames (format, channels, values, sync and
// spare bytes, absent markers, where reading starts, faults on the line), and the decoder must
// meet the ground truth's goals on it: no row that was never sent, on a clean stream or later
// than two frames after a fault, and every frame read from the third after the start or a fault.
#include "link/ChannelMonitor.h"
#include "link/NumberText.h"
#include "support/RecordingView.h"
#include "support/SentStream.h"
#include "support/SyncFigures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "decoder_fuzz: %s\n", what);
        std::abort();
    }
}

// What the display logic left on a window is within what the window can show.
void CheckShown(const RecordingView& view)
{
    for (const auto& [where, text] : view.Captions) {
        Check(where.second >= 1 && where.second <= 8, "caption of a channel outside 1 to 8");
        Check(!text.empty(), "empty caption");
    }
    const float lefts[] = {ChannelMonitor::Ball1LeftBase, ChannelMonitor::Ball2LeftBase};
    for (int ball = 0; ball < 2; ++ball) {
        Check(view.Left[ball] >= lefts[ball] &&
                  view.Left[ball] <= lefts[ball] + ChannelMonitor::BallTravel,
              "dot left outside its travel");
        Check(view.Top[ball] >= ChannelMonitor::BallTopBase &&
                  view.Top[ball] <= ChannelMonitor::BallTopBase + ChannelMonitor::BallTravel,
              "dot top outside its travel");
    }
}

int FramesShown(const RecordingView& view)
{
    return static_cast<int>(std::count(view.TimerWrites.begin(), view.TimerWrites.end(), true));
}

// Reads the input a byte at a time, over and over.
class InputBytes
{
public:
    InputBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Next() { return m_data[m_next++ % m_size]; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

// An interface's stream made from the input, as the wire format allows it, and the decoder
// against it by position.
void CheckKnownFrames(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return;
    InputBytes in(data, size);
    const std::uint8_t shape = in.Next();
    const FrameFormat format = shape & 1 ? FrameFormat::Sync255 : FrameFormat::Sync240;
    const bool mode2 = shape & 2;
    const bool syncChanges = shape & 4;
    const bool spareChanges = shape & 8;
    const bool faults = shape & 16;
    const int channels = in.Next() % 9;
    const std::uint8_t sync = static_cast<std::uint8_t>(240 + in.Next() % 15);
    std::uint8_t spare = in.Next();
    std::uint8_t absent = format == FrameFormat::Sync255 ? 255 : 240 | (in.Next() & 15);
    const std::size_t length = Facts(format).Length;
    const std::size_t start = in.Next() % length;
    const auto maxValue = static_cast<std::uint8_t>(Facts(format).Range);

    // The streams whose bytes do not tell where frames begin are made ones that do.
    // Sync255 without channels is all 255: every place reads the same frame.
    if (format == FrameFormat::Sync255 && channels == 0)
        return;
    // Sync240 without channels where every byte is 240 or more: another byte is as good a sync
    // byte, so the spare is kept off 240..254 and the absent markers at 255.
    const auto readableSpare = [&](std::uint8_t s) {
        return format == FrameFormat::Sync240 && channels == 0 && s >= 240 && s < 255 ? 255 : s;
    };
    spare = readableSpare(spare);
    // Absent markers of 240..254 and a spare below 240 also make a stream with one channel more.
    if (channels == 0 || (channels < 8 && (spareChanges || spare < 240)))
        absent = 255;

    SentStream stream(mode2);
    constexpr int Frames = 36;
    int nextFault = 4 + in.Next() % 6;
    for (int f = 0; f < Frames; ++f) {
        std::array<std::uint8_t, 8> values{};
        for (int k = 0; k < 8; ++k)
            values[k] = k < channels ? std::min(in.Next(), maxValue) : absent;
        const std::uint8_t frameSync = format == FrameFormat::Sync255 ? 255
                                       : syncChanges
                                           ? static_cast<std::uint8_t>(240 + in.Next() % 15)
                                           : sync;
        stream.AddFrame(format, frameSync, spareChanges ? readableSpare(in.Next()) : spare, values);
        if (!faults || f != nextFault || f + 10 > Frames)
            continue;
        // A fault every 8 to 14 frames, anywhere in the frame or right after it.
        nextFault = f + 8 + in.Next() % 7;
        const std::size_t first = stream.Frames().back().Offset;
        const std::size_t at = first + in.Next() % length;
        switch (in.Next() % 4) {
        case 0:
            stream.CutLastFrame(1 + in.Next() % (length - 1));
            break;
        case 1: {
            // Random bytes, as a line's noise is: garbage chosen byte by byte could be whole
            // frames of another stream, which no decoder can tell from a change of stream.
            std::minstd_rand noise(in.Next() + 1u);
            std::vector<std::uint8_t> garbage(1 + in.Next() % 30);
            for (std::uint8_t& b : garbage)
                b = static_cast<std::uint8_t>(noise() >> 8);
            stream.InsertGarbage(at + 1, garbage);
            break;
        }
        case 2:
            stream.LoseByte(at);
            break;
        default: {
            auto corrupt = static_cast<std::uint8_t>(stream.Bytes()[at] ^ (1 | in.Next()));
            // Before a spare of 240 or more, a sync byte turned 255 or a channel 1 raised to 240 or
            // more breaks the frame, while read from the spare on it is a frame of a stream with a
            // changing spare and one channel fewer: twice within 64 frames, and that stream is as
            // good a reading of the bytes as this one.
            if (format == FrameFormat::Sync240 && (at == first || at == first + 2) &&
                stream.Bytes()[first + 1] >= 240 && corrupt >= 240)
                corrupt &= 0x7F;
            stream.CorruptByte(at, corrupt);
            break;
        }
        }
    }

    const SyncFigures figures = JudgeDecoding(stream, start);
    Check(figures.LateMisreads == 0, "a row never sent, on a clean stream or late after a fault");
    Check(figures.Read == figures.Counted, "a frame lost from the third after a start or fault");
    Check(figures.StartFrames >= 0 && figures.StartFrames <= 3, "not in step after the start");
    Check(figures.FaultFrames >= 0 && figures.FaultFrames <= 3, "not back in step after a fault");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    CheckKnownFrames(data, size);
    const std::uint8_t pattern = data[0];

    // The decoder and statistics on their own, checked after every byte.
    FrameDecoder decoder;
    ChannelStats stats;
    // The same stream through the receive handler's path to a window.
    ChannelMonitor monitor{LinkStats::Clock::now};
    RecordingView view;

    // Where the last frame read ended: no frame may start inside it.
    std::uint64_t coveredEnd = 0;
    for (std::size_t i = 1; i < size; ++i) {
        const bool mode2 = (pattern >> (i % 8)) & 1;
        if (pattern != 0 && i % (pattern + 7u) == 0) {
            stats.Reset();
            decoder.ClearWindow();
            monitor.ResetCalibration();
        }

        const std::uint64_t strayBefore = decoder.StrayBytes();
        const std::span<const FrameDecoder::Decoded> read = decoder.PushByte(data[i], mode2);
        const std::uint64_t pushed = i; // bytes pushed so far, this one included
        Check(read.size() <= 2, "more than two frames at one byte");
        Check(decoder.StrayBytes() >= strayBefore && decoder.StrayBytes() <= pushed,
              "stray bytes counted wrongly");
        for (const FrameDecoder::Decoded& d : read) {
            const ChannelFrame& frame = d.Frame;
            const std::uint64_t length = Facts(frame.Format).Length;
            Check(data[d.Offset + 1] >= 240, "a frame without a sync byte");
            Check(d.Offset >= coveredEnd, "a frame's own byte taken for a sync byte");
            // Read on its tenth byte, or at most two frames later.
            Check(d.Offset + 10 <= pushed && d.Offset + 10 + 2 * length >= pushed,
                  "a frame read too early or too late");
            coveredEnd = d.Offset + length;
            Check(frame.PresentCount >= 0 && frame.PresentCount <= 8,
                  "PresentCount outside 0 to 8");
            const std::array<double, 8> minBefore = stats.ChMin;
            const std::array<double, 8> maxBefore = stats.ChMax;
            stats.UpdateExtremes(frame);
            for (int k = 0; k < 8; ++k) {
                Check(stats.ChMin[k] <= minBefore[k] && stats.ChMax[k] >= maxBefore[k],
                      "extremes narrowed without a reset");
                if (k >= frame.PresentCount) {
                    Check(stats.ChMin[k] == minBefore[k] && stats.ChMax[k] == maxBefore[k],
                          "an absent channel moved its extremes");
                    continue;
                }
                const int percent = ChannelPercent(frame.Values[k], stats.ChMin[k], stats.ChMax[k]);
                Check(percent >= 0 && percent <= 100,
                      "percentage outside 0 to 100 after UpdateExtremes");
            }
        }

        view.Mode2 = mode2;
        const int framesBefore = FramesShown(view);
        monitor.OnByte(data[i], view);
        // The first byte's fresh calibration clears a window that is still empty, so both paths
        // decode the same frames throughout.
        CheckShown(view);
        Check(FramesShown(view) == framesBefore + static_cast<int>(read.size()),
              "the two paths disagree");
        if (!read.empty()) {
            const ChannelFrame& last = read.back().Frame;
            const std::string in1 = last.PresentCount > 0 ? NumberText(last.Values[0]) : "-";
            Check(view.Captions[{ChannelView::Column::In, 1}] == in1,
                  "the two paths show different frames");
        }
    }
    return 0;
}
