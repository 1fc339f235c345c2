#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// A row of a command line's table test, for a parser whose result has an Error text: accepted
// rows say what must hold of the result, refused rows which word the one-line error must name.
template <typename Parsed> struct OptionRow
{
    const char* Name;
    std::vector<std::string> Args;
    // Accepted rows: what must hold. Refused rows: nullptr, and the error must name Mentioned.
    std::function<void(const Parsed&)> Check;
    std::string Mentioned;

    static OptionRow Accepted(const char* name, std::vector<std::string> args,
                              std::function<void(const Parsed&)> check)
    {
        return {name, std::move(args), std::move(check), {}};
    }

    static OptionRow Refused(const char* name, std::vector<std::string> args, std::string mentioned)
    {
        return {name, std::move(args), nullptr, std::move(mentioned)};
    }

    // What every row asks of the parser's result.
    void Expect(const Parsed& parsed) const
    {
        if (Check) {
            EXPECT_EQ(parsed.Error, "");
            Check(parsed);
        } else {
            EXPECT_NE(parsed.Error.find(Mentioned), std::string::npos) << parsed.Error;
            EXPECT_EQ(parsed.Error.find('\n'), std::string::npos) << parsed.Error;
        }
    }

    friend void PrintTo(const OptionRow& row, std::ostream* os) { *os << row.Name; }
};
