// Checked readers of the engine's offset tables and records.
//
// Tables and records come from setup data that our tools wrote and from buffers the parser
// built; either may be truncated or lie. Every reader here takes the buffer a record lives in and
// that buffer's size, and checks the count, the offset and the whole extent of the record before
// it hands out a pointer. A reader that refuses never reads outside the buffer it was given.
//
// Statuses shared by every reader:
//   EFI_INVALID_PARAMETER  a null buffer or output pointer.
//   EFI_NOT_FOUND          the index is Count or above (no such record).
//   EFI_VOLUME_CORRUPTED   the buffer lies: its count does not fit, an offset points past the
//                          end (or into the table's own header), a record runs past the end, or a
//                          control record is not on its 8-byte boundary.
#pragma once

#include "engine/forms/Records.h"

/**
  Reads the record count of an offset table and checks that the count and its offsets fit.

  @param Table      The table (its OFFSET_TABLE header first).
  @param TableSize  Bytes of Table.
  @param Count      Receives the record count.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_VOLUME_CORRUPTED
**/
[[nodiscard]] EFI_STATUS GetOffsetTableCount(const VOID *Table, UINTN TableSize, UINT32 *Count);

/**
  Finds record Index of a table whose records follow its offsets in the same buffer (the variable
  and page-id tables, and a merged page table).

  @param Table       The table.
  @param TableSize   Bytes of Table.
  @param Index       Record index.
  @param Record      Receives the record.
  @param RecordSize  Receives the bytes from the record to the end of the table: the most that
                     the record may span. The typed readers below check their record against it.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_NOT_FOUND, EFI_VOLUME_CORRUPTED
**/
[[nodiscard]] EFI_STATUS GetOffsetTableEntry(const VOID *Table, UINTN TableSize, UINT32 Index,
                                             const VOID **Record, UINTN *RecordSize);

/**
  As GetOffsetTableEntry, for a table whose offsets count from another buffer (the pages of the
  compiled setup data, whose offsets count from the start of the setup data).

  @param Base      The buffer the offsets count from.
  @param BaseSize  Bytes of Base.
**/
[[nodiscard]] EFI_STATUS GetOffsetTableRecord(const VOID *Table, UINTN TableSize, const VOID *Base,
                                              UINTN BaseSize, UINT32 Index, const VOID **Record,
                                              UINTN *RecordSize);

/** Record Index of a variable table, checked to hold a whole VARIABLE_INFO. **/
[[nodiscard]] EFI_STATUS GetVariableInfo(const VOID *Table, UINTN TableSize, UINT32 Index,
                                         const VARIABLE_INFO **Variable);

/** Record Index of a page-id table, checked to hold a whole PAGE_ID_INFO. **/
[[nodiscard]] EFI_STATUS GetPageIdInfo(const VOID *Table, UINTN TableSize, UINT32 Index,
                                       const PAGE_ID_INFO **PageId);

/**
  Page Index of a page table, checked to hold its header and all ControlCount offsets.

  @param Base      The buffer page offsets count from: the setup data for compiled pages, the
                   table itself for a merged page table.
**/
[[nodiscard]] EFI_STATUS GetPageInfo(const VOID *Table, UINTN TableSize, const VOID *Base,
                                     UINTN BaseSize, UINT32 Index, const PAGE_INFO **Page);

/**
  Offset of control Index of a page that GetPageInfo handed out.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_NOT_FOUND
**/
[[nodiscard]] EFI_STATUS GetPageControlOffset(const PAGE_INFO *Page, UINT32 Index, UINT32 *Offset);

/** Bytes of a control record: 2W + (W + 2) x DefaultCount + 64, W the slot width. **/
UINTN ControlInfoSize(UINT16 SlotWidth, UINT8 DefaultCount);

/**
  The control record at Offset of the control data, checked to lie on its 8-byte boundary and
  to hold its header, both default slots and its whole default list.

  @param ControlData      The control-data buffer.
  @param ControlDataSize  Bytes of ControlData.
  @param Offset           Offset of the record (offset 0 is the empty control).
  @param Control          Receives the record.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_VOLUME_CORRUPTED
**/
[[nodiscard]] EFI_STATUS GetControlInfo(const VOID *ControlData, UINTN ControlDataSize, UINT32 Offset,
                                        const CONTROL_INFO **Control);

// The two default slots of a control record.
enum CONTROL_DEFAULT_SLOT { ControlManufacturingDefault, ControlStandardDefault };

/**
  The value of a default slot of a control record that GetControlInfo handed out; SlotWidth bytes.
  A record with SlotWidth 0 has no slots.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_NOT_FOUND (SlotWidth 0)
**/
[[nodiscard]] EFI_STATUS GetControlDefaultSlot(const CONTROL_INFO *Control, CONTROL_DEFAULT_SLOT Slot,
                                               const UINT8 **Value);

/**
  Entry Index of the default list of a control record that GetControlInfo handed out.

  @param DefaultId  Receives the entry's 16-bit default id.
  @param Value      Receives the entry's value, SlotWidth bytes (null when SlotWidth is 0).

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_NOT_FOUND (Index is DefaultCount or above)
**/
[[nodiscard]] EFI_STATUS GetControlDefaultEntry(const CONTROL_INFO *Control, UINT32 Index,
                                                UINT16 *DefaultId, const UINT8 **Value);

/**
  Turns the opcode and condition offsets of a compiled control record into pointers into the
  formset's FORMS package. An offset must name an opcode whose 2-byte header and whole length lie
  inside the package after its 4-byte header. The record is left unchanged when it is refused.

  @param Control      A copy of a compiled record, its Opcode and Condition still offsets.
  @param Package      The formset's exported FORMS package, its header first.
  @param PackageSize  Bytes of Package.

  @retval EFI_SUCCESS            Opcode and Condition are pointers now (null where the offset was 0).
  @retval EFI_INVALID_PARAMETER  Control is null, or Package is null while an offset is not 0.
  @retval EFI_VOLUME_CORRUPTED   An offset lies outside the package or names a cut-off opcode.
**/
[[nodiscard]] EFI_STATUS ResolveCompiledControlPointers(CONTROL_INFO *Control, const UINT8 *Package,
                                                        UINTN PackageSize);
