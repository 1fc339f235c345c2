/*
 * Builds either state's arguments for StoredSettings::ShutdownWrites: odd gives channel k a
 * minimum of 10+k and a maximum of 200.5+k, even gives 1000 and 0.
 */
#include "ShutdownStates.h"

#include "settings/StoredSettings.h"

std::vector<ProfileWrite> AlternatingShutdownWrites(bool odd)
{
    std::array<double, 8> chMin{};
    std::array<double, 8> chMax{};
    for (int k = 0; k < 8; ++k) {
        chMin[k] = odd ? 10 + k : 1000;
        chMax[k] = odd ? 200.5 + k : 0;
    }
    return StoredSettings::ShutdownWrites({odd ? 1 : 0, 0, odd ? 2 : 0, 0}, !odd, odd, chMin,
                                          chMax);
}
