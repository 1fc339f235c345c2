#pragma once

#include "link/ChannelStats.h"
#include "link/LinkDecoder.h"
#include "link/LinkRunStats.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Writes every decoded frame as one CSV line, through the program's own decoder and statistics;
// or, in summary mode, the link's figures over the whole input at its end.
class FrameLog
{
public:
    using TimePoint = LinkStats::TimePoint;

    // With `offsets`, each CSV line gives after its time where its frame's sync byte was in the
    // input, counting every byte fed from 0.
    FrameLog(std::FILE* out, bool mode2, bool summary, bool offsets = false);

    // The zero of the CSV's time column: when this was made.
    TimePoint Start() const { return m_start; }
    // The CSV's header line; nothing in summary mode.
    void WriteHeader();
    // The input (a port) was opened at `opened`: the figures cover the time it listened from
    // then. Without it they begin with the first byte.
    void Listen(TimePoint opened);
    // One read's bytes, which arrived at `arrival`.
    void Take(TimePoint arrival, const std::uint8_t* bytes, std::size_t count);
    // The input is a stream (a pipe, standard input): a read that brings more than a serial line
    // could have carried since the one before shows it comes from no line's pace, but from a file
    // or a program, and its arrivals carry no timing. A port's first read may bring what waited
    // in the device: not for ports.
    void JudgePaceOfReads() { m_judgePace = true; }
    // Every byte taken so far.
    std::uint64_t Received() const { return m_received; }
    // The input ended (its end, or an interrupt) at `end`: the lines held back, or the summary in
    // summary mode.
    void Finish(TimePoint end);
    // Writes out the lines held back, here and in the output's buffer; false when the output
    // refuses them (errno says why).
    bool Flush();

private:
    void WriteFrame(const FrameDecoder::Decoded& decoded, TimePoint arrival);
    // Makes the line's parts that follow the calibration's extremes again, when they have moved.
    void FollowExtremes();
    void WritePending();

    std::FILE* m_out;
    bool m_mode2;
    bool m_summary;
    bool m_offsets;
    ChannelStats m_stats; // starts as after a calibration reset
    TimePoint m_start;
    // Over the whole input, from its first byte or from Listen.
    LinkDecoder<LinkRunStats> m_link;
    std::uint64_t m_received = 0;
    bool m_judgePace = false;
    bool m_outpaced = false;
    std::optional<TimePoint> m_lastRead;

    // A line costs little more than copying it: the time's text is made again only when the
    // millisecond changes, the extremes' texts and each channel's percentage of every byte value
    // only when the extremes move, which they soon stop doing.
    long long m_lineMs = -1;
    std::string m_lineMsText;
    std::optional<ChannelStats> m_lineExtremes;
    std::string m_extremesText;                       // ",min1,...,max8"
    std::array<std::array<int, 256>, 8> m_percents{}; // by channel and value
    // Lines not yet handed to the output: it takes them a block at a time.
    std::vector<char> m_pending;
    std::size_t m_pendingSize = 0;
};
