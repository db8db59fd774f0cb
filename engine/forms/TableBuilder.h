// Growable pool buffers in which the engine builds its page, control, variable and page-id
// tables while it loads compiled records and parses forms, and the merge of a table's offsets and
// records into one OFFSET_TABLE buffer when a load or re-parse ends.
//
// Every buffer comes from zero-filled pool and grows by reallocation (old contents copied, the
// rest zero). A grow step is taken when (used + size of the new item) is at least the current
// capacity, so a buffer never fills to its last byte. Sizes by buffer:
//
//   buffer            first size                     growth step
//   control data      4096 at the first append       4096, as many steps as the record needs
//   page offsets      512                            128
//   page records      4096                           4096; a record above 4096 bytes grows the
//                                                    buffer by its size rounded down to 4096, + 4096
//   root page         the size of its first header   128
//   variable offsets  128                            128
//   variable records  256                            256
//   page-id offsets   128                            128
//   page-id records   256                            256
#pragma once

#include "engine/forms/Records.h"

enum GROWABLE_BUFFER_KIND : UINT8 {
  GrowableControlData,
  GrowablePageOffsets,
  GrowablePageRecords,
  GrowableRootPage,
  GrowableVariableOffsets,
  GrowableVariableRecords,
  GrowablePageIdOffsets,
  GrowablePageIdRecords,
};

struct GROWABLE_BUFFER {
  UINT8 *Data;       // Zero-filled pool, or null before the first append.
  UINTN Used;        // Bytes in use.
  UINTN Capacity;    // Bytes allocated.
  GROWABLE_BUFFER_KIND Kind;
};

// Offsets are 32-bit: no buffer grows past this.
#define GROWABLE_BUFFER_LIMIT 0xFFFFFFF0ULL

/** Makes an empty buffer of a kind; nothing is allocated until the first append. **/
VOID InitGrowableBuffer(GROWABLE_BUFFER *Buffer, GROWABLE_BUFFER_KIND Kind);

/** Frees the buffer's pool and makes it empty again (its kind is kept). **/
VOID FreeGrowableBuffer(GROWABLE_BUFFER *Buffer);

/**
  Appends bytes to a buffer, growing it by its kind's steps first when needed. Control data is
  padded to the next 8-byte boundary before the record.

  @param Buffer  The buffer.
  @param Data    Bytes to append; null appends Size zero bytes.
  @param Size    Number of bytes.
  @param Offset  Optional; receives the offset at which the bytes were placed.

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  Buffer is null.
  @retval EFI_OUT_OF_RESOURCES   The pool is exhausted or the buffer would pass 32-bit offsets;
                                 the buffer is unchanged.
**/
[[nodiscard]] EFI_STATUS AppendToGrowableBuffer(GROWABLE_BUFFER *Buffer, const VOID *Data, UINTN Size,
                                                UINT32 *Offset);

// The three tables built as offsets plus records.
enum TABLE_BUILDER_KIND : UINT8 { TableBuilderPages, TableBuilderVariables, TableBuilderPageIds };

//
// A table being built: the offsets buffer holds the 32-bit count and the offsets (relative to the
// records buffer), the records buffer the records. A page builder keeps Offsets[0] for the root
// page: its first append sets Count to 2.
//
struct TABLE_BUILDER {
  GROWABLE_BUFFER Offsets;
  GROWABLE_BUFFER Records;
  TABLE_BUILDER_KIND Kind;
};

VOID InitTableBuilder(TABLE_BUILDER *Builder, TABLE_BUILDER_KIND Kind);
VOID FreeTableBuilder(TABLE_BUILDER *Builder);

/** Number of records of the table so far, the root slot of a page builder included. **/
UINT32 TableBuilderCount(const TABLE_BUILDER *Builder);

/**
  Appends one record.

  @param Builder  The table.
  @param Record   The record's bytes.
  @param Size     Its size.
  @param Index    Optional; receives the record's index.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (null Builder or Record),
          EFI_OUT_OF_RESOURCES (the table is unchanged)
**/
[[nodiscard]] EFI_STATUS AppendTableRecord(TABLE_BUILDER *Builder, const VOID *Record, UINTN Size,
                                           UINT32 *Index);

/**
  The record at Index of a table being built, for edits before the merge; null for the root slot
  of a page builder and for an index out of range.
**/
VOID *TableBuilderRecord(TABLE_BUILDER *Builder, UINT32 Index);

/**
  Merges a table's offsets and records into one new OFFSET_TABLE buffer whose offsets count from
  the buffer itself, and frees the builder's buffers.

  @param Builder     The table.
  @param RootRecord  For a page builder: the root page (header and offsets), placed first among
                     the records and named by Offsets[0]. Must be null for the other kinds.
  @param RootSize    Bytes of RootRecord.
  @param Table       Receives the new table; the caller frees it.
  @param TableSize   Receives its size.

  @retval EFI_SUCCESS            Merged; the builder is empty.
  @retval EFI_INVALID_PARAMETER  A null argument, a page builder without its root page, or a root
                                 page given to another kind.
  @retval EFI_OUT_OF_RESOURCES   The pool is exhausted; the builder is unchanged.
**/
[[nodiscard]] EFI_STATUS MergeTableBuilder(TABLE_BUILDER *Builder, const VOID *RootRecord, UINTN RootSize,
                                           VOID **Table, UINTN *TableSize);
