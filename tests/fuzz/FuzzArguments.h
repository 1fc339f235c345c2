#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A command line from a fuzzer's input: the arguments, each ended by a NUL byte (the last may go
// without one).
inline std::vector<std::string> FuzzArguments(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty())
        args.push_back(arg);
    return args;
}
