#pragma once

#include "link/LinkCheckResult.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Streams with known faults for the link test, made frame by frame at an interface's rate, each
// read with its time: what was sent, and what a test of it must report.
struct CheckScenario
{
    struct Read
    {
        std::int64_t Micros = 0; // since the test's start
        std::vector<std::uint8_t> Bytes;
    };

    std::string Name;
    std::string Sent; // in a few words
    double Seconds = 60;
    std::vector<Read> Reads;

    // What the test must find.
    bool NoFrames = false;
    std::array<std::uint64_t, 8> Glitches{};
    std::array<std::uint64_t, 8> AbsentFrames{};
    std::uint64_t Dropouts = 0;
    bool Stray = false;
    std::array<ChannelCheck::Movement, 8> Movement{};
    // The problems' heads, worst first, as ProblemHead gives them.
    std::vector<std::string> Problems;
};

const std::vector<CheckScenario>& CheckScenarios();

// The scenario's reads through the decoder into a test that starts at `start`, as verbanel-log
// --test reads a capture.
LinkCheckResult RunCheckScenario(const CheckScenario& scenario, LinkStats::TimePoint start);

// A problem's words up to its first ':' or '.': "Glitches", "Never moved".
std::string ProblemHead(const std::string& problem);

// The scenario as a capture file's text, its times counted from the test's start.
std::string CaptureText(const CheckScenario& scenario);

// Every scenario: what was sent, then the verdict and the problems its test gave.
std::string CheckTableText();
