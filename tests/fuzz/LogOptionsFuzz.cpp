// verbanel-log's command line: the input is the arguments, each ended by a NUL byte. Whatever
// they are, the result is an error, a request for help, or options that name exactly one input
// (or --find for a time it allows).
#include "FuzzArguments.h"
#include "LogOptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "logoptions_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ParsedLogOptions parsed = ParseLogOptions(FuzzArguments(data, size));
    // An error quotes what it was given, whatever that holds: nothing more to ask of it.
    if (!parsed.Error.empty() || parsed.Help)
        return 0;
    const LogOptions& options = parsed.Options;
    if (options.Find) {
        Check(options.Find->count() > 0 && options.Find->count() <= 3600 * 1000,
              "--find for a time it does not allow");
        Check(!options.Port && options.Path.empty() && options.Raw.empty(), "--find with an input");
        return 0;
    }
    Check(options.Port.has_value() != !options.Path.empty(), "not exactly one input");
    if (options.Test)
        Check(options.Test->count() >= 100 && options.Test->count() <= 86400 * 1000,
              "--test for a time it does not allow");
    Check(options.Html.empty() || options.Test, "--html without --test");
    return 0;
}
