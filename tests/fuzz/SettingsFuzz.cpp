// The stored-settings conversions and number text fed any values: the input is split at 0x1F
// bytes into the stored values they read.
#include "link/NumberText.h"
#include "settings/PortFields.h"
#include "settings/StoredSettings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Aborting makes the fuzzer keep the input as a crash.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "settings_fuzz: %s\n", what);
        std::abort();
    }
}

// Any text gives a finite leading number, written back in plain digits that read back as exactly
// the same double.
void CheckNumber(std::string_view text)
{
    const double value = LeadingNumber(text);
    Check(std::isfinite(value), "LeadingNumber gave a value that is not finite");
    const std::string written = NumberText(value);
    Check(written.find_first_of("eE,") == std::string::npos,
          "a number written with an exponent or a comma");
    Check(LeadingNumber(written) == value, "a number does not read back from its text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> values;
    std::size_t start = 0;
    // The loop runs to size inclusive so the last piece is kept: n separators give n+1 values,
    // "a\x1F\x1Fb" gives "a", "", "b", and an empty input gives one empty value.
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\x1f') {
            values.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }

    for (const std::string_view value : values) {
        CheckNumber(value);
        const double port = StoredSettings::PortNumberFrom(value);
        // The port must be a whole number from 0 to 9.
        Check(port >= 0 && port <= 9 && port == std::floor(port), "a port number beyond one digit");
        const double reverse = StoredSettings::ReverseStateFrom(value);
        Check(reverse >= 0 && reverse <= 9, "a Reverse state beyond one digit");
        Check(StoredSettings::ModeSelectedFrom(value) ==
                  (!value.empty() && (value[0] == 't' || value[0] == 'T')),
              "a mode selected by anything but a leading t");
        Check(std::isfinite(StoredSettings::CalibrationFrom(value)),
              "a calibration value that is not finite");

        PortFields fields;
        // Each field step succeeds or fails by the value's length alone: 6 bytes or more pass all
        // four steps, "9600" passes only the last two, and an empty value passes none.
        const std::array<bool, 4> taken = fields.TakeSettings(value);
        const std::size_t length = value.size();
        Check(taken[0] == (length >= 6) && taken[1] == (length >= 5) && taken[2] == (length >= 3) &&
                  taken[3] == (length >= 1),
              "a field step failed or succeeded against its place");
        Check(!fields.PortParity || fields.PortParity->size() == 1,
              "a parity of more than one character");
        // Rebuilt from fields without a value, the text keeps its three separators around them.
        const std::string text = fields.PortSettingsText();
        // Even with no field set, the rebuilt text still holds its three separators.
        Check(text.size() >= 3, "a settings text shorter than its separators");
        // Each field that holds a number must survive the same number round trip.
        for (const auto& field : {fields.PortBaud, fields.PortDataBits, fields.PortStopBits}) {
            if (field)
                CheckNumber(NumberText(*field));
        }
    }
    return 0;
}
