// The decoder alone and with the statistics, over a realistic stream of Sync255 frames.
#include "link/ChannelStats.h"
#include "link/FrameDecoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Builds a stream of 9-byte frames, each a 255 sync byte and eight channel bytes on sines of
// different frequency. The loop stops only once 1 << 20 bytes are reached, so it ends at 116509
// frames, or 1048581 bytes. Channel bytes stay within 128 ± 90, that is 38 to 218, so 255 appears
// only as the sync.
std::vector<std::uint8_t> RealisticStream()
{
    std::vector<std::uint8_t> bytes;
    for (int frame = 0; bytes.size() < (1u << 20); ++frame) {
        bytes.push_back(255);
        for (int k = 0; k < 8; ++k)
            bytes.push_back(static_cast<std::uint8_t>(128 + 90 * std::sin(frame * 0.01 * (k + 1))));
    }
    return bytes;
}

void BM_PushByte(benchmark::State& state)
{
    const std::vector<std::uint8_t> stream = RealisticStream();
    FrameDecoder decoder;
    int frames = 0;
    // The decoder keeps its state across iterations. The last frame of one pass is completed by
    // the first sync byte of the next pass, so no frame is lost between passes.
    for (auto _ : state) {
        for (const std::uint8_t byte : stream)
            frames += static_cast<int>(decoder.PushByte(byte, false).size());
        benchmark::DoNotOptimize(frames);
    }
    // Throughput counts every byte pushed, iterations times the full 1048581-byte stream, whatever
    // number of frames decoded.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_PushByte);

void BM_PushByteAndUpdateExtremes(benchmark::State& state)
{
    const std::vector<std::uint8_t> stream = RealisticStream();
    FrameDecoder decoder;
    ChannelStats stats;
    for (auto _ : state) {
        for (const std::uint8_t byte : stream) {
            // Unlike BM_PushByte, this passes true to PushByte, and each decoded frame also goes
            // through UpdateExtremes.
            for (const FrameDecoder::Decoded& decoded : decoder.PushByte(byte, true))
                stats.UpdateExtremes(decoded.Frame);
        }
        // Keeping ChMax observable stops the statistics updates from being optimised away.
        benchmark::DoNotOptimize(stats.ChMax);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_PushByteAndUpdateExtremes);

} // namespace

BENCHMARK_MAIN();
