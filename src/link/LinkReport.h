#pragma once

#include "link/LinkStats.h"

#include <string>
#include <string_view>

// What the figures point at, in one line: "Link healthy", or the likeliest fault and where to
// look. Stray bytes come first: a bad cable or wrong line settings also cost frames.
std::string LinkVerdict(const LinkFigures& figures);

// The link's figures for a person: the status line's tooltip, a few lines of plain words headed
// by the verdict and, where given, the device.
std::string LinkToolTipText(const LinkFigures& figures, std::string_view device = {});

// The link's figures for a person and a script alike: "key: value" lines, "n/a" for a figure
// that the input's timing cannot give; with `cameAtOnce` (a file, or a pipe read in one go) a
// note that it carries no timing.
std::string LinkSummaryText(const LinkFigures& figures, bool cameAtOnce = false);
