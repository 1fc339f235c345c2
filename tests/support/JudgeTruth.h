#pragma once

#include "PilotMotion.h"

#include "link/GlitchWatch.h"
#include "link/LinkStats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The link's glitch judge against ground truth: a pilot's frames (PilotMotion) sent as an
// interface sends them, with glitches and line faults put in where it is known, read through the
// decoder and the judge as the window reads them, and what the judge told compared with what was
// put in: glitches found, glitches told that were never put in, damaged frames.
namespace JudgeTruth {

// A glitch put into a channel: its value moved by Away counts for Frames frames (1 or 2).
struct Glitch
{
    std::size_t Frame = 0;
    int Channel = 1; // 1 to 8
    int Frames = 1;
    double Share = 0;                                     // of the range, as planned
    int Away = 0;                                         // up or down
    PilotMotion::Doing Doing = PilotMotion::Doing::Still; // at its first frame
    bool Found = false;
};

struct Judged
{
    std::vector<Glitch> Glitches; // as put in, each marked found or not
    // Told a frame or two beside one put in: in its stead (it was not found), or as well (it
    // was: counted twice).
    std::uint64_t Instead = 0;
    std::uint64_t Twice = 0;
    std::uint64_t FalseGlitches = 0; // told where none was put in, nor beside one
    std::uint64_t DamagedFrames = 0;
    LinkFigures Figures;
};

// Glitches put into a stream: about one every `every` frames, on the channel whose motion has had
// the fewest so far, of the sizes given (shares of the range) in turn, with neighbours left
// alone; `twoFrames` makes them all two frames long.
std::vector<Glitch> PlanGlitches(const PilotMotion::Frames& frames,
                                 const std::vector<double>& sizes, int every, bool twoFrames,
                                 std::uint32_t seed);

// The frames with the glitches and `strays` single stray bytes (each inside a random frame,
// between its channel bytes) as bytes, read through the decoder and the judge.
Judged Judge(const PilotMotion::Frames& frames, std::vector<Glitch> glitches, int strays = 0,
             std::uint32_t seed = 1);

// Of the glitches put in, how many were found.
struct Recall
{
    std::uint64_t Put = 0;
    std::uint64_t Found = 0;
    double Share() const { return Put == 0 ? 1 : static_cast<double>(Found) / Put; }
    void Add(const Glitch& glitch)
    {
        ++Put;
        Found += glitch.Found ? 1 : 0;
    }
};

// The judge's figures over pilots' streams of both formats, 4, 6 and 8 channels, each style.
struct Table
{
    std::vector<double> Sizes; // shares of the range
    // One-frame glitches by size, then by what the channel was doing; two-frame ones by size.
    std::vector<std::array<Recall, PilotMotion::DoingCount>> OneFrame;
    std::vector<Recall> TwoFrames;
    // Glitches told in those streams a frame or two beside one put in: in its stead, or as well;
    // and where none was near.
    std::uint64_t Instead = 0;
    std::uint64_t Twice = 0;
    std::uint64_t Stray = 0;
    // The frames in every stream with glitches put in, by what each channel was doing.
    std::array<std::uint64_t, PilotMotion::DoingCount> Doing{};
    // Streams without glitches put in, by style (calm, sport, aggressive).
    std::array<double, 3> Hours{};
    std::array<std::uint64_t, 3> FalseGlitches{};
    std::array<std::uint64_t, 3> DamagedFrames{};
    // An 8-channel Sync240 stream, then the same with single stray bytes inside its frames.
    int Strays = 0;
    std::uint64_t CleanGlitches = 0;
    std::uint64_t StrayGlitches = 0;
    std::uint64_t StrayDamagedFrames = 0;
};

// Every run scaled by `scale`: at 1, 10 minutes of each style, format and channel count with
// glitches put in, and 2 hours of each style without; 10 minutes of sport with 200 strays.
Table Measure(double scale = 1);
std::string TableText(const Table& table);

} // namespace JudgeTruth
