#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What one run of verbanel-log reads, and how it writes it.
struct LogOptions
{
    bool Mode2 = false;
    bool Offsets = false;
    bool Summary = false;
    // A capture of every read; empty for none.
    std::string Raw;
    // A port's or terminal device's line settings; with --find only when given.
    std::string Settings = "19200,N,8,1";
    bool SettingsGiven = false;
    // The input: a port number, or a path ("-" for standard input); neither with --find.
    std::optional<int> Port;
    std::string Path;
    // --find, and how long it listens.
    std::optional<std::chrono::milliseconds> Find;
    // --test, and how long it listens to a port; SECONDS given or the default.
    std::optional<std::chrono::milliseconds> Test;
    bool TestSecondsGiven = false;
    // The test's report as HTML too; empty for none.
    std::string Html;
};

// The outcome of reading the command line: options, a request for help, or what was wrong.
struct ParsedLogOptions
{
    LogOptions Options;
    bool Help = false;
    std::string Error; // one line, empty when the command line was good
};

// The arguments after the program name.
ParsedLogOptions ParseLogOptions(const std::vector<std::string>& args);

std::string LogHelpText();
