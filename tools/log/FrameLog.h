#pragma once

#include "monitor/ChannelStats.h"
#include "serial/FrameDecoder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

// Writes every decoded frame as one CSV line, through the program's own decoder and statistics.
class FrameLog
{
public:
    FrameLog(std::FILE* out, bool mode2);

    void WriteHeader();
    void Feed(std::uint8_t byte);

private:
    void WriteFrame(const ChannelFrame& frame);

    std::FILE* m_out;
    bool m_mode2;
    FrameDecoder m_decoder;
    ChannelStats m_stats; // starts as after a calibration reset
    std::chrono::steady_clock::time_point m_start;
};
