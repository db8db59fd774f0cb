// Fuzz target of the NVAR store reader: the input is a store (its first byte picks the offset of
// the first record). Every variable record the walk finds is matched against its own name and
// looked up, and the data handed out is read whole, so a read outside the store trips ASan.
// fuzz-deps: $<LINK_GROUP:RESCAN,fw_engine,fw_screens,fw_boot,fw_update>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/defaults/NvarStore.h"

namespace {

volatile UINT8 sSink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  UINTN First = Data[0] % 32;
  std::vector<uint8_t> Bytes(Data + 1, Data + Size);
  NVAR_STORE Store = {Bytes.data(), Bytes.size(), nullptr, nullptr, nullptr};
  InitNvarStore(&Store, First);
  const EFI_GUID Guid = {};
  UINTN Steps = 0;
  for (const UINT8 *Record = FirstNvarRecord(&Store); Record != nullptr; Record = NextNvarRecord(Record, &Store)) {
    if (Record < Bytes.data() || Record >= Bytes.data() + Bytes.size() || ++Steps > Bytes.size()) {
      std::abort();
    }
    UINTN DataSize = 0;
    const UINT8 *Value = GetNvarData(Record, 0, &DataSize, &Store);
    if (Value != nullptr) {
      if (Value < Bytes.data() || Value + DataSize > Bytes.data() + Bytes.size()) {
        std::abort();
      }
      for (UINTN i = 0; i < DataSize; i++) sSink = Value[i];
    }
    UINTN NameBytes = 0;
    (VOID) MatchNvarRecord(Record, u"Setup", &Guid, &NameBytes, &Store);
  }
  UINT8 Buffer[64];
  UINTN BufferSize = sizeof(Buffer);
  (VOID) NvarGetVariable(u"Setup", &Guid, nullptr, &BufferSize, Buffer, &Store);
  return 0;
}
