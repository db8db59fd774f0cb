// Start-up and shut-down of a UEFI image's C++ runtime: the image entry runs the constructors of
// objects with static storage before anything else, and their destructors when it unloads.
#pragma once

#include <cstddef>

void RunImageConstructors();
void RunImageDestructors();
