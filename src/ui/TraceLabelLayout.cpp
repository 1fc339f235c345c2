/*
 * Merges labels in one pass over the wanted list, keeping in lastOfRow the index of the latest
 * placed label of each row, so only that label can take in the next one of the row.
 */
#include "ui/TraceLabelLayout.h"

#include <map>

std::vector<PlacedLabel> PlaceTraceLabels(const std::vector<WantedLabel>& wanted,
                                          const std::function<int(const PlacedLabel&)>& width,
                                          int gap)
{
    std::vector<PlacedLabel> placed;
    std::map<int, std::size_t> lastOfRow; // index into `placed`
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const WantedLabel& label = wanted[i];
        const auto last = lastOfRow.find(label.Row);
        if (last != lastOfRow.end()) {
            PlacedLabel& before = placed[last->second];
            // With gap 8, a label at 100 that is 40 wide takes in any later label of its row
            // starting before 148; it keeps Left 100 and is measured again.
            if (label.Left < before.Left + before.Width + gap) {
                before.Last = i;
                ++before.Count;
                before.Width = width(before);
                continue;
            }
        }
        PlacedLabel own{.Left = label.Left, .Row = label.Row, .First = i, .Last = i};
        own.Width = width(own);
        lastOfRow[label.Row] = placed.size();
        placed.push_back(own);
    }
    return placed;
}
