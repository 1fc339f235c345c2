#pragma once

#include "link/LinkCheckResult.h"

#include <string>
#include <string_view>

// Where and when a link test ran, for its report's head, each as a person reads it.
struct LinkCheckSource
{
    std::string Version{};  // Verbanel's: "1.0.4"
    std::string Date{};     // local: "2026-12-13 14:03:05 +0100"
    std::string Port{};     // "1"; for no port, what was read instead ("none: a capture file")
    std::string Device{};   // "/dev/ttyUSB0", or the file read
    std::string Settings{}; // the line settings, "19200,N,8,1"; empty when there were none
    bool Mode2 = false;     // channels 1 and 3 exchanged, as the table shows them
    std::string Note{};     // what a reader must know of the input; empty for nothing
};

// The report as plain text, its tables aligned for a fixed-width font (a forum post's code block):
// the verdict first, then the problems with what to check, the link's figures and each
// channel's.
std::string LinkCheckText(const LinkCheckResult& result, const LinkCheckSource& source);

// The same as one HTML page that any browser reads offline: nothing outside it, the trace's
// picture (PNG bytes; none when empty) embedded in it.
std::string LinkCheckHtml(const LinkCheckResult& result, const LinkCheckSource& source,
                          std::string_view png);

// What the trace's picture shows, for its caption and for a screen reader.
std::string TracePictureText(const LinkCheckResult& result);
