// The compiled setup data: finding its section in the driver's firmware file, checking and
// indexing its tables, and the page-table accessors.
#include "engine/SetupData.h"

#include "engine/EngineState.h"
#include "engine/forms/RecordAccess.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadedImage.h"

// Locates the compiled setup data inside the driver's firmware file and turns its header offsets
// into table pointers. Control runs in a fixed order: FindSetupData stores the section in
// gSetupDataBuffer, then IndexSetupData validates it, fills the globals below and points the live
// engine tables at the compiled ones. Apart from the progress record, these globals point into the
// section buffer and own nothing, so they are usable only while that buffer lives. The accessors
// at the end look records up through the tables on each call and report a missing table or record
// through their result.
VOID *gSetupDataBase = nullptr;
UINTN gSetupDataBaseSize = 0;
SCREEN_STRINGS *gScreenStrings = nullptr;
VOID *gCompiledPageTable = nullptr;
UINTN gCompiledPageTableSize = 0;
VOID *gCompiledControlData = nullptr;
UINTN gCompiledControlDataSize = 0;
VOID *gCompiledVariableTable = nullptr;
UINTN gCompiledVariableTableSize = 0;
PACKAGE_LENGTH_ENTRY *gPackageLengthTable = nullptr;
UINTN gPackageLengthCount = 0;
VOID *gSpecialControlTable = nullptr;
UINTN gSpecialControlTableSize = 0;
VOID *gCompiledPageIdTable = nullptr;
UINTN gCompiledPageIdTableSize = 0;
PAGE_ID_INFO *gCompiledFirstPageIdInfo = nullptr;
// Starts equal to gCompiledFirstPageIdInfo each time the data is indexed.
PAGE_ID_INFO *gFirstPageIdInfo = nullptr;
// The only allocation owned by a global of this group; IndexSetupData replaces it and
// ResetSetupDataState frees it.
VOID *gProgressRecord = nullptr;

namespace {

// ReadSection instances tried before the search gives up on a volume that never says "no more".
constexpr UINTN kMaxSectionInstances = 4096;

// Bytes of a firmware-file device-path node: the header and the file's GUID.
constexpr UINTN kFirmwareFileNodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID);

// The caller has checked that Data holds a whole header.
SETUP_DATA_HEADER ReadHeader(const VOID *Data) {
  // Data can start at any byte address, so the header is copied to an aligned local instead of
  // being read through a cast pointer.
  SETUP_DATA_HEADER Header;
  CopyMem(&Header, Data, sizeof(Header));
  return Header;
}

// Every record of an offset table whose records follow its offsets must hold MinimumSize bytes.
EFI_STATUS CheckTableRecords(const UINT8 *Table, UINTN TableSize, UINTN MinimumSize,
                             UINT32 *CountOut) {
  UINT32 Count = 0;
  EFI_STATUS Status = GetOffsetTableCount(Table, TableSize, &Count);
  if (EFI_ERROR(Status)) {
    // Whatever the table helper reports, callers see one status for data that does not fit.
    return EFI_VOLUME_CORRUPTED;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    const VOID *Record = nullptr;
    UINTN Available = 0;
    Status = GetOffsetTableEntry(Table, TableSize, Index, &Record, &Available);
    if (EFI_ERROR(Status) || Available < MinimumSize) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  *CountOut = Count;
  return EFI_SUCCESS;
}

}  // namespace

// Works from the outside in: header offsets first, then each table's count, then each record.
// Later steps subtract offsets from Size without testing again, so the offset loop has to stay
// ahead of them. It stops at the first misfit and writes no global, which lets IndexSetupData call
// it before changing any state.
EFI_STATUS ValidateSetupData(const VOID *Data, UINTN Size) {
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size < sizeof(SETUP_DATA_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  SETUP_DATA_HEADER Header = ReadHeader(Data);
  const UINT32 Offsets[] = {Header.ScreenStringsOffset,      Header.PageTableOffset,
                            Header.ControlDataOffset,        Header.VariableTableOffset,
                            Header.PackageLengthTableOffset, Header.SpecialControlTableOffset,
                            Header.PageIdTableOffset};
  for (UINT32 Offset : Offsets) {
    // No table may overlap the header or start past the end of the data.
    if (Offset < sizeof(SETUP_DATA_HEADER) || Offset > Size) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  // Cannot wrap, because the loop above refused offsets beyond Size. With Size 100, an offset of
  // 86 leaves exactly the 14 bytes of SCREEN_STRINGS and passes; 87 leaves 13 and is refused.
  if (Size - Header.ScreenStringsOffset < sizeof(SCREEN_STRINGS)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // IndexSetupData derives the number of package lengths from the distance between these two
  // offsets; in the opposite order that unsigned subtraction would wrap to a huge count.
  if (Header.PackageLengthTableOffset > Header.SpecialControlTableOffset) {
    return EFI_VOLUME_CORRUPTED;
  }

  // Pages: each header and its control offsets inside the data, each control whole inside the
  // control data.
  const UINT8 *PageTable = Bytes + Header.PageTableOffset;
  // The header holds no table lengths, so a table is bounded by the end of the data: Size 0x1000
  // and offset 0x200 give 0xE00 bytes.
  UINTN PageTableSize = Size - Header.PageTableOffset;
  const UINT8 *ControlData = Bytes + Header.ControlDataOffset;
  UINTN ControlDataSize = Size - Header.ControlDataOffset;
  UINT32 PageCount = 0;
  if (EFI_ERROR(GetOffsetTableCount(PageTable, PageTableSize, &PageCount))) {
    return EFI_VOLUME_CORRUPTED;
  }
  for (UINT32 PageIndex = 0; PageIndex < PageCount; PageIndex++) {
    const PAGE_INFO *Page = nullptr;
    // Page offsets count from the start of the setup data, not from the page table, hence the
    // separate Bytes and Size arguments.
    if (EFI_ERROR(GetPageInfo(PageTable, PageTableSize, Bytes, Size, PageIndex, &Page))) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT32 ControlCount = 0;
    // The checks here demand no alignment of page records, so the field is copied out rather than
    // loaded directly.
    CopyMem(&ControlCount, &Page->ControlCount, sizeof(ControlCount));
    for (UINT32 ControlIndex = 0; ControlIndex < ControlCount; ControlIndex++) {
      UINT32 ControlOffset = 0;
      const CONTROL_INFO *Control = nullptr;
      // A page stores control offsets relative to the control data, so the two lookups use
      // different bases.
      if (EFI_ERROR(GetPageControlOffset(Page, ControlIndex, &ControlOffset)) ||
          EFI_ERROR(GetControlInfo(ControlData, ControlDataSize, ControlOffset, &Control))) {
        return EFI_VOLUME_CORRUPTED;
      }
    }
  }

  UINT32 Count = 0;
  if (EFI_ERROR(CheckTableRecords(Bytes + Header.VariableTableOffset, Size - Header.VariableTableOffset,
                                  sizeof(VARIABLE_INFO), &Count))) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (EFI_ERROR(CheckTableRecords(Bytes + Header.SpecialControlTableOffset,
                                  Size - Header.SpecialControlTableOffset, sizeof(SPECIAL_CONTROL),
                                  &Count))) {
    return EFI_VOLUME_CORRUPTED;
  }

  // Page ids are read both through their offsets and as an array from the first record, so the
  // records must lie back to back.
  const UINT8 *PageIdTable = Bytes + Header.PageIdTableOffset;
  UINTN PageIdTableSize = Size - Header.PageIdTableOffset;
  if (EFI_ERROR(CheckTableRecords(PageIdTable, PageIdTableSize, sizeof(PAGE_ID_INFO), &Count))) {
    return EFI_VOLUME_CORRUPTED;
  }
  const PAGE_ID_INFO *First = nullptr;
  for (UINT32 Index = 0; Index < Count; Index++) {
    const PAGE_ID_INFO *PageId = nullptr;
    if (EFI_ERROR(GetPageIdInfo(PageIdTable, PageIdTableSize, Index, &PageId))) {
      return EFI_VOLUME_CORRUPTED;
    }
    // Record 0 sets the base and record k must then lie k * 20 bytes after it; record 2, for
    // example, must start 40 bytes after record 0. An empty table passes.
    if (Index == 0) {
      First = PageId;
    } else if (reinterpret_cast<const UINT8 *>(PageId) !=
               reinterpret_cast<const UINT8 *>(First) + static_cast<UINTN>(Index) * sizeof(PAGE_ID_INFO)) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FindSetupData(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  EFI_GUID FileName;

  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (LoadedImage == nullptr) {
    return EFI_NOT_FOUND;
  }
  Status = gBS->HandleProtocol(LoadedImage->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid,
                               reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Volume == nullptr) {
    return EFI_NOT_FOUND;
  }

  // The file's name is the GUID of the firmware-file node that starts the image's FilePath.
  const EFI_DEVICE_PATH_PROTOCOL *Node = LoadedImage->FilePath;
  // The length is stored low byte first, so bytes 0x14 and 0x00 mean 20: the 4-byte node header
  // plus the 16-byte GUID. A shorter node is refused because the copy below would read past its
  // end.
  if (Node == nullptr || Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP ||
      static_cast<UINTN>(Node->Length[0] | (Node->Length[1] << 8)) < kFirmwareFileNodeSize) {
    return EFI_NOT_FOUND;
  }
  CopyMem(&FileName, reinterpret_cast<const UINT8 *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL),
          sizeof(FileName));

  for (UINTN Instance = 0; Instance < kMaxSectionInstances; Instance++) {
    // A null buffer pointer asks ReadSection to allocate the buffer from pool, and the caller then
    // has to free it.
    VOID *Buffer = nullptr;
    UINTN BufferSize = 0;
    UINT32 AuthenticationStatus = 0;
    Status = Volume->ReadSection(Volume, &FileName, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Buffer,
                                 &BufferSize, &AuthenticationStatus);
    // Running out of instances also arrives here as an error, so this is the usual exit when no
    // section carries the GUID.
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // EFI_ERROR lets warning codes through, so success is tested explicitly. The size test comes
    // before the compare, which reads 16 bytes of the buffer.
    if (Status == EFI_SUCCESS && Buffer != nullptr && BufferSize >= sizeof(EFI_GUID) &&
        CompareMem(Buffer, &gSetupDataSectionGuid, sizeof(EFI_GUID)) == 0) {
      // The live tables may still point into the previous section, so this call has to precede the
      // freeing of that buffer.
      DropBorrowedEngineTables();
      FreePoolAndClear(&gSetupDataBuffer);
      gSetupDataBuffer = Buffer;
      gSetupDataBufferSize = BufferSize;
      // This points inside gSetupDataBuffer and must never be freed itself. A section holding just
      // the GUID leaves a size of 0, which ValidateSetupData later refuses as shorter than the
      // header.
      gSetupData = static_cast<UINT8 *>(Buffer) + sizeof(EFI_GUID);
      gSetupDataSize = BufferSize - sizeof(EFI_GUID);
      return EFI_SUCCESS;
    }
    FreePoolAndClear(&Buffer);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS IndexSetupData(VOID) {
  if (gSetupData == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Status = ValidateSetupData(gSetupData, gSetupDataSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Validation and this allocation are the only steps that can fail, and both precede the first
  // change to a global. A failed call therefore leaves an earlier index as it was.
  VOID *Progress = AllocateZeroPool(PROGRESS_RECORD_SIZE);
  if (Progress == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePoolAndClear(&gProgressRecord);
  gProgressRecord = Progress;

  UINT8 *Bytes = static_cast<UINT8 *>(gSetupData);
  UINTN Size = gSetupDataSize;
  SETUP_DATA_HEADER Header = ReadHeader(Bytes);
  gSetupDataBase = Bytes;
  gSetupDataBaseSize = Size;
  gScreenStrings = reinterpret_cast<SCREEN_STRINGS *>(Bytes + Header.ScreenStringsOffset);
  gCompiledPageTable = Bytes + Header.PageTableOffset;
  gCompiledPageTableSize = Size - Header.PageTableOffset;
  gCompiledControlData = Bytes + Header.ControlDataOffset;
  gCompiledControlDataSize = Size - Header.ControlDataOffset;
  gCompiledVariableTable = Bytes + Header.VariableTableOffset;
  gCompiledVariableTableSize = Size - Header.VariableTableOffset;
  gPackageLengthTable = reinterpret_cast<PACKAGE_LENGTH_ENTRY *>(Bytes + Header.PackageLengthTableOffset);
  // The package lengths end where the special-control table starts. Offsets 0x100 and 0x118 are 24
  // bytes apart and give 3 entries; a remainder smaller than one entry is dropped.
  gPackageLengthCount = (Header.SpecialControlTableOffset - Header.PackageLengthTableOffset) /
                        sizeof(PACKAGE_LENGTH_ENTRY);
  gSpecialControlTable = Bytes + Header.SpecialControlTableOffset;
  gSpecialControlTableSize = Size - Header.SpecialControlTableOffset;
  gCompiledPageIdTable = Bytes + Header.PageIdTableOffset;
  gCompiledPageIdTableSize = Size - Header.PageIdTableOffset;

  const PAGE_ID_INFO *First = nullptr;
  // Validation accepts a page-id table without records, so a failed lookup of record 0 is no error
  // here and leaves both first-record pointers null.
  gCompiledFirstPageIdInfo = nullptr;
  if (!EFI_ERROR(GetPageIdInfo(gCompiledPageIdTable, gCompiledPageIdTableSize, 0, &First))) {
    gCompiledFirstPageIdInfo = const_cast<PAGE_ID_INFO *>(First);
  }
  gFirstPageIdInfo = gCompiledFirstPageIdInfo;

  // The live tables start at the compiled ones, which they borrow; merged tables the engine
  // held before are its own and are freed.
  ReleaseEngineTables();
  // Assigned only after the release above; earlier, these lines would overwrite the pointers to
  // the merged tables before they could be freed.
  gPageTable = gCompiledPageTable;
  gPageTableSize = gCompiledPageTableSize;
  gControlData = gCompiledControlData;
  gControlDataSize = gCompiledControlDataSize;
  gVariableTable = gCompiledVariableTable;
  gVariableTableSize = gCompiledVariableTableSize;
  gPageIdTable = gCompiledPageIdTable;
  gPageIdTableSize = gCompiledPageIdTableSize;
  return EFI_SUCCESS;
}

EFI_STATUS GetPageInfo(UINT32 PageIndex, const PAGE_INFO **PageInfo) {
  if (PageInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const VOID *Table = nullptr;
  UINTN TableSize = 0;
  const VOID *Base = nullptr;
  UINTN BaseSize = 0;
  // The live table wins and the compiled one is the fallback. Even for a live table, the page
  // records are looked up against the whole setup data, so gSetupData must be set as well.
  if (gPageTable != nullptr) {
    Table = gPageTable;
    TableSize = gPageTableSize;
    Base = gSetupData;
    BaseSize = gSetupDataSize;
  } else if (gCompiledPageTable != nullptr) {
    Table = gCompiledPageTable;
    TableSize = gCompiledPageTableSize;
    Base = gSetupDataBase;
    BaseSize = gSetupDataBaseSize;
  } else {
    return EFI_NOT_READY;
  }
  if (Base == nullptr) {
    return EFI_NOT_READY;
  }
  UINT32 Count = 0;
  EFI_STATUS Status = GetOffsetTableCount(Table, TableSize, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Tested here so that an index out of range gives EFI_INVALID_PARAMETER, distinct from a record
  // that does not fit.
  if (PageIndex >= Count) {
    return EFI_INVALID_PARAMETER;
  }
  return GetPageInfo(Table, TableSize, Base, BaseSize, PageIndex, PageInfo);
}

// Any failure, including an index out of range, reads as not modal, so callers cannot tell a
// missing page from an ordinary one.
BOOLEAN IsModalPage(UINT32 PageIndex) {
  const PAGE_INFO *Page = nullptr;
  if (gSetupData == nullptr || EFI_ERROR(GetPageInfo(PageIndex, &Page))) {
    return FALSE;
  }
  UINT32 Flags = 0;
  CopyMem(&Flags, &Page->PageFlags, sizeof(Flags));
  return (Flags & PAGE_FLAG_MODAL_FORM) != 0 ? TRUE : FALSE;
}

const SPECIAL_CONTROL *GetSpecialControl(UINT32 Index) {
  const VOID *Record = nullptr;
  UINTN Available = 0;
  // The size test ensures that a caller can read all 104 bytes of the returned record. The pointer
  // leads into the setup data and must not be freed or kept beyond it.
  if (gSpecialControlTable == nullptr ||
      EFI_ERROR(GetOffsetTableEntry(gSpecialControlTable, gSpecialControlTableSize, Index, &Record,
                                    &Available)) ||
      Available < sizeof(SPECIAL_CONTROL)) {
    return nullptr;
  }
  return static_cast<const SPECIAL_CONTROL *>(Record);
}

VOID ResetSetupDataState(VOID) {
  // Only the progress record is freed; the other pointers are borrowed and just cleared. The live
  // tables, gSetupData and gSetupDataBuffer belong to the engine state and keep their values here.
  FreePoolAndClear(&gProgressRecord);
  gSetupDataBase = nullptr;
  gSetupDataBaseSize = 0;
  gScreenStrings = nullptr;
  gCompiledPageTable = nullptr;
  gCompiledPageTableSize = 0;
  gCompiledControlData = nullptr;
  gCompiledControlDataSize = 0;
  gCompiledVariableTable = nullptr;
  gCompiledVariableTableSize = 0;
  gPackageLengthTable = nullptr;
  gPackageLengthCount = 0;
  gSpecialControlTable = nullptr;
  gSpecialControlTableSize = 0;
  gCompiledPageIdTable = nullptr;
  gCompiledPageIdTableSize = 0;
  gCompiledFirstPageIdInfo = nullptr;
  gFirstPageIdInfo = nullptr;
}

// Writes into the section buffer itself, so the new ids survive another IndexSetupData on the same
// buffer. After FindSetupData loads a fresh section and it is indexed, this has to run again.
VOID UseEngineScreenStrings(VOID) {
  if (gScreenStrings == nullptr) {
    return;
  }
  UINT16 Id = 0;
  CopyMem(&Id, &gScreenStrings->TitleStringId, sizeof(Id));
  if (Id != ENGINE_SCREEN_TITLE_STRING_ID) {
    Id = ENGINE_SCREEN_TITLE_STRING_ID;
    CopyMem(&gScreenStrings->TitleStringId, &Id, sizeof(Id));
  }
  CopyMem(&Id, &gScreenStrings->FooterStringId, sizeof(Id));
  if (Id != ENGINE_SCREEN_FOOTER_STRING_ID) {
    Id = ENGINE_SCREEN_FOOTER_STRING_ID;
    CopyMem(&gScreenStrings->FooterStringId, &Id, sizeof(Id));
  }
}
