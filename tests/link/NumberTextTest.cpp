/*
 * Checks that NumberText writes a double as plain decimal text, with no exponent or comma whatever
 * the locale, and that LeadingNumber reads back the number a text begins with. The round-trip test
 * binds the two: each finite double written must read back exactly.
 */
#include "link/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

namespace {

TEST(NumberText, PlainDecimal)
{
    // Negative zero prints as 0, and 1e20 is spelled out digit by digit.
    const std::pair<double, const char*> cases[] = {
        {1000, "1000"},
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-3, "-3"},
        {12.5, "12.5"},
        {19200, "19200"},
        {1e20, "100000000000000000000"},
        {0.00001, "0.00001"},
        {-255.25, "-255.25"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(NumberText(value), text) << value;
}

TEST(NumberText, IgnoresTheLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma here";
    EXPECT_EQ(NumberText(1.5), "1.5");
    EXPECT_EQ(LeadingNumber("1.5"), 1.5);
    // An EXPECT failure does not leave the test, so the old locale is restored even when a check
    // above fails.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(LeadingNumber, ReadsTheNumberATextBeginsWith)
{
    // Spaces, tabs and newlines are skipped anywhere, even inside the number ("3 . 2 5" gives
    // 3.25), but a carriage return stops it at once. A comma, an exponent or a second point ends
    // the number, and a lone sign or point gives 0.
    const std::pair<const char*, double> cases[] = {
        {"", 0},           {"abc", 0},          {"12abc", 12}, {"  7", 7},
        {"1 2", 12},       {"\t-\n3.5x", -3.5}, {"+4", 4},     {".5", 0.5},
        {"5.", 5},         {"1.2.3", 1.2},      {"-", 0},      {".", 0},
        {"1,5", 1},        {"1e3", 1},          {"\r5", 0},    {"0012", 12},
        {"3 . 2 5", 3.25},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(LeadingNumber(text), value) << '"' << text << '"';
}

TEST(LeadingNumber, StaysFiniteBeyondADoublesRange)
{
    // Four hundred nines overflow a double, so the result clamps to plus or minus DBL_MAX rather
    // than infinity. A digit after 400 zeros underflows to 0.
    const std::string huge(400, '9');
    EXPECT_EQ(LeadingNumber(huge), DBL_MAX);
    EXPECT_EQ(LeadingNumber("-" + huge), -DBL_MAX);
    EXPECT_EQ(LeadingNumber("0." + std::string(400, '0') + "1"), 0);
}

TEST(NumberText, ReadsBackToTheSameNumber)
{
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 200000; ++i) {
        double value;
        switch (i % 4) {
        case 0: { // any finite double, by its bits
            const std::uint64_t b = bits(random);
            // Random bit patterns reach subnormals and the extreme exponents. NaN and infinities
            // are skipped.
            std::memcpy(&value, &b, sizeof value);
            if (!std::isfinite(value))
                continue;
            break;
        }
        case 1:
            value = unit(random) * 1000;
            break;
        case 2:
            value = std::round(unit(random) * 1e6) / 100;
            break;
        default:
            value = unit(random) * std::pow(10.0, static_cast<int>(i % 600) - 300);
            break;
        }
        const std::string text = NumberText(value);
        ASSERT_EQ(text.find_first_of("eE,"), std::string::npos) << text;
        // Equality is exact, so the text must carry enough digits to name the very same double.
        ASSERT_EQ(LeadingNumber(text), value) << text;
    }
}

} // namespace
