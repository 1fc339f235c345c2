// verbanel-sim's command line: the input is the arguments, each ended by a NUL byte. Whatever
// they are, the result is an error, a request for help, or options within the ranges the
// simulator can send.
#include "FuzzArguments.h"
#include "SimOptions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "simoptions_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ParsedSimOptions parsed = ParseSimOptions(FuzzArguments(data, size));
    if (!parsed.Error.empty() || parsed.Help)
        return 0;
    const SimOptions& options = parsed.Options;
    Check(options.Channels >= 0 && options.Channels <= 8, "channels out of range");
    Check(std::isfinite(options.PeriodMs) && options.PeriodMs > 0, "a period that stalls");
    Check(options.Baud > 0, "no baud rate");
    Check(std::isfinite(options.Speed) && options.Speed > 0, "a speed that stalls");
    Check(options.GarbageChance >= 0 && options.GarbageChance <= 1, "a chance beyond 0 to 1");
    Check(options.SyncInChannelChance >= 0 && options.SyncInChannelChance <= 1,
          "a chance beyond 0 to 1");
    Check(options.SpikeChance >= 0 && options.SpikeChance <= 1, "a chance beyond 0 to 1");
    if (options.Dropouts)
        Check(options.Dropouts->EverySeconds > 0 && options.Dropouts->LengthSeconds >= 0,
              "dropouts that stall");
    if (options.DurationSeconds)
        Check(*options.DurationSeconds > 0, "a duration of nothing");
    return 0;
}
