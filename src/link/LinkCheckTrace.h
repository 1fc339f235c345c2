#pragma once

#include "link/ChannelFrame.h"
#include "link/LinkStats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The channels over a link test, for its picture: a column per stretch of time with each
// channel's lowest and highest value and what befell it, two columns merged into one whenever the
// run outgrows them, so that its memory stays bounded however long the input; and the dropouts.
class LinkCheckTrace
{
public:
    using TimePoint = LinkStats::TimePoint;
    using Duration = LinkStats::Clock::duration;

    static constexpr std::size_t MaxColumns = 2048;
    static constexpr std::size_t MaxDropouts = 1000;
    // A column's first span: a frame is 22.5 ms, so a short test keeps nearly every frame apart.
    static constexpr std::chrono::milliseconds FirstColumnSpan{10};

    // What a channel's frames in a column had, as bits.
    enum Mark : std::uint8_t
    {
        Present = 1, // frames with the channel: Low and High hold
        Absent = 2,  // frames without it
        Glitch = 4,  // a value away for one frame
    };
    struct Lane
    {
        std::uint8_t Low = 255;
        std::uint8_t High = 0;
        std::uint8_t Marks = 0;
    };
    using Column = std::array<Lane, 8>;
    struct Dropout
    {
        TimePoint From;
        TimePoint To;
    };

    void Start(TimePoint start);
    // A frame at t; `glitches` has bit k set when channel k + 1's value was a glitch.
    void AddFrame(TimePoint t, const ChannelFrame& frame, std::uint8_t glitches);
    // The first MaxDropouts are kept.
    void AddDropout(TimePoint from, TimePoint to);

    TimePoint Start() const { return m_start; }
    Duration ColumnSpan() const { return m_span; }
    // Columns from Start on, each ColumnSpan long; a column without frames has no marks.
    const std::vector<Column>& Columns() const { return m_columns; }
    const std::vector<Dropout>& Dropouts() const { return m_dropouts; }

private:
    void Halve();

    TimePoint m_start{};
    Duration m_span = FirstColumnSpan;
    std::vector<Column> m_columns;
    std::vector<Dropout> m_dropouts;
};
