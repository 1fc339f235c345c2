#include "link/ChannelMonitor.h"

#include "link/NumberText.h"

#include <array>
#include <optional>
#include <string>

namespace {

constexpr std::string_view Dash = "-";

// The text of a number as the table shows it. Byte values and percentages, all the table ever
// shows once a frame has come, are written once at start rather than on every frame.
std::string_view CaptionText(double value, std::string& other)
{
    static const std::array<std::string, 256> small = [] {
        std::array<std::string, 256> texts;
        for (int n = 0; n < 256; ++n)
            texts[static_cast<std::size_t>(n)] = NumberText(n);
        return texts;
    }();
    if (value >= 0 && value < 256 && value == static_cast<int>(value))
        return small[static_cast<std::size_t>(value)];
    other = NumberText(value);
    return other;
}

void DashRow(ChannelView& view, int channel)
{
    using Column = ChannelView::Column;
    view.SetCaption(Column::In, channel, Dash);
    view.SetCaption(Column::Min, channel, Dash);
    view.SetCaption(Column::Max, channel, Dash);
    view.SetCaption(Column::P, channel, Dash);
}

} // namespace

ChannelMonitor::ChannelMonitor(ClockFunction now) : m_now(std::move(now)) {}

void ChannelMonitor::OnByte(int value, ChannelView& view)
{
    if (view.NoSignalVisible()) {
        view.SetNoSignalVisible(false);
        ResetCalibration();
    }
    ++m_bytesDecoded;
    if (m_link.Decoder().Realignments() != m_realignments) {
        m_realignments = m_link.Decoder().Realignments();
        m_check.Realigned(m_now());
    }
    for (const FrameDecoder::Decoded& decoded :
         m_link.PushByte(static_cast<std::uint8_t>(value), view.Mode2Selected())) {
        // The frame's one time: its trace, its bytes, its events and its neighbours' all say it.
        const LinkStats::TimePoint now = m_now();
        const auto news = m_link.FrameAt(now, decoded);
        NoteStray(now, news.Stray + m_strayWaiting, news.Incidents);
        m_strayWaiting = 0;
        m_trace.AddFrame(now, decoded.Frame, decoded.Offset);
        if (m_bytes.Gathering())
            m_bytes.AddFrame(now, decoded.Offset, decoded.Frame.Format);
        if (m_trace.Gathering()) {
            for (const ChannelIncident& incident : news.Incidents) {
                m_trace.AddIncident(incident);
                if (incident.What == ChannelIncident::Kind::Damaged)
                    m_bytes.MarkDamaged(incident.Offset);
            }
            for (LinkWindowStats& longer : m_longer) {
                longer.AddFrames(now);
                for (const ChannelIncident& incident : news.Incidents)
                    longer.AddIncident(now, incident);
            }
        }
        m_lastFrameAt = now;
        if (m_check.Running())
            m_check.AddFrame(now, decoded.Frame, decoded.Offset);
        m_stats.UpdateExtremes(decoded.Frame);
        m_lastPresent = decoded.Frame.PresentCount;
        ShowFrame(decoded.Frame, view);
    }
}

void ChannelMonitor::StartLink(LinkStats::TimePoint now)
{
    m_link.Start(now);
    for (LinkWindowStats& longer : m_longer)
        longer.Start(now);
}

void ChannelMonitor::DeviceLost(LinkStats::TimePoint t, std::string device)
{
    m_trace.AddDeviceLost(t, std::move(device));
    m_check.AddDeviceLost(t);
}

void ChannelMonitor::PortOpened(LinkStats::TimePoint t, std::string device)
{
    m_trace.AddPortOpened(t, std::move(device));
    m_check.AddDeviceBack(t);
}

void ChannelMonitor::StartGathering(LinkStats::TimePoint now)
{
    m_trace.StartGathering();
    m_bytes.StartGathering();
    for (LinkWindowStats& longer : m_longer)
        longer.Start(now);
}

void ChannelMonitor::StopGathering()
{
    m_trace.StopGathering();
    m_bytes.StopGathering();
    // Let go of what they kept: a flood fills a minute's figures with many entries.
    for (std::size_t i = 0; i < LongerWindows.size(); ++i)
        m_longer[i] = LinkWindowStats(LongerWindows[i]);
}

LinkFigures ChannelMonitor::Link(LinkStats::TimePoint now, std::chrono::seconds span)
{
    // While frames come, stray bytes counted between two wait for the next frame, which dates
    // them as the Bytes view does; on a link without frames they are dated now.
    m_strayWaiting += m_link.NoteStray(now);
    if (!m_lastFrameAt || now - *m_lastFrameAt > LinkTrace::DropoutGap) {
        NoteStray(now, m_strayWaiting);
        m_strayWaiting = 0;
    }
    LinkFigures figures = m_link.Figures(now);
    figures.Channelless = m_lastPresent == 0;
    if (!m_trace.Gathering())
        return figures;
    for (std::size_t i = 0; i < LongerWindows.size(); ++i) {
        if (span == LongerWindows[i]) {
            const std::optional<double> firstFrame = figures.FirstFrameAfterMs;
            figures = m_longer[i].Figures(now);
            figures.FirstFrameAfterMs = firstFrame;
        }
    }
    return figures;
}

void ChannelMonitor::NoteStray(LinkStats::TimePoint now, std::uint64_t stray,
                               std::span<const ChannelIncident> incidents)
{
    std::uint64_t damagedBytes = 0;
    for (const ChannelIncident& incident : incidents) {
        // Dated by the damaged frame itself, as its line in the Bytes view is.
        m_trace.AddStray(incident.At, incident.Bytes);
        damagedBytes += incident.Bytes;
    }
    if (stray + damagedBytes == 0)
        return;
    m_trace.AddStray(now, stray);
    if (m_trace.Gathering()) {
        for (LinkWindowStats& longer : m_longer)
            longer.AddStray(now, stray + damagedBytes);
    }
    // The test judges damage with a watch of its own.
    if (m_check.Running() && stray > 0)
        m_check.AddStray(now, stray);
}

LinkCheckResult ChannelMonitor::FinishCheck(LinkStats::TimePoint now)
{
    NoteStray(now, m_link.NoteStray(now) + m_strayWaiting);
    m_strayWaiting = 0;
    return m_check.Finish(now);
}

void ChannelMonitor::ResetCalibration()
{
    m_link.Decoder().ClearWindow();
    m_stats.Reset();
    m_trace.AddRecalibration(m_now());
}

void ChannelMonitor::ShowFrame(const ChannelFrame& frame, ChannelView& view)
{
    using Column = ChannelView::Column;
    std::array<std::string_view, 4> percentText; // P1 to P4 as written, for the dots
    std::array<std::string, 8> percentStorage;   // for a percentage the table of texts lacks
    std::string other;
    for (int k = 0; k < 8; ++k) {
        const int channel = k + 1;
        if (k < frame.PresentCount) {
            const double value = frame.Values[k];
            const double min = m_stats.ChMin[k];
            const double max = m_stats.ChMax[k];
            const std::string_view percent =
                CaptionText(ChannelPercent(value, min, max), percentStorage[k]);
            view.SetCaption(Column::In, channel, CaptionText(value, other));
            view.SetCaption(Column::Min, channel, CaptionText(min, other));
            view.SetCaption(Column::Max, channel, CaptionText(max, other));
            view.SetCaption(Column::P, channel, percent);
            if (k < 4)
                percentText[k] = percent;
        } else {
            DashRow(view, channel);
            if (k < 4)
                percentText[k] = Dash;
        }
    }

    std::array<std::optional<double>, 4> stick;
    for (int k = 0; k < 4; ++k)
        stick[k] = StickValue(percentText[k], view.ReverseValue(k + 1) != 0);

    // A coordinate fed by no value keeps its place.
    auto place = [](float base, const std::optional<double>& s) {
        return static_cast<float>(base + *s / 100 * BallTravel);
    };
    if (stick[1])
        view.SetBallLeft(1, place(Ball1LeftBase, stick[1]));
    if (stick[0])
        view.SetBallTop(1, place(BallTopBase, stick[0]));
    if (stick[3])
        view.SetBallLeft(2, place(Ball2LeftBase, stick[3]));
    if (stick[2])
        view.SetBallTop(2, place(BallTopBase, stick[2]));
    // Ball 1 follows channels 1 and 2, ball 2 channels 3 and 4; channels are present from 1 up.
    view.SetBallVisible(1, frame.PresentCount >= 1);
    view.SetBallVisible(2, frame.PresentCount >= 3);

    RestartWatchdog(view);
}

void ChannelMonitor::RestartWatchdog(ChannelView& view)
{
    view.SetWatchdogEnabled(false);
    view.SetWatchdogEnabled(true);
}

void ChannelMonitor::SignalLost(ChannelView& view)
{
    view.SetNoSignalVisible(true);
    view.SetWatchdogEnabled(false);
    for (int channel = 1; channel <= 8; ++channel)
        DashRow(view, channel);
}
