#pragma once

#include "link/LinkStats.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// What the figures point at, in one line: "Link healthy", or the likeliest fault and where to
// look. Stray bytes come first: a bad cable or wrong line settings also cost frames; then the
// frames lost, then what came wrong in frames that came.
std::string LinkVerdict(const LinkFigures& figures);

// The link's figures for a person: the status line's tooltip, a few lines of plain words headed
// by the verdict and, where given, the device.
std::string LinkToolTipText(const LinkFigures& figures, std::string_view device = {});

// The link's figures for a person and a script alike: "key: value" lines, "n/a" for a figure
// that the input's timing cannot give; `untimed` (a file, or a pipe that came faster than a
// serial line carries bytes) makes every figure of time n/a, with a note that says why.
std::string LinkSummaryText(const LinkFigures& figures, bool untimed = false);

// A figure measured to 0.1 ms, or a share of one, as text: to a tenth, since more digits would
// only show noise.
std::string TenthsText(double value);

// A count by channel, channel 1 first, as the figures give it: the total, then the channels that
// have any: "0", "3 (channel 2: 3)", "5 (channel 2: 3, channel 5: 2)".
std::string ChannelCountsText(const std::array<std::uint64_t, 8>& counts);
