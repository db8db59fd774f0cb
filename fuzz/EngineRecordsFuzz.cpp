// Fuzz target of the engine's record readers: the input is read as an offset table (variable,
// page-id and page records, pages counting from the table itself), as control data at every
// offset the pages name, and as a FORMS package for compiled opcode and condition offsets.
// fuzz-deps: $<LINK_GROUP:RESCAN,fw_engine,fw_screens,fw_boot,fw_update>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/forms/RecordAccess.h"

namespace {

// Reads every byte a reader handed out, so that the sanitizer sees any read past the input.
volatile UINT8 sSink;

void Touch(const void *Record, size_t Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Record);
  for (size_t i = 0; i < Size; i++) sSink = Bytes[i];
}

void ReadControl(const UINT8 *Data, size_t Size, UINT32 Offset) {
  const CONTROL_INFO *Control = nullptr;
  if (GetControlInfo(Data, Size, Offset, &Control) != EFI_SUCCESS) {
    return;
  }
  Touch(Control, ControlInfoSize(Control->SlotWidth, Control->DefaultCount));
  const UINT8 *Value = nullptr;
  if (GetControlDefaultSlot(Control, ControlStandardDefault, &Value) == EFI_SUCCESS) {
    Touch(Value, Control->SlotWidth);
  }
  for (UINT32 Index = 0; Index <= Control->DefaultCount; Index++) {
    UINT16 DefaultId = 0;
    if (GetControlDefaultEntry(Control, Index, &DefaultId, &Value) == EFI_SUCCESS && Value != nullptr) {
      Touch(Value, Control->SlotWidth);
    }
  }
  // The same record as a compiled one, its offsets resolved against the input as a package.
  CONTROL_INFO Copy;
  std::memcpy(&Copy, Control, sizeof(Copy));
  if (ResolveCompiledControlPointers(&Copy, Data, Size) == EFI_SUCCESS) {
    if (Copy.Opcode != nullptr) Touch(Copy.Opcode, Copy.Opcode[1] & 0x7F);
    if (Copy.Condition != nullptr) Touch(Copy.Condition, Copy.Condition[1] & 0x7F);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  // An exact-size copy: the fuzzer's buffer may have slack after it.
  std::vector<UINT8> Data(Input, Input + Size);
  const UINT8 *Table = Data.empty() ? nullptr : Data.data();
  UINT32 Count = 0;
  if (Table == nullptr || GetOffsetTableCount(Table, Size, &Count) != EFI_SUCCESS) {
    return 0;
  }
  UINT32 Limit = Count < 64 ? Count + 1 : 64;  // one past the end too
  for (UINT32 Index = 0; Index < Limit; Index++) {
    const VOID *Record = nullptr;
    UINTN RecordSize = 0;
    if (GetOffsetTableEntry(Table, Size, Index, &Record, &RecordSize) == EFI_SUCCESS) {
      Touch(Record, RecordSize);
    }
    const VARIABLE_INFO *Variable = nullptr;
    if (GetVariableInfo(Table, Size, Index, &Variable) == EFI_SUCCESS) {
      Touch(Variable, sizeof(*Variable));
    }
    const PAGE_ID_INFO *PageId = nullptr;
    if (GetPageIdInfo(Table, Size, Index, &PageId) == EFI_SUCCESS) {
      Touch(PageId, sizeof(*PageId));
    }
    const PAGE_INFO *Page = nullptr;
    if (GetPageInfo(Table, Size, Table, Size, Index, &Page) == EFI_SUCCESS) {
      Touch(Page, sizeof(PAGE_INFO) + 4 * static_cast<size_t>(Page->ControlCount));
      UINT32 Controls = Page->ControlCount < 64 ? Page->ControlCount : 64;
      for (UINT32 Control = 0; Control < Controls; Control++) {
        UINT32 Offset = 0;
        if (GetPageControlOffset(Page, Control, &Offset) == EFI_SUCCESS) {
          ReadControl(Table, Size, Offset);
        }
      }
    }
    // Pages of compiled data count from another buffer: here, the input after its first 8 bytes.
    if (Size > 8 && GetPageInfo(Table, Size, Table + 8, Size - 8, Index, &Page) == EFI_SUCCESS) {
      Touch(Page, sizeof(PAGE_INFO) + 4 * static_cast<size_t>(Page->ControlCount));
    }
  }
  ReadControl(Table, Size, 0);
  return 0;
}
