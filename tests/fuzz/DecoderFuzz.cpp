// Any byte stream through the decoder, the statistics and the display logic, in both stick
// modes; the first byte picks when Mode 2 is selected and when the calibration is reset. Then
// the same bytes shape a clean interface stream (format, channel count, values, where reading
// starts), whose frames must all come out whole once the decoder is in step.
#include "monitor/ChannelMonitor.h"
#include "settings/NumberText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// A window that checks what the display logic asks of it.
class CheckingView : public ChannelView
{
public:
    bool NoSignal = true;
    bool Mode2 = false;
    int Frames = 0;  // each one restarts the watchdog
    std::string In1; // channel 1's value as last shown

    bool NoSignalVisible() const override { return NoSignal; }
    void SetNoSignalVisible(bool visible) override { NoSignal = visible; }
    bool Mode2Selected() const override { return Mode2; }
    void SetCaption(Column column, int channel, std::string_view text) override
    {
        Check(channel >= 1 && channel <= 8, "caption of a channel outside 1 to 8");
        Check(!text.empty(), "empty caption");
        if (column == Column::In && channel == 1)
            In1 = std::string(text);
    }
    int ReverseValue(int channel) const override { return channel % 3; }
    void SetBallLeft(int ball, float twips) override
    {
        const float base =
            ball == 1 ? ChannelMonitor::Ball1LeftBase : ChannelMonitor::Ball2LeftBase;
        Check(twips >= base && twips <= base + ChannelMonitor::BallTravel,
              "dot left outside its travel");
    }
    void SetBallTop(int, float twips) override
    {
        Check(twips >= ChannelMonitor::BallTopBase &&
                  twips <= ChannelMonitor::BallTopBase + ChannelMonitor::BallTravel,
              "dot top outside its travel");
    }
    void SetBallVisible(int ball, bool) override { Check(ball == 1 || ball == 2, "no such dot"); }
    void SetWatchdogEnabled(bool enabled) override { Frames += enabled ? 1 : 0; }
};

// A clean stream built from the input: the frames an interface sends, read from any byte on.
void CheckCleanStream(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return;
    const bool sync255 = data[0] & 1;
    const bool mode2 = data[0] & 2;
    // 255 format: values 0..254, where 240..254 can still mislead the decoder before it is in
    // step; the first bit of data[1] keeps them below 240 so that no frame may be misread.
    const bool lowValues = !sync255 || (data[1] & 1);
    const int channels = data[2] % 9;
    const std::uint8_t sync = sync255 ? 255 : static_cast<std::uint8_t>(240 + data[3] % 15);
    const std::uint8_t spare = static_cast<std::uint8_t>(data[4] % 240);
    const std::uint8_t absent = sync255 ? 255 : static_cast<std::uint8_t>(240 + data[5] % 16);
    const std::size_t period = sync255 ? 9 : 10;
    const std::size_t offset = data[6] % period;
    const std::uint8_t* values = data + 7;
    const std::size_t valueCount = size - 7;
    const std::uint8_t maxValue = lowValues ? 239 : 254;

    std::vector<std::uint8_t> stream;
    struct Expected
    {
        std::size_t At;
        ChannelFrame Frame;
    };
    std::vector<Expected> frames;
    constexpr int FrameCount = 20;
    for (int f = 0; f < FrameCount; ++f) {
        const std::size_t start = stream.size();
        stream.push_back(sync);
        if (!sync255)
            stream.push_back(spare);
        ChannelFrame frame;
        frame.Format = sync255 ? FrameFormat::Sync255 : FrameFormat::Sync240;
        for (int k = 0; k < 8; ++k) {
            const std::uint8_t v = values[(static_cast<std::size_t>(f) * 8 + k) % valueCount];
            frame.Values[k] = k < channels ? std::min(v, maxValue) : absent;
            stream.push_back(frame.Values[k]);
        }
        if (mode2)
            std::swap(frame.Values[0], frame.Values[2]);
        const std::uint8_t absentFrom = sync255 ? 255 : 240;
        while (frame.PresentCount < 8 && frame.Values[frame.PresentCount] < absentFrom)
            ++frame.PresentCount;
        frames.push_back({start + 9, frame});
    }

    FrameDecoder decoder;
    const bool alike = sync255 && channels == 0; // every byte 255: any phase reads the same
    std::size_t found = 0;
    for (std::size_t i = offset; i < stream.size(); ++i) {
        const std::optional<ChannelFrame> frame = decoder.PushByte(stream[i], mode2);
        if (!frame)
            continue;
        if (alike) {
            Check(frame->PresentCount == 0, "a channel present in a stream without any");
            continue;
        }
        const auto match = std::find_if(frames.begin(), frames.end(), [&](const Expected& e) {
            return e.At == i && e.Frame == *frame;
        });
        // High values may start wrong frames until the decoder is in step. Each wrong frame moves
        // the byte tested next one place on within the frame, so it is in step after at most
        // nine of them.
        const bool inStep = lowValues || i >= frames[11].At;
        Check(match != frames.end() || !inStep, "a clean stream's frame misread");
        found +=
            match != frames.end() && match >= frames.begin() + 12 && match <= frames.begin() + 18;
    }
    Check(alike || found == 7, "a clean stream's frame lost");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    CheckCleanStream(data, size);
    const std::uint8_t pattern = data[0];

    // The decoder and statistics on their own, checked after every byte.
    FrameDecoder decoder;
    ChannelStats stats;
    // The same stream through the receive handler's path to a window.
    ChannelMonitor monitor;
    CheckingView view;

    // Pushes after which a frame may come again: a frame's own bytes and a cleared window's zeros
    // never reach slot 1 as a sync byte.
    int quiet = 9;
    for (std::size_t i = 1; i < size; ++i) {
        const bool mode2 = (pattern >> (i % 8)) & 1;
        if (pattern != 0 && i % (pattern + 7u) == 0) {
            stats.Reset();
            decoder.ClearWindow();
            monitor.ResetCalibration();
            quiet = 9;
        }

        const std::array<double, 8> minBefore = stats.ChMin;
        const std::array<double, 8> maxBefore = stats.ChMax;
        const std::uint64_t strayBefore = decoder.StrayBytes();
        const std::optional<ChannelFrame> frame = decoder.PushByte(data[i], mode2);
        Check(!frame || decoder.ByteWindow()[0] >= 240, "a frame without a sync byte in slot 1");
        Check(!frame || quiet == 0, "a frame's own byte taken for a sync byte");
        Check(decoder.StrayBytes() - strayBefore <= (frame || quiet > 0 ? 0u : 1u),
              "stray bytes counted wrongly");
        quiet = frame ? (frame->Format == FrameFormat::Sync255 ? 8 : 9) : std::max(0, quiet - 1);
        if (frame) {
            Check(frame->PresentCount >= 0 && frame->PresentCount <= 8,
                  "PresentCount outside 0 to 8");
            stats.UpdateExtremes(*frame);
            for (int k = 0; k < 8; ++k) {
                Check(stats.ChMin[k] <= minBefore[k] && stats.ChMax[k] >= maxBefore[k],
                      "extremes narrowed without a reset");
                const int percent =
                    ChannelPercent(frame->Values[k], stats.ChMin[k], stats.ChMax[k]);
                Check(percent >= 0 && percent <= 100,
                      "percentage outside 0 to 100 after UpdateExtremes");
            }
        }

        view.Mode2 = mode2;
        const int framesBefore = view.Frames;
        monitor.OnByte(data[i], view);
        // The first byte's fresh calibration clears a window that is still empty, so both paths
        // decode the same frames throughout.
        Check(view.Frames == framesBefore + (frame ? 1 : 0), "the two paths disagree");
        if (frame) {
            const std::string in1 = frame->PresentCount > 0 ? NumberText(frame->Values[0]) : "-";
            Check(view.In1 == in1, "the two paths show different frames");
        }
    }
    return 0;
}
