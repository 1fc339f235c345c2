#pragma once

#include <QString>

// The program's version as the build records it (the CMake project's version).
namespace BuildVersion {

int Major();
int Minor();
int Revision();

// The About box's version label: "Version 1.0.4".
QString Text();

} // namespace BuildVersion
