#include "link/NumberText.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>

std::string NumberText(double value)
{
    // Nothing this program reads or computes is infinite or NaN (LeadingNumber clamps).
    if (!std::isfinite(value) || value == 0)
        return "0";
    // Whole numbers, by far the most common here, take the short integer path.
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        std::array<char, 24> digits;
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(),
                                          static_cast<long long>(value));
        return std::string(digits.data(), result.ptr);
    }
    // Fixed notation of the widest double (DBL_MAX, or the smallest subnormal) fits in 400.
    std::array<char, 400> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

double LeadingNumber(std::string_view text)
{
    auto skipBlanks = [&](std::size_t i) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        return i;
    };

    std::string number;
    std::size_t i = skipBlanks(0);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        i = skipBlanks(i + 1);
    }
    bool seenPoint = false;
    bool seenDigit = false;
    bool integerDigit = false;
    for (; i < text.size(); i = skipBlanks(i + 1)) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number += c;
            seenDigit = true;
            integerDigit = integerDigit || (!seenPoint && c != '0');
        } else if (c == '.' && !seenPoint) {
            number += c;
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!seenDigit)
        return 0;

    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::fixed);
    (void)end;
    if (ec == std::errc::result_out_of_range)
        value = integerDigit ? DBL_MAX : 0; // beyond a double's range: the nearest finite value
    return negative ? -value : value;
}
