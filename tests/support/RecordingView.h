/*
 * A ChannelView fake that keeps every call in public fields a test can preset or read: captions by
 * column and channel, ball positions and visibility, the no-signal flag, and the Mode 2 and
 * Reverse values the code queries.
 */
#pragma once

#include "link/ChannelView.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Holds what the window would show, and the order of the timer writes.
class RecordingView : public ChannelView
{
public:
    bool NoSignal = true;
    bool Mode2 = false;
    // Channels and balls are numbered from 1, so channel c and ball b live at index c-1 and b-1.
    std::array<int, 4> Reverse{};
    std::map<std::pair<Column, int>, std::string> Captions;
    std::array<float, 2> Left{3720, 2160};
    std::array<float, 2> Top{4080, 4080};
    std::array<bool, 2> BallVisible{true, true};
    // One entry per SetWatchdogEnabled call, in call order.
    std::vector<bool> TimerWrites;

    bool NoSignalVisible() const override { return NoSignal; }
    void SetNoSignalVisible(bool visible) override { NoSignal = visible; }
    bool Mode2Selected() const override { return Mode2; }
    void SetCaption(Column column, int channel, std::string_view text) override
    {
        Captions[{column, channel}] = std::string(text);
    }
    int ReverseValue(int channel) const override { return Reverse[channel - 1]; }
    void SetBallLeft(int ball, float twips) override { Left[ball - 1] = twips; }
    void SetBallTop(int ball, float twips) override { Top[ball - 1] = twips; }
    void SetBallVisible(int ball, bool visible) override { BallVisible[ball - 1] = visible; }
    void SetWatchdogEnabled(bool enabled) override { TimerWrites.push_back(enabled); }

    // operator[] inserts an empty caption for each unset cell, so such a cell reads "" and Row
    // cannot be const.
    std::vector<std::string> Row(int channel)
    {
        return {Captions[{Column::In, channel}], Captions[{Column::Min, channel}],
                Captions[{Column::Max, channel}], Captions[{Column::P, channel}]};
    }
};
