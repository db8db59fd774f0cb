// The program the kill test runs and kills: it boots the emulated board over a variable store file
// and runs the engine's real save of many variables.
//
//   save_kill_child STORE seed        writes generation 0 directly and exits
//   save_kill_child STORE save G      loads the cache, edits every variable to generation G,
//                                     writes "ready" to standard output and saves
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/options/BootOptions.h"
#include "engine/cache/VariableCache.h"
#include "engine/session/SaveActions.h"
#include "host/core/HostCore.h"
#include "host/text/HostText.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "tests/engine/session/save/SaveKillBoard.h"

namespace {

using namespace savekill;

bool Set(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Value) {
  std::u16string Copy = Name;
  EFI_GUID G = Guid;
  return gRT->SetVariable(Copy.data(), &G, 7, Value.size(), const_cast<uint8_t *>(Value.data())) == EFI_SUCCESS;
}

int Seed() {
  for (uint32_t Index = 0; Index < kVariableCount; Index++) {
    if (IsPlain(Index) && !Set(PlainName(Index), kStoreGuid, PlainValue(Index, 0))) {
      return 4;
    }
  }
  for (uint16_t Number = 1; Number <= kOptionCount; Number++) {
    if (!Set(OptionName(Number), gEfiGlobalVariableGuid, BootOption(Number, OptionAttributes(Number, 0)))) {
      return 4;
    }
  }
  return Set(u"BootOrder", gEfiGlobalVariableGuid, Words(StoredOrder(0))) ? 0 : 4;
}

bool Replace(uint32_t Index, const Bytes &Value) {
  if (gVariableCache == nullptr || Index >= gVariableCacheCount) {
    return false;
  }
  FreePoolAndClear(&gVariableCache[Index].Data);
  gVariableCache[Index].Data = AllocateCopyPool(Value.size(), Value.data());
  gVariableCache[Index].Size = Value.size();
  return gVariableCache[Index].Data != nullptr;
}

int Save(uint32_t Generation) {
  EFI_HANDLE Collation = nullptr;
  if (host::InstallUnicodeCollation(&Collation) != EFI_SUCCESS || !InstallVariableTable() || LoadBootOptions() != EFI_SUCCESS ||
      LoadVariableCache(&gVariableCache, nullptr) != EFI_SUCCESS) {
    return 5;
  }
  for (uint32_t Index = 0; Index < kVariableCount; Index++) {
    if (IsPlain(Index) && !Replace(Index, PlainValue(Index, Generation))) {
      return 5;
    }
  }
  // The edited order as setup holds it: a disabled option is the marker at its place.
  std::vector<uint16_t> Order = StoredOrder(Generation);
  if (!ToggledActive(Generation)) {
    Order.back() = gBootDisabledMarker;
  }
  if (!Replace(kBootOrderIndex, Words(Order))) {
    return 5;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  return SaveSetupChanges(nullptr) ? 0 : 6;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STORE seed | STORE save GENERATION\n", argv[0]);
    return 2;
  }
  host::CoreOptions Options;
  Options.nvramPath = argv[1];
  host::BootCore(Options);
  if (host::VariableStore().refused || !host::VariableStore().unusable.empty()) {
    std::fprintf(stderr, "the store was refused: %s%s\n", host::VariableStore().reason.c_str(),
                 host::VariableStore().unusable.c_str());
    return 3;
  }
  int Result = 2;
  if (std::strcmp(argv[2], "seed") == 0) {
    Result = Seed();
  } else if (std::strcmp(argv[2], "save") == 0 && argc > 3) {
    Result = Save(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  }
  host::ShutdownCore();
  return Result;
}
