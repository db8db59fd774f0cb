// NVAR store reader. Every position is checked against the store before a byte is read, so a
// store from NVRAM (outside data) is walked safely whatever its lengths say.
#include "engine/defaults/NvarStore.h"

#include "platform/Library/MemoryLib.h"

namespace {

// Whether Length bytes from At lie in [Data, End).
bool InStore(const UINT8 *At, UINTN Length, const NVAR_STORE *Store) {
  if (Store == nullptr || At == nullptr || Store->Data == nullptr || At < Store->Data || At > Store->End) {
    return false;
  }
  return Length <= static_cast<UINTN>(Store->End - At);
}

UINT16 ReadU16(const UINT8 *At) { return static_cast<UINT16>(At[0] | (At[1] << 8)); }

UINT32 ReadNext(const UINT8 *Record) {
  return static_cast<UINT32>(Record[6]) | (static_cast<UINT32>(Record[7]) << 8) |
         (static_cast<UINT32>(Record[8]) << 16);
}

UINT16 RecordSizeOf(const UINT8 *Record) { return ReadU16(Record + 4); }

// The size of the trailer of a record whose RecordSize fits the store; 0 without one.
UINTN ExtSizeOf(const UINT8 *Record) {
  if ((Record[9] & NVAR_FLAG_EXT_HEADER) == 0) {
    return 0;
  }
  return ReadU16(Record + RecordSizeOf(Record) - 2);
}

// Where the name starts in a full record.
UINTN NameOffsetOf(const UINT8 *Record) {
  return (Record[9] & NVAR_FLAG_GUID) != 0 ? NVAR_HEADER_SIZE + sizeof(EFI_GUID) : NVAR_HEADER_SIZE + 1;
}

// The GUID of a full record (in it, or in the store's table); null when the slot is outside.
const UINT8 *GuidOf(const UINT8 *Record, const NVAR_STORE *Store) {
  if ((Record[9] & NVAR_FLAG_GUID) != 0) {
    return Record + NVAR_HEADER_SIZE;
  }
  if (Store->GuidTableEnd == nullptr) {
    return nullptr;
  }
  UINTN Back = static_cast<UINTN>(Record[NVAR_HEADER_SIZE]) * NVAR_GUID_TABLE_ENTRY;
  if (Back > static_cast<UINTN>(Store->GuidTableEnd - Store->Data)) {
    return nullptr;
  }
  return Store->GuidTableEnd - Back;
}

// The size of the name with its terminator, scanning no further than Limit bytes from the name's
// start; 0 when no terminator lies within.
UINTN NameBytesOf(const UINT8 *Record, UINTN Limit) {
  const UINT8 *Name = Record + NameOffsetOf(Record);
  UINTN Unit = (Record[9] & NVAR_FLAG_ASCII_NAME) != 0 ? 1 : 2;
  for (UINTN At = 0; At + Unit <= Limit; At += Unit) {
    if (Name[At] == 0 && (Unit == 1 || Name[At + 1] == 0)) {
      return At + Unit;
    }
  }
  return 0;
}

}  // namespace

VOID InitNvarStore(NVAR_STORE *Store, UINTN FirstRecordOffset) {
  if (Store == nullptr) {
    return;
  }
  if (Store->Data == nullptr) {
    Store->Size = 0;
  }
  Store->End = Store->Data + Store->Size;
  Store->GuidTableEnd = Store->Size >= NVAR_GUID_TABLE_ENTRY ? Store->End - NVAR_GUID_TABLE_ENTRY : nullptr;
  Store->FirstRecord = Store->Data + (FirstRecordOffset <= Store->Size ? FirstRecordOffset : Store->Size);
  const UINT8 *First = FirstNvarRecord(Store);
  if (First != nullptr) {
    Store->FirstRecord = First;
  } else if (!IsValidNvarRecord(Store->FirstRecord, Store)) {
    Store->End = Store->FirstRecord;
  }
}

BOOLEAN IsValidNvarRecord(const UINT8 *Record, const NVAR_STORE *Store) {
  if (!InStore(Record, NVAR_HEADER_SIZE, Store)) {
    return FALSE;
  }
  UINT32 Signature = static_cast<UINT32>(Record[0]) | (static_cast<UINT32>(Record[1]) << 8) |
                     (static_cast<UINT32>(Record[2]) << 16) | (static_cast<UINT32>(Record[3]) << 24);
  UINT8 Flags = Record[9];
  if (Signature != NVAR_SIGNATURE || Flags == NVAR_FLAG_ERASED) {
    return FALSE;
  }
  UINTN Size = RecordSizeOf(Record);
  if (Size <= NVAR_HEADER_SIZE || Size == 0xFFFF || !InStore(Record, Size, Store)) {
    return FALSE;
  }
  UINT32 Next = ReadNext(Record);
  if (Next != NVAR_NEXT_NONE && (Next < Size || Next > static_cast<UINTN>(Store->End - Record))) {
    return FALSE;
  }
  // The trailer, then the GUID, name and data must fit inside the record.
  UINTN Ext = 0;
  if ((Flags & NVAR_FLAG_EXT_HEADER) != 0) {
    Ext = ExtSizeOf(Record);
    if (Ext < 3 || Ext > Size - NVAR_HEADER_SIZE) {
      return FALSE;
    }
  }
  UINTN Body = Size - Ext;  // Where the data ends.
  if ((Flags & NVAR_FLAG_DATA_ONLY) == 0) {
    UINTN NameAt = NameOffsetOf(Record);
    if (NameAt > Body || GuidOf(Record, Store) == nullptr || NameBytesOf(Record, Body - NameAt) == 0) {
      return FALSE;
    }
  }
  if ((Flags & NVAR_FLAG_EXT_HEADER) != 0 && (Flags & NVAR_FLAG_VARIABLE) != 0 &&
      (Record[Size - Ext] & NVAR_EXT_FLAG_CHECKSUM) != 0) {
    UINT8 Sum = static_cast<UINT8>(Flags + Record[4] + Record[5]);
    for (UINTN At = NVAR_HEADER_SIZE; At < Size; At++) {
      Sum = static_cast<UINT8>(Sum + Record[At]);
    }
    if (Sum != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

namespace {

bool StartsVariable(const UINT8 *Record) {
  return (Record[9] & NVAR_FLAG_VARIABLE) != 0 && (Record[9] & NVAR_FLAG_DATA_ONLY) == 0;
}

}  // namespace

const UINT8 *FirstNvarRecord(const NVAR_STORE *Store) {
  if (Store == nullptr || !IsValidNvarRecord(Store->FirstRecord, Store)) {
    return nullptr;
  }
  if (StartsVariable(Store->FirstRecord)) {
    return Store->FirstRecord;
  }
  return NextNvarRecord(Store->FirstRecord, Store);
}

const UINT8 *NextNvarRecord(const UINT8 *Record, const NVAR_STORE *Store) {
  if (Store == nullptr || !InStore(Record, 0, Store)) {
    return nullptr;
  }
  const UINT8 *At = Record;
  for (;;) {
    if (IsValidNvarRecord(At, Store)) {
      At += RecordSizeOf(At);
      if (At >= Store->End) {
        return nullptr;
      }
    }
    while (!IsValidNvarRecord(At, Store)) {
      // A header that cannot even be read ends the walk like erased space.
      if (!InStore(At, NVAR_HEADER_SIZE, Store)) {
        return nullptr;
      }
      UINTN Size = RecordSizeOf(At);
      if (Size == 0xFFFF || Size <= NVAR_HEADER_SIZE) {
        return nullptr;
      }
      if (Size > static_cast<UINTN>(Store->End - At)) {
        return nullptr;
      }
      At += Size;
      if (At >= Store->End) {
        return nullptr;
      }
    }
    if (StartsVariable(At)) {
      return At;
    }
  }
}

BOOLEAN MatchNvarRecord(const UINT8 *Record, const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameBytes,
                        const NVAR_STORE *Store) {
  if (Name == nullptr || Guid == nullptr || !IsValidNvarRecord(Record, Store) || !StartsVariable(Record)) {
    return FALSE;
  }
  const UINT8 *RecordGuid = GuidOf(Record, Store);
  const UINT8 *RecordName = Record + NameOffsetOf(Record);
  bool Ascii = (Record[9] & NVAR_FLAG_ASCII_NAME) != 0;
  // A valid record's name ends inside it, so the walk stops at its terminator at the latest.
  UINTN Index = 0;
  for (;; Index++) {
    UINT16 Unit = Ascii ? RecordName[Index] : ReadU16(RecordName + 2 * Index);
    if (Unit != Name[Index]) {
      return FALSE;
    }
    if (Unit == 0) {
      break;
    }
  }
  if (CompareMem(RecordGuid, Guid, sizeof(EFI_GUID)) != 0) {
    return FALSE;
  }
  if (NameBytes != nullptr) {
    *NameBytes = (Index + 1) * (Ascii ? 1 : 2);
  }
  return TRUE;
}

const UINT8 *FindNvarRecord(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameBytes, const NVAR_STORE *Store) {
  for (const UINT8 *Record = FirstNvarRecord(Store); Record != nullptr; Record = NextNvarRecord(Record, Store)) {
    if (MatchNvarRecord(Record, Name, Guid, NameBytes, Store)) {
      return Record;
    }
  }
  return nullptr;
}

const UINT8 *GetNvarData(const UINT8 *Record, UINTN NameBytes, UINTN *DataSize, const NVAR_STORE *Store) {
  if (DataSize != nullptr) {
    *DataSize = 0;
  }
  if (!IsValidNvarRecord(Record, Store)) {
    return nullptr;
  }
  // Next is at least RecordSize and stays in the store, so the chain only moves forward.
  const UINT8 *Newest = Record;
  while (ReadNext(Newest) != NVAR_NEXT_NONE) {
    const UINT8 *Later = Newest + ReadNext(Newest);
    if (!IsValidNvarRecord(Later, Store)) {
      break;
    }
    Newest = Later;
  }
  UINTN Start;
  if ((Newest[9] & NVAR_FLAG_DATA_ONLY) != 0) {
    Start = NVAR_HEADER_SIZE;
  } else {
    // A valid full record's name ends inside it; its size is NameBytes for the first record,
    // and a full record later in the chain is measured itself.
    UINTN Body = RecordSizeOf(Newest) - ExtSizeOf(Newest);
    UINTN Own = Newest == Record && NameBytes != 0 ? NameBytes : NameBytesOf(Newest, Body - NameOffsetOf(Newest));
    Start = NameOffsetOf(Newest) + Own;
    if (Start > Body) {
      Start = Body;
    }
  }
  UINTN End = RecordSizeOf(Newest) - ExtSizeOf(Newest);
  if (DataSize != nullptr) {
    *DataSize = End - Start;
  }
  return Newest + Start;
}

EFI_STATUS NvarGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                           VOID *Buffer, const NVAR_STORE *Store) {
  (VOID) Attributes;
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr || Store == nullptr ||
      (Buffer == nullptr && *DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN NameBytes = 0;
  const UINT8 *Record = FindNvarRecord(Name, Guid, &NameBytes, Store);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  const UINT8 *Data = GetNvarData(Record, NameBytes, &Size, Store);
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Wanted = *DataSize;
  *DataSize = Size;
  if (Wanted < Size) {
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Buffer, Data, Size);
  return EFI_SUCCESS;
}
