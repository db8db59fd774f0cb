// Reader of NVAR variable stores: the format in which the platform's NVRAM keeps its variables,
// and in which the StdDefaults and MfgDefaults variables hold the vendor's defaults of every
// setup variable. The reader walks the records of a store in memory, checks each one, follows a
// variable's update chain to its newest version and hands out the data by name and GUID. It
// never writes and never reads outside [Data, Data + Size).
//
// A record is a 10-byte header, then the GUID (16 bytes) or a 1-byte index into the GUID table
// at the end of the store (index i at Data + Size - 16 - 16 * i), the name (ASCII or UTF-16,
// zero-terminated), the data and, with NVAR_FLAG_EXT_HEADER, a trailer whose first byte holds the
// extended flags and whose last two bytes hold the trailer's own size. A data-only record (an
// update) holds only data, from offset 10 on.
#pragma once

#include "platform/Uefi/Uefi.h"

#define NVAR_SIGNATURE 0x5241564EU  // "NVAR"
#define NVAR_NEXT_NONE 0xFFFFFFU

#define NVAR_FLAG_VARIABLE 0x80    // A complete variable record.
#define NVAR_FLAG_EXT_HEADER 0x10  // An extended trailer ends the record.
#define NVAR_FLAG_DATA_ONLY 0x08   // An update holding only data.
#define NVAR_FLAG_GUID 0x04        // The GUID is in the record (else a GUID index).
#define NVAR_FLAG_ASCII_NAME 0x02  // The name is ASCII (else UTF-16).
#define NVAR_FLAG_ERASED 0xFF      // Not a record: erased space.

#define NVAR_EXT_FLAG_CHECKSUM 0x01

#pragma pack(push, 1)
struct NVAR_RECORD_HEADER {
  UINT32 Signature;
  UINT16 RecordSize;
  UINT8 Next[3];  // 24-bit offset to the newer version; NVAR_NEXT_NONE = none.
  UINT8 Flags;
};
#pragma pack(pop)
static_assert(sizeof(NVAR_RECORD_HEADER) == 10);
static_assert(offsetof(NVAR_RECORD_HEADER, RecordSize) == 4);
static_assert(offsetof(NVAR_RECORD_HEADER, Next) == 6);
static_assert(offsetof(NVAR_RECORD_HEADER, Flags) == 9);

#define NVAR_HEADER_SIZE 10
#define NVAR_GUID_TABLE_ENTRY 16

struct NVAR_STORE {
  const UINT8 *Data;          // Start of the store.
  UINTN Size;                 // Its size in bytes.
  const UINT8 *GuidTableEnd;  // The slot of GUID index 0 (Data + Size - 16); null when Size < 16.
  const UINT8 *End;           // Data + Size, or the first record when the store is empty.
  const UINT8 *FirstRecord;   // The first variable record.
};

/** Fills Store's other fields from Data and Size; the records start at FirstRecordOffset. **/
VOID InitNvarStore(NVAR_STORE *Store, UINTN FirstRecordOffset);

/**
  A record is valid when its header lies in the store, its signature is "NVAR", its flags are not
  0xFF, its RecordSize is above 10, not 0xFFFF and keeps it inside the store, its Next is none or
  lies between RecordSize and the end of the store, its GUID (or GUID-table slot), name, data and
  trailer fit inside it, and, for a variable record with a checksummed trailer, the 8-bit sum of
  its Flags, RecordSize and every byte from offset 10 on is 0.
**/
BOOLEAN IsValidNvarRecord(const UINT8 *Record, const NVAR_STORE *Store);

/** The first variable record (flag 0x80 set, 0x08 clear) of the store, or null. **/
const UINT8 *FirstNvarRecord(const NVAR_STORE *Store);

/** The variable record after Record, stepping over damaged ones; null at the used end. **/
const UINT8 *NextNvarRecord(const UINT8 *Record, const NVAR_STORE *Store);

/**
  Whether Record is the variable Name (UTF-16) of Guid; an ASCII name matches the UTF-16 name of
  the same characters.

  @param NameBytes  Receives the size of the record's name with its terminator on a match.
**/
BOOLEAN MatchNvarRecord(const UINT8 *Record, const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameBytes,
                        const NVAR_STORE *Store);

/** The first variable record that matches, or null. **/
const UINT8 *FindNvarRecord(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameBytes, const NVAR_STORE *Store);

/**
  The data of the newest version of a variable: the update chain is followed from Record while
  each record reached is valid; a damaged update ends the chain at the version before it.

  @param NameBytes  The size of Record's name with its terminator (from MatchNvarRecord).
  @param DataSize   Receives the data's size.
**/
const UINT8 *GetNvarData(const UINT8 *Record, UINTN NameBytes, UINTN *DataSize, const NVAR_STORE *Store);

/**
  GetVariable over a store. Attributes are never filled.

  @retval EFI_SUCCESS            The data is in Buffer; *DataSize is its size.
  @retval EFI_INVALID_PARAMETER  A null Name, Guid, DataSize or Store, or a null Buffer with a
                                 non-zero *DataSize.
  @retval EFI_NOT_FOUND          No such variable.
  @retval EFI_BUFFER_TOO_SMALL   *DataSize was smaller than the data; it now holds the size.
**/
EFI_STATUS NvarGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                           VOID *Buffer, const NVAR_STORE *Store);
