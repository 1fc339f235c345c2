// The link test against streams with known faults: what each stream was sent with, and the
// verdict and problems its test gave (the test LinkCheck.NamesExactlyTheFaultsEachStreamWasMadeWith
// holds them to what was sent).
#include "support/CheckScenarios.h"

#include <cstdio>

int main()
{
    std::fputs(CheckTableText().c_str(), stdout);
    return 0;
}
