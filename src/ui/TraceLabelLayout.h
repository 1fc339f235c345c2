#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A label an event of the Link monitor's trace wants over the lanes: where it would start, in
// pixel columns, and in which row.
struct WantedLabel
{
    std::int64_t Left = 0;
    int Row = 0;
};

// A label as placed: it speaks for the events First to Last of its row (Count of them), from the
// place the first one wanted.
struct PlacedLabel
{
    std::int64_t Left = 0;
    int Width = 0;
    int Row = 0;
    std::size_t First = 0;
    std::size_t Last = 0;
    std::size_t Count = 1;

    friend bool operator==(const PlacedLabel&, const PlacedLabel&) = default;
};

// Places the labels row by row, left to right in the order given: one that would start within
// `gap` of the end of the label before it in its row joins that label instead, which then speaks
// for both ("3 events"), at the width `width` gives it. So no two labels of a row ever touch, and
// a label's place depends only on the events up to it: as the trace scrolls, or as newer events
// come, what is drawn stays where it was.
std::vector<PlacedLabel> PlaceTraceLabels(const std::vector<WantedLabel>& wanted,
                                          const std::function<int(const PlacedLabel&)>& width,
                                          int gap);
