#pragma once

#include <string_view>

// What the receive handler, the channel display and the watchdog need of the main window.
class ChannelView
{
public:
    // The four columns of the channel table: live value, minimum, maximum, percentage.
    enum class Column
    {
        In,
        Min,
        Max,
        P,
    };

    virtual ~ChannelView() = default;

    // The no-signal label's visibility; visible means the no-signal state.
    virtual bool NoSignalVisible() const = 0;
    virtual void SetNoSignalVisible(bool visible) = 0;

    virtual bool Mode2Selected() const = 0;

    // Channel 1 to 8.
    virtual void SetCaption(Column column, int channel, std::string_view text) = 0;

    // The Reverse box of channel 1 to 4: 0 clear, 1 ticked, 2 grey.
    virtual int ReverseValue(int channel) const = 0;

    // Ball 1 is the right-hand stick's dot, ball 2 the left-hand one; twips.
    virtual void SetBallLeft(int ball, float twips) = 0;
    virtual void SetBallTop(int ball, float twips) = 0;
    // A dot both of whose channels are absent is hidden rather than left in a corner, where it
    // would read as a stick at full deflection.
    virtual void SetBallVisible(int ball, bool visible) = 0;

    virtual void SetWatchdogEnabled(bool enabled) = 0;
};
