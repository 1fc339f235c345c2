#pragma once

#include <string>
#include <string_view>

// A number as text everywhere it is shown or stored: plain decimal, "." before any fraction,
// no grouping and no exponent, whatever the locale; the shortest text that reads back to the
// same number ("1000", "1.5", "-3").
std::string NumberText(double value);

// The number a text begins with, 0 when there is none. Blanks, tabs and line feeds are skipped
// wherever they stand ("1 2" is 12); then an optional sign, digits, and one "." with more digits.
double LeadingNumber(std::string_view text);
