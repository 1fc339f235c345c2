// The frame synchronizer against ground truth: every scenario of the table under every fault,
// with frames read, rows never sent and frames until back in step.
#include "support/SyncScenarios.h"

#include <cstdio>

int main()
{
    std::fputs(SyncTableText().c_str(), stdout);
    return 0;
}
