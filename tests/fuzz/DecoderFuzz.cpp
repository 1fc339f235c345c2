// Any byte stream through the decoder, the statistics and the display logic, in both stick
// modes. The first byte picks when Mode 2 is selected and when the calibration is reset.
#include "monitor/ChannelMonitor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

    bool NoSignalVisible() const override { return NoSignal; }
    void SetNoSignalVisible(bool visible) override { NoSignal = visible; }
    bool Mode2Selected() const override { return Mode2; }
    void SetCaption(Column, int channel, std::string_view text) override
    {
        Check(channel >= 1 && channel <= 8, "caption of a channel outside 1 to 8");
        Check(!text.empty(), "empty caption");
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
    void SetWatchdogEnabled(bool) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t pattern = data[0];

    // The decoder and statistics on their own, checked after every byte.
    FrameDecoder decoder;
    ChannelStats stats;
    // The same stream through the receive handler's path to a window.
    ChannelMonitor monitor;
    CheckingView view;

    for (std::size_t i = 1; i < size; ++i) {
        const bool mode2 = (pattern >> (i % 8)) & 1;
        if (pattern != 0 && i % (pattern + 7u) == 0) {
            stats.Reset();
            decoder.ClearWindow();
            monitor.ResetCalibration();
        }

        const std::array<double, 8> minBefore = stats.ChMin;
        const std::array<double, 8> maxBefore = stats.ChMax;
        const std::optional<ChannelFrame> frame = decoder.PushByte(data[i], mode2);
        Check(frame.has_value() == (decoder.ByteWindow()[0] >= 240),
              "a frame without a sync byte in slot 1, or none with one");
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
        monitor.OnByte(data[i], view);
        // The first byte's fresh calibration clears a window that is still empty, so both paths
        // hold the same window throughout.
        Check(monitor.Decoder().ByteWindow() == decoder.ByteWindow(), "the two paths disagree");
    }
    return 0;
}
