/*
 * Measures how well the link decoder tells glitches from real stick motion. PlanGlitches picks
 * frames and channels in generated flying where a jump of a given share of the range fits. Judge
 * adds those jumps and optional stray bytes, encodes the frames as bytes, decodes them with
 * LinkDecoder and matches each reported glitch against those put in. Measure repeats this over
 * formats, channel counts, styles and sizes into a Table that TableText prints; every random
 * choice comes from an mt19937 seeded by the caller, so runs repeat exactly.
 */
#include "JudgeTruth.h"

#include "support/TestTime.h"

#include "link/LinkDecoder.h"
#include "link/LinkRunStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

namespace JudgeTruth {

namespace {

using PilotMotion::Doing;
using PilotMotion::Style;

// FrameTime and FrameAtTime must share this spacing for incidents to map back to the frames they
// came from.
constexpr double FrameMs = 22.5;
// Sync240 frames open with these two bytes in place of the single 255.
constexpr std::uint8_t Sync240Byte = 241;
constexpr std::uint8_t SpareByte = 17;
// Measure flies every combination of these with one- and two-frame glitches: 36 flights.
constexpr std::array<Style, 3> Styles{Style::Calm, Style::Sport, Style::Aggressive};
constexpr std::array<FrameFormat, 2> Formats{FrameFormat::Sync255, FrameFormat::Sync240};
constexpr std::array<int, 3> ChannelCounts{4, 6, 8};

LinkStats::TimePoint FrameTime(std::size_t frame)
{
    return TestTime::At(FrameMs * static_cast<double>(frame));
}

// Rounds to the nearest frame so slightly early or late times still map back: 46 ms gives 46 /
// 22.5 ≈ 2.04, frame 2.
std::size_t FrameAtTime(LinkStats::TimePoint t)
{
    const double ms = std::chrono::duration<double, std::milli>(t - TestTime::Start).count();
    return static_cast<std::size_t>(std::lround(ms / FrameMs));
}

// The way a glitch of `away` counts fits every frame it covers, or 0.
int Direction(const PilotMotion::Frames& frames, std::size_t frame, int k, int length, int away,
              std::mt19937& random)
{
    const int range = Facts(frames.Format).Range;
    bool up = true;
    bool down = true;
    // Every covered frame must take the jump without leaving 0..range; a value of 30 with away 50
    // can only go up.
    for (int i = 0; i < length; ++i) {
        const int value =
            frames.Values[frame + static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
        up = up && value + away <= range;
        down = down && value - away >= 0;
    }
    // The coin draws from `random`, so it shifts every later draw from the same generator.
    if (up && down)
        return std::bernoulli_distribution(0.5)(random) ? 1 : -1;
    return up ? 1 : down ? -1 : 0;
}

// Records in `offsets` where each frame's first byte lies, so a decoded frame can be dated by its
// offset.
std::vector<std::uint8_t> Bytes(const PilotMotion::Frames& frames,
                                const std::vector<std::array<std::uint8_t, 8>>& values,
                                const std::vector<bool>& stray, std::mt19937& random,
                                std::vector<std::uint64_t>& offsets)
{
    const FrameFormatFacts& facts = Facts(frames.Format);
    std::vector<std::uint8_t> bytes;
    // One byte per frame beyond its length leaves room for a stray byte, plus one for the closing
    // sync.
    bytes.reserve(values.size() * (facts.Length + 1) + 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> inside(1, 7);
    for (std::size_t i = 0; i < values.size(); ++i) {
        offsets.push_back(bytes.size());
        if (frames.Format == FrameFormat::Sync255) {
            bytes.push_back(255);
        } else {
            bytes.push_back(Sync240Byte);
            bytes.push_back(SpareByte);
        }
        // A stray byte lands after channel 1 to 7, so always between two channel bytes of the
        // frame.
        const int strayAfter = stray[i] ? inside(random) : -1;
        // All eight channel bytes are written whatever frames.Channels is.
        for (int k = 0; k < 8; ++k) {
            bytes.push_back(values[i][static_cast<std::size_t>(k)]);
            if (k + 1 == strayAfter)
                bytes.push_back(static_cast<std::uint8_t>(anyByte(random)));
        }
    }
    // The sync byte that completes the last frame.
    bytes.push_back(frames.Format == FrameFormat::Sync255 ? 255 : Sync240Byte);
    return bytes;
}

} // namespace

// Glitches run from frame 8 to 8 frames before the end, one every `every` to every + every/3
// frames: with 12, gaps of 12 to 16. Sizes are used in turn, and `next` advances only when a
// glitch is placed, so a size that fits no channel at one spot is tried at the next.
std::vector<Glitch> PlanGlitches(const PilotMotion::Frames& frames,
                                 const std::vector<double>& sizes, int every, bool twoFrames,
                                 std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Glitch> planned;
    std::array<std::uint64_t, PilotMotion::DoingCount> perDoing{};
    const int length = twoFrames ? 2 : 1;
    const int range = Facts(frames.Format).Range;
    std::size_t next = 0; // the size to put in next
    std::uniform_int_distribution<int> spread(0, every / 3);
    for (std::size_t i = 8; i + 8 < frames.Values.size();
         i += static_cast<std::size_t>(every + spread(random))) {
        const double share = sizes[next % sizes.size()];
        // If Range were 200, a share of 0.15 would give a jump of 30.
        const int away = static_cast<int>(std::lround(share * range));
        // Of the channels it fits, the one whose motion has had the fewest.
        int best = -1;
        int bestDirection = 0;
        for (int k = 0; k < frames.Channels; ++k) {
            const int direction = Direction(frames, i, k, length, away, random);
            const auto doing =
                static_cast<std::size_t>(frames.Labels[i][static_cast<std::size_t>(k)]);
            // Picks the channel whose current motion has had the fewest glitches, spreading
            // glitches over motions; strict less-than keeps the earliest channel on a tie.
            if (direction != 0 &&
                (best < 0 ||
                 perDoing[doing] < perDoing[static_cast<std::size_t>(
                                       frames.Labels[i][static_cast<std::size_t>(best)])])) {
                best = k;
                bestDirection = direction;
            }
        }
        if (best < 0)
            continue;
        const Doing doing = frames.Labels[i][static_cast<std::size_t>(best)];
        ++perDoing[static_cast<std::size_t>(doing)];
        planned.push_back({.Frame = i,
                           .Channel = best + 1,
                           .Frames = length,
                           .Share = share,
                           .Away = bestDirection * away,
                           .Doing = doing});
        ++next;
    }
    return planned;
}

// Works on copies: the returned glitches carry Found, and the caller's plan is left as it was.
Judged Judge(const PilotMotion::Frames& frames, std::vector<Glitch> glitches, int strays,
             std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::array<std::uint8_t, 8>> values = frames.Values;
    // A later glitch on the same frame and channel replaces the earlier one's entry, though both
    // offsets are added to the value.
    std::map<std::pair<std::size_t, int>, std::size_t> putAt; // (frame, channel) -> glitch
    for (std::size_t g = 0; g < glitches.size(); ++g) {
        const Glitch& glitch = glitches[g];
        for (int i = 0; i < glitch.Frames; ++i) {
            const std::size_t frame = glitch.Frame + static_cast<std::size_t>(i);
            auto& value = values[frame][static_cast<std::size_t>(glitch.Channel - 1)];
            // Direction kept planned jumps inside 0..range, so this byte cast does not wrap for
            // them.
            value = static_cast<std::uint8_t>(value + glitch.Away);
            putAt[{frame, glitch.Channel}] = g;
        }
    }
    std::vector<bool> stray(values.size(), false);
    // Strays avoid the first and last four frames. The loop draws until `strays` distinct frames
    // are marked, so it ends only if the window holds that many.
    std::uniform_int_distribution<std::size_t> anyFrame(4, values.size() - 5);
    for (int placed = 0; placed < strays;) {
        const std::size_t frame = anyFrame(random);
        if (!stray[frame]) {
            stray[frame] = true;
            ++placed;
        }
    }
    std::vector<std::uint64_t> offsets;
    const std::vector<std::uint8_t> bytes = Bytes(frames, values, stray, random, offsets);

    Judged judged;
    std::vector<std::size_t> besides; // for each told beside one put in, that one
    LinkDecoder<LinkRunStats> link;
    link.Start(FrameTime(0));
    for (const std::uint8_t byte : bytes) {
        for (const FrameDecoder::Decoded& decoded : link.PushByte(byte, false)) {
            // Dated as the frame that begins there was sent.
            const auto sent = std::upper_bound(offsets.begin(), offsets.end(), decoded.Offset);
            const auto frame = static_cast<std::size_t>(sent - offsets.begin() - 1);
            for (const ChannelIncident& incident :
                 link.FrameAt(FrameTime(frame), decoded).Incidents) {
                if (incident.What == ChannelIncident::Kind::Damaged)
                    ++judged.DamagedFrames;
                if (incident.What != ChannelIncident::Kind::Glitch)
                    continue;
                const std::size_t first = FrameAtTime(incident.At);
                const std::size_t last = FrameAtTime(incident.End);
                bool matched = false;
                // A put-in glitch on this channel anywhere in first..last counts as found, so one
                // report can mark a two-frame glitch.
                for (std::size_t f = first; f <= last; ++f) {
                    const auto put = putAt.find({f, incident.Channel});
                    if (put != putAt.end()) {
                        glitches[put->second].Found = true;
                        matched = true;
                    }
                }
                if (matched)
                    continue;
                // Beside one put in, or far from any.
                std::optional<std::size_t> beside;
                // Looks up to two frames either side; the first >= 2 check keeps the unsigned
                // subtraction from wrapping.
                for (std::size_t f = first >= 2 ? first - 2 : 0; f <= last + 2 && !beside; ++f) {
                    if (const auto put = putAt.find({f, incident.Channel}); put != putAt.end())
                        beside = put->second;
                }
                if (beside)
                    besides.push_back(*beside);
                else
                    ++judged.FalseGlitches;
            }
        }
    }
    // Decided only after the whole stream, since a glitch's exact match may be reported after a
    // neighbouring one: Twice if it was also found, else Instead.
    for (const std::size_t g : besides)
        ++(glitches[g].Found ? judged.Twice : judged.Instead);
    // Figures are taken at the time just past the last frame.
    judged.Figures = link.Figures(FrameTime(values.size()));
    judged.Glitches = std::move(glitches);
    return judged;
}

// scale stretches every flight except the 600 s stray flight. At 1 that means 36 ten-minute
// flights with glitches, two glitch-free hours per style, and one ten-minute flight.
Table Measure(double scale)
{
    Table table;
    table.Sizes = {0.05, 0.10, 0.15, 0.20, 0.30, 0.50, 0.75, 1.00};
    table.OneFrame.assign(table.Sizes.size(), {});
    table.TwoFrames.assign(table.Sizes.size(), {});
    const auto sizeIndex = [&table](double share) {
        return static_cast<std::size_t>(std::find(table.Sizes.begin(), table.Sizes.end(), share) -
                                        table.Sizes.begin());
    };
    // The seed rises before every flight so no two share motion; PlanGlitches reuses the flight's
    // seed.
    std::uint32_t seed = 1;
    for (const FrameFormat format : Formats) {
        for (const int channels : ChannelCounts) {
            for (const Style style : Styles) {
                for (const bool two : {false, true}) {
                    const PilotMotion::Frames frames =
                        PilotMotion::Fly(style, format, channels, 600 * scale, ++seed);
                    const Judged judged =
                        Judge(frames, PlanGlitches(frames, table.Sizes, 12, two, seed));
                    table.Instead += judged.Instead;
                    table.Twice += judged.Twice;
                    table.Stray += judged.FalseGlitches;
                    for (const auto& labels : frames.Labels) {
                        for (int k = 0; k < channels; ++k)
                            ++table.Doing[static_cast<std::size_t>(
                                labels[static_cast<std::size_t>(k)])];
                    }
                    for (const Glitch& glitch : judged.Glitches) {
                        // Exact comparison works because Share was copied from this same Sizes
                        // list.
                        const std::size_t size = sizeIndex(glitch.Share);
                        // Two-frame glitches are tallied by size only, one-frame glitches also by
                        // the motion their channel was doing.
                        if (two)
                            table.TwoFrames[size].Add(glitch);
                        else
                            table.OneFrame[size][static_cast<std::size_t>(glitch.Doing)].Add(
                                glitch);
                    }
                }
            }
        }
    }
    for (std::size_t s = 0; s < Styles.size(); ++s) {
        for (const FrameFormat format : Formats) {
            // Each style flies scale hours in each format, so its Hours sums to 2 × scale.
            const double seconds = 3600 * scale;
            const Judged judged =
                Judge(PilotMotion::Fly(Styles[s], format, 8, seconds, ++seed), {});
            table.Hours[s] += seconds / 3600;
            table.FalseGlitches[s] += judged.FalseGlitches;
            table.DamagedFrames[s] += judged.DamagedFrames;
        }
    }
    const PilotMotion::Frames sport =
        PilotMotion::Fly(Style::Sport, FrameFormat::Sync240, 8, 600, ++seed);
    table.Strays = 200;
    // The same sport flight without strays gives the baseline the stray run is read against.
    table.CleanGlitches = Judge(sport, {}).FalseGlitches;
    const Judged strayed = Judge(sport, {}, table.Strays, seed);
    table.StrayGlitches = strayed.FalseGlitches;
    table.StrayDamagedFrames = strayed.DamagedFrames;
    return table;
}

// Columns line up: each motion heading is 12 wide, matching four spaces plus an 8-wide cell, and
// each frame-share cell is 11 digits plus '%'.
std::string TableText(const Table& table)
{
    std::string text;
    char line[256];
    const auto share = [](const Recall& recall) {
        char cell[16];
        // A dash marks a cell where nothing was put in, rather than a share of none.
        if (recall.Put == 0)
            std::snprintf(cell, sizeof cell, "%8s", "-");
        else
            std::snprintf(cell, sizeof cell, "%8.3f", recall.Share());
        return std::string(cell);
    };
    text += "One-frame glitches found, by size (share of the range) and what the channel was "
            "doing\n";
    text += "size  |";
    for (int d = 0; d < PilotMotion::DoingCount; ++d) {
        std::snprintf(line, sizeof line, "%12s", PilotMotion::DoingName(static_cast<Doing>(d)));
        text += line;
    }
    text += " |   all (n)     | two frames (n)\n";
    for (std::size_t s = 0; s < table.Sizes.size(); ++s) {
        std::snprintf(line, sizeof line, "%4.0f %% |", table.Sizes[s] * 100);
        text += line;
        // The all column sums only this row's one-frame cells; two-frame glitches are shown
        // separately beside it.
        Recall all;
        for (const Recall& recall : table.OneFrame[s]) {
            text += "    " + share(recall);
            all.Put += recall.Put;
            all.Found += recall.Found;
        }
        std::snprintf(line, sizeof line, " | %s (%llu) | %s (%llu)\n", share(all).c_str(),
                      static_cast<unsigned long long>(all.Put), share(table.TwoFrames[s]).c_str(),
                      static_cast<unsigned long long>(table.TwoFrames[s].Put));
        text += line;
    }
    text += "frames |";
    std::uint64_t frames = 0;
    for (const std::uint64_t count : table.Doing)
        frames += count;
    for (const std::uint64_t count : table.Doing) {
        std::snprintf(line, sizeof line, "%11.1f%%",
                      100.0 * static_cast<double>(count) /
                          static_cast<double>(std::max<std::uint64_t>(frames, 1)));
        text += line;
    }
    std::snprintf(line, sizeof line, " | of the channels' frames\n");
    text += line;
    std::snprintf(line, sizeof line,
                  "Told a frame or two beside one put in: in its stead %llu, as well (counted "
                  "twice) %llu; where none was near: %llu\n",
                  static_cast<unsigned long long>(table.Instead),
                  static_cast<unsigned long long>(table.Twice),
                  static_cast<unsigned long long>(table.Stray));
    text += line;
    text += "\nFalse glitches and damaged frames without any put in, an hour\n";
    // Each style's counts are turned into hourly rates by dividing by the hours it flew.
    for (std::size_t s = 0; s < Styles.size(); ++s) {
        std::snprintf(line, sizeof line,
                      "%-10s %5.1f h: %6.2f false glitches an hour (%llu), "
                      "%6.2f damaged frames an hour (%llu)\n",
                      PilotMotion::StyleName(Styles[s]), table.Hours[s],
                      static_cast<double>(table.FalseGlitches[s]) / table.Hours[s],
                      static_cast<unsigned long long>(table.FalseGlitches[s]),
                      static_cast<double>(table.DamagedFrames[s]) / table.Hours[s],
                      static_cast<unsigned long long>(table.DamagedFrames[s]));
        text += line;
    }
    std::snprintf(line, sizeof line,
                  "\n%d single stray bytes inside 10 minutes of 8-channel Sync240 frames (sport): "
                  "%llu glitches (clean: %llu), %llu damaged frames\n",
                  table.Strays, static_cast<unsigned long long>(table.StrayGlitches),
                  static_cast<unsigned long long>(table.CleanGlitches),
                  static_cast<unsigned long long>(table.StrayDamagedFrames));
    text += line;
    return text;
}

} // namespace JudgeTruth
