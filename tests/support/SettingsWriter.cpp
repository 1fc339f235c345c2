// Stores shutdown's 22 keys again and again, alternating two sets of values, until killed: the
// program's own settings writes, for tests that kill a writer at random moments.
#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ProfileFile file(QString::fromLocal8Bit(argv[1]));
    for (long round = 0;; ++round) {
        const bool odd = round % 2 != 0;
        std::array<double, 8> chMin{};
        std::array<double, 8> chMax{};
        for (int k = 0; k < 8; ++k) {
            chMin[k] = odd ? 10 + k : 1000;
            chMax[k] = odd ? 200.5 + k : 0;
        }
        file.WriteSettings(StoredSettings::ShutdownWrites({odd ? 1 : 0, 0, odd ? 2 : 0, 0}, !odd,
                                                          odd, chMin, chMax));
        if (round == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
