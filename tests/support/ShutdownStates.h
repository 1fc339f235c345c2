#pragma once

#include "settings/ProfileFile.h"

#include <vector>

// Shutdown's 22 writes in one of two states that differ in every kind of value (a Reverse box
// ticked and one grey, the other mode, fractional calibration), for tests that kill a writer
// between them.
std::vector<ProfileWrite> AlternatingShutdownWrites(bool odd);
