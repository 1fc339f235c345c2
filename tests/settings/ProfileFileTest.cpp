#include "settings/ProfileFile.h"

#include <gtest/gtest.h>
