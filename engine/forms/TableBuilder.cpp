// Growable pool buffers of the engine's tables and their merge into one OFFSET_TABLE.
#include "engine/forms/TableBuilder.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Collects variable-size records in zero-filled pool blocks that grow in steps, and packs a
// finished table into a single block. AppendTableRecord puts the bytes in one buffer and their
// 32-bit offset in another, whose first word is the record count; both go through
// AppendToGrowableBuffer, which takes the new capacity from the policy table. MergeTableBuilder
// then writes count, offsets, an optional root record and the records, and rebases the offsets. A
// builder has to pass through InitTableBuilder before its first append, and a merge leaves it
// empty.
struct GROWTH_POLICY {
  UINTN FirstSize;  // 0: the size of the first append.
  UINTN Step;
};

// Indexed by GROWABLE_BUFFER_KIND.
constexpr GROWTH_POLICY kGrowthPolicies[] = {
    {4096, 4096},  // GrowableControlData
    {512, 128},    // GrowablePageOffsets
    {4096, 4096},  // GrowablePageRecords (large records: see NextCapacity)
    {0, 128},      // GrowableRootPage
    {128, 128},    // GrowableVariableOffsets
    {256, 256},    // GrowableVariableRecords
    {128, 128},    // GrowablePageIdOffsets
    {256, 256},    // GrowablePageIdRecords
};
static_assert(ARRAY_SIZE(kGrowthPolicies) == GrowablePageIdRecords + 1);

// Alignment must not be 0. With 8, a Value of 13 gives 20 / 8 * 8 = 16.
UINTN AlignUp(UINTN Value, UINTN Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

// The caller has checked that Needed stays below GROWABLE_BUFFER_LIMIT. Returns the capacity that
// holds Needed bytes without filling the buffer to its last byte.
UINTN NextCapacity(GROWABLE_BUFFER_KIND Kind, UINTN Capacity, UINTN Needed, UINTN ItemSize) {
  const GROWTH_POLICY &Policy = kGrowthPolicies[Kind];
  while (Needed >= Capacity) {
    if (Kind == GrowablePageRecords && ItemSize > Policy.Step) {
      // One pass is enough for a large record: from 4096 with a 5000-byte item the step is 4096 +
      // 4096, which gives 12288. An item of exactly 4096 bytes takes the plain step.
      Capacity += (ItemSize & ~(Policy.Step - 1)) + Policy.Step;
    } else {
      Capacity += Policy.Step;
    }
  }
  return Capacity;
}

}  // namespace

VOID InitGrowableBuffer(GROWABLE_BUFFER *Buffer, GROWABLE_BUFFER_KIND Kind) {
  if (Buffer == nullptr) {
    return;
  }
  Buffer->Data = nullptr;
  Buffer->Used = 0;
  Buffer->Capacity = 0;
  Buffer->Kind = Kind;
}

VOID FreeGrowableBuffer(GROWABLE_BUFFER *Buffer) {
  if (Buffer == nullptr) {
    return;
  }
  FreePoolAndClear(&Buffer->Data);
  Buffer->Used = 0;
  Buffer->Capacity = 0;
}

EFI_STATUS AppendToGrowableBuffer(GROWABLE_BUFFER *Buffer, const VOID *Data, UINTN Size, UINT32 *Offset) {
  if (Buffer == nullptr || Buffer->Kind > GrowablePageIdRecords) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Start = Buffer->Kind == GrowableControlData ? AlignUp(Buffer->Used, CONTROL_RECORD_ALIGNMENT)
                                                    : Buffer->Used;
  // Size is tested first, so that the subtraction cannot wrap. The last sum leaves room for
  // growth: NextCapacity may overshoot Needed by up to one Step plus the item's size, and even
  // that capacity has to stay within the limit.
  if (Size > GROWABLE_BUFFER_LIMIT || Start > GROWABLE_BUFFER_LIMIT - Size ||
      Start + Size + kGrowthPolicies[Buffer->Kind].Step + Size > GROWABLE_BUFFER_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Needed = Start + Size;
  UINTN Capacity = Buffer->Capacity;
  if (Buffer->Data == nullptr) {
    // The first allocation; a root page starts at exactly the size of its first header.
    Capacity = kGrowthPolicies[Buffer->Kind].FirstSize;
    if (Capacity == 0) {
      // This block starts out full. After a first append of 50 bytes, another 4 give Needed 54
      // against Capacity 50, and the buffer grows to 178.
      Capacity = Size;
    } else {
      Capacity = NextCapacity(Buffer->Kind, Capacity, Needed, Size);
    }
  } else if (Needed >= Capacity) {
    Capacity = NextCapacity(Buffer->Kind, Capacity, Needed, Size);
  }
  if (Capacity != Buffer->Capacity || Buffer->Data == nullptr) {
    // The block may move, so offsets and not pointers have to be kept across appends. The fields
    // change after the pool call has succeeded, which leaves the buffer as it was on failure.
    UINT8 *Grown = static_cast<UINT8 *>(ReallocateZeroPool(Buffer->Data, Buffer->Used, Capacity));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Buffer->Data = Grown;
    Buffer->Capacity = Capacity;
  }
  if (Data != nullptr) {
    CopyMem(Buffer->Data + Start, Data, Size);
  } else {
    ZeroMem(Buffer->Data + Start, Size);
  }
  Buffer->Used = Needed;
  if (Offset != nullptr) {
    *Offset = static_cast<UINT32>(Start);
  }
  return EFI_SUCCESS;
}

VOID InitTableBuilder(TABLE_BUILDER *Builder, TABLE_BUILDER_KIND Kind) {
  if (Builder == nullptr) {
    return;
  }
  Builder->Kind = Kind;
  switch (Kind) {
    case TableBuilderPages:
      InitGrowableBuffer(&Builder->Offsets, GrowablePageOffsets);
      InitGrowableBuffer(&Builder->Records, GrowablePageRecords);
      break;
    case TableBuilderVariables:
      InitGrowableBuffer(&Builder->Offsets, GrowableVariableOffsets);
      InitGrowableBuffer(&Builder->Records, GrowableVariableRecords);
      break;
    case TableBuilderPageIds:
    default:
      Builder->Kind = TableBuilderPageIds;
      InitGrowableBuffer(&Builder->Offsets, GrowablePageIdOffsets);
      InitGrowableBuffer(&Builder->Records, GrowablePageIdRecords);
      break;
  }
}

VOID FreeTableBuilder(TABLE_BUILDER *Builder) {
  if (Builder == nullptr) {
    return;
  }
  FreeGrowableBuffer(&Builder->Offsets);
  FreeGrowableBuffer(&Builder->Records);
}

UINT32 TableBuilderCount(const TABLE_BUILDER *Builder) {
  if (Builder == nullptr || Builder->Offsets.Data == nullptr) {
    return 0;
  }
  UINT32 Count;
  CopyMem(&Count, Builder->Offsets.Data, sizeof(Count));
  return Count;
}

// Adds the bytes, then their offset, then raises the count. On a new page builder the header takes
// 8 bytes, the record lands at offset 0, that offset goes into slot 1, the count becomes 2 and
// Index is 1. A new variable builder has a 4-byte header, count 1 and Index 0.
EFI_STATUS AppendTableRecord(TABLE_BUILDER *Builder, const VOID *Record, UINTN Size, UINT32 *Index) {
  if (Builder == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  GROWABLE_BUFFER SavedOffsets = Builder->Offsets;
  UINT32 Count = TableBuilderCount(Builder);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Builder->Offsets.Data == nullptr) {
    // The count, and for pages the slot of the root page.
    UINTN Header = sizeof(UINT32) + (Builder->Kind == TableBuilderPages ? sizeof(UINT32) : 0);
    Status = AppendToGrowableBuffer(&Builder->Offsets, nullptr, Header, nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Count = Builder->Kind == TableBuilderPages ? 1 : 0;
  }
  UINT32 RecordOffset = 0;
  Status = AppendToGrowableBuffer(&Builder->Records, Record, Size, &RecordOffset);
  if (!EFI_ERROR(Status)) {
    Status = AppendToGrowableBuffer(&Builder->Offsets, &RecordOffset, sizeof(RecordOffset), nullptr);
    if (EFI_ERROR(Status)) {
      // Take the record back; its bytes are zeroed so that the buffer stays as it was.
      ZeroMem(Builder->Records.Data + RecordOffset, Size);
      // RecordOffset equals the old Used because the records kinds get no alignment padding. A
      // grown Capacity is kept.
      Builder->Records.Used = RecordOffset;
    }
  }
  if (EFI_ERROR(Status)) {
    if (SavedOffsets.Data == nullptr) {
      // A header made by this call must go too. If it stayed, the next call would skip the header
      // branch, read a count of 0 and miss the root slot of a page builder.
      FreeGrowableBuffer(&Builder->Offsets);
    }
    return Status;
  }
  Count++;
  // Written last, so a failed append does not show in the count. Data is read again because the
  // offsets block may have moved.
  CopyMem(Builder->Offsets.Data, &Count, sizeof(Count));
  if (Index != nullptr) {
    *Index = Count - 1;
  }
  return EFI_SUCCESS;
}

VOID *TableBuilderRecord(TABLE_BUILDER *Builder, UINT32 Index) {
  UINT32 Count = TableBuilderCount(Builder);
  // A null Builder gives Count 0, so the first test returns before Kind is read.
  if (Index >= Count || (Builder->Kind == TableBuilderPages && Index == 0)) {
    return nullptr;
  }
  UINT32 Offset;
  // Slot 0 follows the 4-byte count, so Index 2 is read at byte 12. The returned pointer holds
  // until an append grows the records buffer.
  CopyMem(&Offset, Builder->Offsets.Data + sizeof(UINT32) * (1 + static_cast<UINTN>(Index)), sizeof(Offset));
  return Builder->Records.Data + Offset;
}

EFI_STATUS MergeTableBuilder(TABLE_BUILDER *Builder, const VOID *RootRecord, UINTN RootSize, VOID **Table,
                             UINTN *TableSize) {
  if (Builder == nullptr || Table == nullptr || TableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool IsPages = Builder->Kind == TableBuilderPages;
  if (IsPages != (RootRecord != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (RootSize > GROWABLE_BUFFER_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Count = TableBuilderCount(Builder);
  if (IsPages && Count == 0) {
    Count = 1;  // The root page alone.
  }
  UINT64 HeaderSize = sizeof(OFFSET_TABLE) + static_cast<UINT64>(Count) * sizeof(UINT32);
  // Example for pages with Count 3 and RootSize 100, H being sizeof(OFFSET_TABLE): the root starts
  // at H + 12, the records at H + 112, and a record kept at offset 40 ends up at H + 152.
  UINT64 Total = HeaderSize + (IsPages ? RootSize : 0) + Builder->Records.Used;
  if (Total > GROWABLE_BUFFER_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Merged = static_cast<UINT8 *>(AllocateZeroPool(Total));
  if (Merged == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Merged, &Count, sizeof(Count));
  UINT32 RecordsStart = static_cast<UINT32>(HeaderSize);
  UINT32 First = 0;
  if (IsPages) {
    CopyMem(Merged + sizeof(OFFSET_TABLE), &RecordsStart, sizeof(RecordsStart));
    CopyMem(Merged + RecordsStart, RootRecord, RootSize);
    RecordsStart += static_cast<UINT32>(RootSize);
    First = 1;
  }
  for (UINT32 Index = First; Index < Count && Builder->Offsets.Data != nullptr; Index++) {
    UINT32 Offset;
    CopyMem(&Offset, Builder->Offsets.Data + sizeof(UINT32) * (1 + static_cast<UINTN>(Index)), sizeof(Offset));
    Offset += RecordsStart;
    CopyMem(Merged + sizeof(OFFSET_TABLE) + sizeof(UINT32) * static_cast<UINTN>(Index), &Offset, sizeof(Offset));
  }
  CopyMem(Merged + RecordsStart, Builder->Records.Data, Builder->Records.Used);
  // Nothing can fail after the allocation, so the error returns above leave the builder with its
  // data.
  FreeTableBuilder(Builder);
  *Table = Merged;
  *TableSize = Total;
  return EFI_SUCCESS;
}
