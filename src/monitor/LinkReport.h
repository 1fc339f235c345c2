#pragma once

#include "LinkStats.h"

#include <string>

// The link's figures for a person: the status line's tooltip, a few lines of plain words.
std::string LinkToolTipText(const LinkFigures& figures);

// The link's figures for a person and a script alike: "key: value" lines, "n/a" for a figure
// that the input's timing cannot give.
std::string LinkSummaryText(const LinkFigures& figures);
