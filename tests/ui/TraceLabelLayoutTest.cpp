// Labels over the Link monitor's lanes never touch: one that would is merged into the one before
// it in its row, which then speaks for both.
#include "ui/TraceLabelLayout.h"

#include <gtest/gtest.h>

namespace {

// Each label "N events" is 10 pixels a character: 30 for one event ("abc"), 80 for a merged one.
int Width(const PlacedLabel& label)
{
    return label.Count == 1 ? 30 : 80;
}

TEST(TraceLabelLayout, LabelsThatWouldTouchAreMergedRowByRow)
{
    struct Case
    {
        const char* Name;
        std::vector<WantedLabel> Wanted;
        std::vector<PlacedLabel> Placed;
    };
    const Case cases[] = {
        {"apart", {{0, 0}, {40, 0}}, {{0, 30, 0, 0, 0, 1}, {40, 30, 0, 1, 1, 1}}},
        {"within the gap", {{0, 0}, {37, 0}}, {{0, 80, 0, 0, 1, 2}}},
        {"other rows do not meet",
         {{0, 0}, {5, 1}, {10, 2}},
         {{0, 30, 0, 0, 0, 1}, {5, 30, 1, 1, 1, 1}, {10, 30, 2, 2, 2, 1}}},
        // The merged label is wider: the next one is measured against it.
        {"a merged label takes the next one too",
         {{0, 0}, {20, 0}, {70, 0}, {200, 0}},
         {{0, 80, 0, 0, 2, 3}, {200, 30, 0, 3, 3, 1}}},
        {"rows interleaved",
         {{0, 0}, {2, 1}, {10, 0}, {100, 1}},
         {{0, 80, 0, 0, 2, 2}, {2, 30, 1, 1, 1, 1}, {100, 30, 1, 3, 3, 1}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PlaceTraceLabels(c.Wanted, Width, 8), c.Placed);
    }
}

// However many events crowd in, no two labels of a row overlap or touch.
TEST(TraceLabelLayout, NoTwoLabelsOfARowTouch)
{
    std::vector<WantedLabel> wanted;
    for (int i = 0; i < 500; ++i)
        wanted.push_back({.Left = (i * 37) % 900 + i * 3, .Row = i % 3});
    std::sort(wanted.begin(), wanted.end(),
              [](const WantedLabel& a, const WantedLabel& b) { return a.Left < b.Left; });
    const std::vector<PlacedLabel> placed = PlaceTraceLabels(wanted, Width, 8);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            if (placed[i].Row != placed[j].Row)
                continue;
            const bool apart = placed[i].Left + placed[i].Width + 8 <= placed[j].Left ||
                               placed[j].Left + placed[j].Width + 8 <= placed[i].Left;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

} // namespace
