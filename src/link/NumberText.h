#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

// A number as text everywhere it is shown or stored: plain decimal, "." before any fraction,
// no grouping and no exponent, whatever the locale; the shortest text that reads back to the
// same number ("1000", "1.5", "-3").
std::string NumberText(double value);

// The number a text begins with, 0 when there is none. Blanks, tabs and line feeds are skipped
// wherever they stand ("1 2" is 12); then an optional sign, digits, and one "." with more digits.
double LeadingNumber(std::string_view text);

// The number a text is, the whole text, as the command lines take one: "12x" is refused, not read
// as 12, and so are "", "inf" and "nan".
template <typename T> std::optional<T> ParseNumber(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    return value;
}
