// The emulated UEFI core: one system table with boot and runtime services, built fresh for every
// run of the board and every test.
#pragma once

#include <functional>

#include "platform/Uefi/Uefi.h"

namespace host {

struct CoreOptions {
  // Not used yet by the minimal core; the full core reads the variable store from here.
  const char *nvramPath = nullptr;
};

// Builds the system table and points gST, gBS and gRT at it. Any earlier core is shut down first.
EFI_SYSTEM_TABLE *BootCore(const CoreOptions &options = {});

// Tears the core down: runs the registered state resets, frees every table, clears the globals.
void ShutdownCore();

EFI_SYSTEM_TABLE *SystemTable();

// Product subsystems register the function that frees and zeroes their globals, so that a test
// or a board reset starts clean. Resets run in reverse order of registration.
void RegisterStateReset(const char *name, std::function<void()> reset);
void RunStateResets();

}  // namespace host
