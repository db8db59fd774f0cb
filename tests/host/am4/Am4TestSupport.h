// Helpers of the AM4 board's tests: protocols by GUID, and a shell command's output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/am4/Am4Board.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace am4_test {

// Nothing checks T against the GUID, so the caller must pair them correctly. When several handles
// carry the protocol, use On to choose one.
template <typename T>
T *Locate(EFI_GUID &guid) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&guid, nullptr, &interface))) {
    return nullptr;
  }
  return static_cast<T *>(interface);
}

// Gives null when this handle lacks the protocol, which tests use to show that a drive does not
// offer it.
template <typename T>
T *On(EFI_HANDLE handle, EFI_GUID &guid) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &guid, &interface))) {
    return nullptr;
  }
  return static_cast<T *>(interface);
}

inline std::vector<EFI_HANDLE> HandlesWith(EFI_GUID &guid) {
  UINTN count = 0;
  EFI_HANDLE *buffer = nullptr;
  std::vector<EFI_HANDLE> out;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &guid, nullptr, &count, &buffer))) {
    // The handle buffer belongs to the caller, so it is copied and then freed.
    out.assign(buffer, buffer + count);
    FreePool(buffer);
  }
  return out;
}

// Runs a command; its standard output (and error, when asked) and exit status.
inline std::string Run(const std::string &command, int *status) {
  // The status is what pclose returns, not the bare exit code, and -1 if the pipe cannot be
  // opened.
  std::string output;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, got);
  }
  *status = pclose(pipe);
  return output;
}

// The process id keeps test processes that run at the same time apart. The file is not created.
inline std::string TempPath(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/am4_" + std::to_string(getpid()) + "_" + name;
}

inline void Install(const host::am4::Am4Description &board = host::am4::DefaultAm4Board()) {
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
}

}  // namespace am4_test
