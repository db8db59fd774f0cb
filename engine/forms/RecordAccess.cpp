// Checked readers of the engine's offset tables and records.
#include "engine/forms/RecordAccess.h"

#include "platform/Library/MemoryLib.h"

namespace {

// Size of an IFR opcode header: the opcode byte and the length byte.
constexpr UINTN kIfrOpHeaderSize = 2;
// Size of an HII package header: 24-bit length and 8-bit type.
constexpr UINTN kPackageHeaderSize = 4;

// Copies the four bytes instead of dereferencing a UINT32 pointer, because nothing requires a
// table to start on a 4-byte boundary.
UINT32 ReadUint32(const UINT8 *Bytes) {
  UINT32 Value;
  CopyMem(&Value, Bytes, sizeof(Value));
  return Value;
}

// The caller has checked its pointers. Reads the count and checks that the offsets fit.
EFI_STATUS ReadTableHeader(const UINT8 *Table, UINTN TableSize, UINT32 *Count) {
  // Must come before the count is read: a buffer of fewer than 4 bytes does not even hold the
  // count.
  if (TableSize < sizeof(OFFSET_TABLE)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The count stays local until its offsets are known to fit, so the output is left untouched on
  // refusal.
  UINT32 Records = ReadUint32(Table);
  // 64-bit arithmetic: 4 + 4 x Count cannot wrap for a 32-bit count.
  if (sizeof(OFFSET_TABLE) + static_cast<UINT64>(Records) * sizeof(UINT32) > TableSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Count = Records;
  return EFI_SUCCESS;
}

// The caller has checked its pointers. MinimumOffset keeps records out of the table's header
// when they share its buffer.
EFI_STATUS LocateRecord(const UINT8 *Table, UINTN TableSize, const UINT8 *Base, UINTN BaseSize,
                        UINT32 Index, UINT64 MinimumOffset, const VOID **Record, UINTN *RecordSize) {
  UINT32 Count = 0;
  // Once the header passes, an Index below Count also proves that its offset lies inside the
  // table, so the read further down needs no size check of its own.
  EFI_STATUS Status = ReadTableHeader(Table, TableSize, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Index >= Count) {
    return EFI_NOT_FOUND;
  }
  // Index 2, for example, is read from byte 4 + 2 x 4 = 12 of the table.
  UINT32 Offset = ReadUint32(Table + sizeof(OFFSET_TABLE) + static_cast<UINTN>(Index) * sizeof(UINT32));
  // An offset equal to BaseSize is refused too, so a located record has at least one byte and the
  // subtraction for RecordSize cannot wrap.
  if (Offset < MinimumOffset || Offset >= BaseSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Record = Base + Offset;
  *RecordSize = BaseSize - Offset;
  return EFI_SUCCESS;
}

// Checks that an opcode at Offset of a package lies whole inside it after the package header.
bool OpcodeFits(const UINT8 *Package, UINTN PackageSize, UINT64 Offset) {
  // Offset is compared with PackageSize before the subtraction, which would otherwise wrap for an
  // offset past the end. At least two bytes must remain, since the length byte is read next.
  if (Offset < kPackageHeaderSize || Offset > PackageSize || PackageSize - Offset < kIfrOpHeaderSize) {
    return false;
  }
  // The low seven bits hold the opcode's length and the top bit is the IFR scope flag, so a length
  // byte of 0x8E means 14 bytes.
  UINTN Length = Package[Offset + 1] & 0x7F;
  return Length >= kIfrOpHeaderSize && Length <= PackageSize - Offset;
}

}  // namespace

EFI_STATUS GetOffsetTableCount(const VOID *Table, UINTN TableSize, UINT32 *Count) {
  if (Table == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ReadTableHeader(static_cast<const UINT8 *>(Table), TableSize, Count);
}

EFI_STATUS GetOffsetTableEntry(const VOID *Table, UINTN TableSize, UINT32 Index, const VOID **Record,
                               UINTN *RecordSize) {
  if (Table == nullptr || Record == nullptr || RecordSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Table);
  UINT32 Count = 0;
  EFI_STATUS Status = ReadTableHeader(Bytes, TableSize, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The first byte after the offsets is the lowest place for a record: with 3 records that is 4 +
  // 3 x 4 = 16, and an offset of 15 is refused.
  UINT64 HeaderSize = sizeof(OFFSET_TABLE) + static_cast<UINT64>(Count) * sizeof(UINT32);
  return LocateRecord(Bytes, TableSize, Bytes, TableSize, Index, HeaderSize, Record, RecordSize);
}

EFI_STATUS GetOffsetTableRecord(const VOID *Table, UINTN TableSize, const VOID *Base, UINTN BaseSize,
                                UINT32 Index, const VOID **Record, UINTN *RecordSize) {
  if (Table == nullptr || Base == nullptr || Record == nullptr || RecordSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // With a shared buffer the records must also stay clear of the table's header, which only the
  // entry reader enforces; TableSize then bounds the record and BaseSize is not used. With a
  // separate base, offset 0 is acceptable.
  if (Base == Table) {
    return GetOffsetTableEntry(Table, TableSize, Index, Record, RecordSize);
  }
  return LocateRecord(static_cast<const UINT8 *>(Table), TableSize, static_cast<const UINT8 *>(Base),
                      BaseSize, Index, 0, Record, RecordSize);
}

namespace {

// Entry Index of an offset table, checked to hold a whole T.
template <typename T>
EFI_STATUS GetWholeEntry(const VOID *Table, UINTN TableSize, UINT32 Index, const T **Entry) {
  // Checked here because the call below receives the local Record and would not notice a null
  // Entry.
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const VOID *Record = nullptr;
  UINTN Available = 0;
  EFI_STATUS Status = GetOffsetTableEntry(Table, TableSize, Index, &Record, &Available);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Available < sizeof(T)) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Entry = static_cast<const T *>(Record);
  return EFI_SUCCESS;
}

}  // namespace

// The type of the output pointer selects T, so the record must have sizeof(VARIABLE_INFO), 128
// bytes, left in the table.
EFI_STATUS GetVariableInfo(const VOID *Table, UINTN TableSize, UINT32 Index, const VARIABLE_INFO **Variable) {
  return GetWholeEntry(Table, TableSize, Index, Variable);
}

EFI_STATUS GetPageIdInfo(const VOID *Table, UINTN TableSize, UINT32 Index, const PAGE_ID_INFO **PageId) {
  return GetWholeEntry(Table, TableSize, Index, PageId);
}

EFI_STATUS GetPageInfo(const VOID *Table, UINTN TableSize, const VOID *Base, UINTN BaseSize, UINT32 Index,
                       const PAGE_INFO **Page) {
  if (Page == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const VOID *Record = nullptr;
  UINTN Available = 0;
  EFI_STATUS Status = GetOffsetTableRecord(Table, TableSize, Base, BaseSize, Index, &Record, &Available);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Must precede the read of ControlCount, which sits at the end of the fixed header, and it keeps
  // the subtraction in the later check from wrapping.
  if (Available < sizeof(PAGE_INFO)) {
    return EFI_VOLUME_CORRUPTED;
  }
  const PAGE_INFO *Candidate = static_cast<const PAGE_INFO *>(Record);
  UINT32 ControlCount = 0;
  CopyMem(&ControlCount, reinterpret_cast<const UINT8 *>(Record) + offsetof(PAGE_INFO, ControlCount),
          sizeof(ControlCount));
  // With 44 bytes available, 12 remain after the 32-byte header, so 3 controls pass and 4 are
  // refused. The product is 64-bit, so a huge count cannot wrap to a small one.
  if (static_cast<UINT64>(ControlCount) * sizeof(UINT32) > Available - sizeof(PAGE_INFO)) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Page = Candidate;
  return EFI_SUCCESS;
}

EFI_STATUS GetPageControlOffset(const PAGE_INFO *Page, UINT32 Index, UINT32 *Offset) {
  if (Page == nullptr || Offset == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // No buffer size is passed in, so this bound is only as good as the ControlCount check that
  // GetPageInfo made.
  if (Index >= Page->ControlCount) {
    return EFI_NOT_FOUND;
  }
  *Offset = Page->ControlOffsets[Index];
  return EFI_SUCCESS;
}

// For a slot width of 2 and one default entry this gives 64 + 4 + 4 = 72. The result is not
// rounded up to the record alignment.
UINTN ControlInfoSize(UINT16 SlotWidth, UINT8 DefaultCount) {
  UINTN Width = SlotWidth;
  return sizeof(CONTROL_INFO) + 2 * Width + (Width + sizeof(UINT16)) * DefaultCount;
}

EFI_STATUS GetControlInfo(const VOID *ControlData, UINTN ControlDataSize, UINT32 Offset,
                          const CONTROL_INFO **Control) {
  if (ControlData == nullptr || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The header must fit before SlotWidth and DefaultCount are read from it below, and the offset
  // is bounded before it is subtracted.
  if (Offset % CONTROL_RECORD_ALIGNMENT != 0 || Offset >= ControlDataSize ||
      ControlDataSize - Offset < sizeof(CONTROL_INFO)) {
    return EFI_VOLUME_CORRUPTED;
  }
  const CONTROL_INFO *Candidate =
      reinterpret_cast<const CONTROL_INFO *>(static_cast<const UINT8 *>(ControlData) + Offset);
  // The fixed header alone is not enough: the record's own widths and counts decide how far its
  // value area runs.
  if (ControlInfoSize(Candidate->SlotWidth, Candidate->DefaultCount) > ControlDataSize - Offset) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Control = Candidate;
  return EFI_SUCCESS;
}

EFI_STATUS GetControlDefaultSlot(const CONTROL_INFO *Control, CONTROL_DEFAULT_SLOT Slot, const UINT8 **Value) {
  if (Control == nullptr || Value == nullptr ||
      (Slot != ControlManufacturingDefault && Slot != ControlStandardDefault)) {
    return EFI_INVALID_PARAMETER;
  }
  // Without this the caller would get a pointer to zero bytes of value.
  if (Control->SlotWidth == 0) {
    return EFI_NOT_FOUND;
  }
  *Value = Control->ValueArea + (Slot == ControlManufacturingDefault ? 0 : Control->SlotWidth);
  return EFI_SUCCESS;
}

EFI_STATUS GetControlDefaultEntry(const CONTROL_INFO *Control, UINT32 Index, UINT16 *DefaultId,
                                  const UINT8 **Value) {
  if (Control == nullptr || DefaultId == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Index >= Control->DefaultCount) {
    return EFI_NOT_FOUND;
  }
  UINTN Width = Control->SlotWidth;
  // Entries follow both default slots. With a width of 2, entry 1 starts at 4 + 4 x 1 = 8 in the
  // value area, its id at 8 and its value at 10.
  const UINT8 *Entry = Control->ValueArea + 2 * Width + (Width + sizeof(UINT16)) * Index;
  // An odd width puts entries on odd addresses, so the id is copied bytewise.
  CopyMem(DefaultId, Entry, sizeof(UINT16));
  *Value = Width == 0 ? nullptr : Entry + sizeof(UINT16);
  return EFI_SUCCESS;
}

EFI_STATUS ResolveCompiledControlPointers(CONTROL_INFO *Control, const UINT8 *Package, UINTN PackageSize) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Each offset shares its storage with the pointer that replaces it, so both are read out before
  // anything is written. A second call on the same record would take the pointers for offsets.
  UINT64 OpcodeOffset = Control->OpcodeOffset;
  UINT64 ConditionOffset = Control->ConditionOffset;
  // A record without opcode and condition needs no package, so a null Package is accepted here.
  if (OpcodeOffset == 0 && ConditionOffset == 0) {
    return EFI_SUCCESS;
  }
  if (Package == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Both offsets are checked before either pointer is stored, which is what leaves a refused
  // record unchanged.
  if (OpcodeOffset != 0 && !OpcodeFits(Package, PackageSize, OpcodeOffset)) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT64 ConditionAt = 0;
  if (ConditionOffset != 0) {
    // Relative to the opcode the offset may be negative: the enclosing condition comes first.
    // Unsigned wrap-around gives the same sum; a result outside the package is refused below.
    ConditionAt = OpcodeOffset + ConditionOffset;
    // For example, an opcode at 0x40 with a relative offset of -0x10 gives 0x30. With no opcode
    // the sum is simply the offset from the package start.
    if (!OpcodeFits(Package, PackageSize, ConditionAt)) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  Control->Opcode = OpcodeOffset == 0 ? nullptr : Package + OpcodeOffset;
  // Tests the stored offset, not the sum, because a stored 0 means no condition even when the
  // opcode offset is non-zero.
  Control->Condition = ConditionOffset == 0 ? nullptr : Package + ConditionAt;
  return EFI_SUCCESS;
}
