#include "link/ChannelStats.h"

#include <charconv>
#include <climits>
#include <cmath>

void ChannelStats::UpdateExtremes(const ChannelFrame& frame)
{
    // An absent channel's byte is a marker, not a position: one frame without channel 8 would
    // leave its maximum at 255, and every later percentage wrong.
    for (int k = 0; k < frame.PresentCount && k < 8; ++k) {
        const double x = frame.Values[k];
        if (ChMin[k] > x)
            ChMin[k] = x;
        if (ChMax[k] < x)
            ChMax[k] = x;
    }
}

void ChannelStats::Reset()
{
    for (int k = 0; k < 8; ++k) {
        ChMax[k] = ResetMax;
        ChMin[k] = ResetMin;
    }
}

int ChannelPercent(double value, double min, double max)
{
    // The 0.00001 keeps the divisor off zero when min equals max; the 0.25 lifts a maximum's
    // 99.99999... over 100.
    const double q = (value - min) / (max + 0.00001 - min);
    const double p = std::floor(q * 100 + 0.25);
    // Byte values never come near the limits; the guard keeps the cast defined for any input.
    if (!(p > INT_MIN && p < INT_MAX))
        return p > 0 ? INT_MAX : INT_MIN;
    return static_cast<int>(p);
}

std::optional<double> StickValue(std::string_view percentText, bool reverseSet)
{
    double n = 0;
    const char* first = percentText.data();
    const char* last = first + percentText.size();
    const auto [end, ec] = std::from_chars(first, last, n, std::chars_format::fixed);
    const bool isNumber = !percentText.empty() && ec == std::errc{} && end == last;
    if (reverseSet)
        return isNumber ? std::optional<double>(n) : std::nullopt;
    return isNumber ? 100 - n : 0;
}
