#pragma once

// The program's version as the build records it (the CMake project's version).
namespace BuildVersion {

int Major();
int Minor();
int Revision();

} // namespace BuildVersion
