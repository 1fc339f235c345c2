// Stores shutdown's 22 keys again and again, alternating two sets of values, until killed: the
// program's own settings writes, for tests that kill a writer at random moments.
#include "ShutdownStates.h"
#include "settings/ProfileFile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ProfileFile file(QString::fromLocal8Bit(argv[1]));
    for (long round = 0;; ++round) {
        file.WriteSettings(AlternatingShutdownWrites(round % 2 != 0));
        if (round == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
