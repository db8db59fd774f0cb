// The path-based file layer: built-in files, "file://" paths over the file systems, and the
// device opener for file systems, firmware volumes, block devices, memory ranges and load-file
// devices.
#include "gui/resources/PathFile.h"

#include "gui/gfx/SkStream.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"
#include "platform/Protocol/LoadedImage.h"

// The built-in font, compiled in from the font package at build time.
extern const UINT8 gBuiltInFontData[];
extern const UINT32 gBuiltInFontSize;

// OpenPathFile compares these names exactly and case-sensitively. An opened built-in file points
// straight at the table's data, so the arrays must outlive every PATH_FILE made from them.
const BUILT_IN_FILE gBuiltInFiles[] = {
    {"DroidSans.ttf", gBuiltInFontData, gBuiltInFontSize},
};
const UINTN gBuiltInFileCount = sizeof(gBuiltInFiles) / sizeof(gBuiltInFiles[0]);

// Pool-allocated string that OpenDeviceFile puts in front of paths without a ':'. While it is null
// such paths are refused; ResetPathFileState frees it.
CHAR8 *gCurrentDirectory = nullptr;

namespace {

// The tags around a device file's body: the bytes "AFMK" in the 8-byte slot before it and "VZMD"
// in the 8-byte slot after it.
constexpr UINTN kTagSlot = 8;
// Pointers handed out by this layer aim at the body, 8 bytes into this block, so freeing has to
// step back by one slot first.
constexpr UINTN kDeviceFileBlockSize = kTagSlot + sizeof(DEVICE_FILE) + kTagSlot;
// Pins the layout at 8 + 264 + 8 = 280 bytes; a change to DEVICE_FILE that alters its size stops
// the build here.
static_assert(kDeviceFileBlockSize == 280);
// Four characters without a NUL. They fill the first half of the slot, and the other four bytes
// stay zero and are not checked.
constexpr CHAR8 kHeadTag[4] = {'A', 'F', 'M', 'K'};
constexpr CHAR8 kTailTag[4] = {'V', 'Z', 'M', 'D'};

// Longest candidate of a "file://" open, and longest UTF-16 file path, NUL included.
constexpr UINTN kCandidateSize = 512;
// AsciiStrnLenS gives this limit back when it finds no NUL in time, so the longest accepted path
// has 511 characters.
constexpr UINTN kMaxFilePathCharacters = 512;

constexpr EFI_SECTION_TYPE kUserInterfaceSection = 0x15;
// Section type that public opens hand the device opener (they only open file-system files).
constexpr UINT8 kPathFileSectionType = 3;

// The handle lists behind the device indexes, in LocateHandleBuffer's order.
struct HANDLE_LIST {
  EFI_HANDLE *Handles;
  UINTN Count;
};

// Rebuilt by RefreshDeviceHandles on each device open. FileSystemInfo runs parallel to
// FileSystems: entry n describes handle n, and FileSystems.Count is the length of both, so the two
// must be replaced together.
struct PATH_FILE_STATE {
  HANDLE_LIST FileSystems;
  EFI_FILE_SYSTEM_INFO **FileSystemInfo;  // One per file system; null where unreadable.
  HANDLE_LIST BlockDevices;
  HANDLE_LIST FirmwareVolumes;
  HANDLE_LIST LoadFiles;
};

PATH_FILE_STATE sState = {};

// The gate of the device-level functions. It reads the slot before the pointer and the bytes just
// past the body, so a non-null argument must point where both can be read.
BOOLEAN IsDeviceFile(const DEVICE_FILE *DeviceFile) {
  if (DeviceFile == nullptr) {
    return FALSE;
  }
  const UINT8 *Body = reinterpret_cast<const UINT8 *>(DeviceFile);
  return CompareMem(Body - kTagSlot, kHeadTag, sizeof(kHeadTag)) == 0 &&
         CompareMem(Body + sizeof(DEVICE_FILE), kTailTag, sizeof(kTailTag)) == 0;
}

CHAR8 LowerAscii(CHAR8 Character) {
  return (Character >= 'A' && Character <= 'Z') ? static_cast<CHAR8>(Character - 'A' + 'a') : Character;
}

BOOLEAN IsDigit(CHAR8 Character) { return Character >= '0' && Character <= '9'; }

// The terminator ends the search before it is compared, so asking for '\0' gives null.
const CHAR8 *FindCharacter(const CHAR8 *Text, CHAR8 Wanted) {
  for (; *Text != '\0'; Text++) {
    if (*Text == Wanted) {
      return Text;
    }
  }
  return nullptr;
}

// Count is cleared along with the pointer, so that HandleAt answers null for each index of a freed
// list.
VOID FreeHandleList(HANDLE_LIST *List) {
  FreePoolAndClear(&List->Handles);
  List->Count = 0;
}

// Replaces the list's old contents. A failed lookup, including the ordinary case of no such
// device, leaves an empty list and is not reported to the caller.
VOID LocateList(EFI_GUID *Protocol, HANDLE_LIST *List) {
  FreeHandleList(List);
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &List->Count, &List->Handles))) {
    List->Handles = nullptr;
    List->Count = 0;
  }
}

// Needs the FileSystems.Count that was in force when the array was made, so it has to run before
// that list is freed or replaced; otherwise records leak or the loop leaves the array.
VOID FreeFileSystemInfo() {
  if (sState.FileSystemInfo != nullptr) {
    for (UINTN Index = 0; Index < sState.FileSystems.Count; Index++) {
      FreePoolAndClear(&sState.FileSystemInfo[Index]);
    }
  }
  FreePoolAndClear(&sState.FileSystemInfo);
}

// GetInfo into a new buffer: the size probe, then the real call.
EFI_STATUS GetInfoAlloc(EFI_FILE_PROTOCOL *File, EFI_GUID *Type, VOID **Info) {
  *Info = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = File->GetInfo(File, Type, &Size, nullptr);
  // A zero-sized probe is expected to fail with "too small" and to report the size needed. Success
  // here would mean there is no size to allocate, so it is turned into a device error.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  VOID *Buffer = AllocateZeroPool(Size);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = File->GetInfo(File, Type, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    FreePool(Buffer);
    return Status;
  }
  *Info = Buffer;
  return EFI_SUCCESS;
}

// The decimal index that begins at the first digit of the device part; MAX_UINTN when there is
// none or it is too large to be an index.
UINTN DeviceIndex(const CHAR8 *DevicePart) {
  // Letters before the number are skipped and whatever follows it is ignored: both "fs12" and
  // "fs12x" give 12.
  const CHAR8 *Digit = DevicePart;
  while (*Digit != '\0' && !IsDigit(*Digit)) {
    Digit++;
  }
  if (*Digit == '\0') {
    return MAX_UINTN;
  }
  UINTN Index = 0;
  for (; IsDigit(*Digit); Digit++) {
    // Tested before the multiplication, so the value cannot overflow. At 100000 one more digit is
    // still taken, which makes 1000009 the largest result; a further digit gives MAX_UINTN.
    if (Index > 100000) {
      return MAX_UINTN;
    }
    Index = Index * 10 + static_cast<UINTN>(*Digit - '0');
  }
  return Index;
}

// The handle at Index of a list, or null.
EFI_HANDLE HandleAt(const HANDLE_LIST &List, UINTN Index) {
  // The MAX_UINTN that DeviceIndex returns for a missing number is never below Count, so it ends
  // up as null here too.
  return Index < List.Count ? List.Handles[Index] : nullptr;
}

// TRUE when a volume label begins with the device part: low bytes compared with case, an
// underscore in the device part standing for a space in the label.
BOOLEAN LabelMatches(const EFI_FILE_SYSTEM_INFO *Info, const CHAR8 *DevicePart) {
  // The label lies inside the record; never read past its stated size.
  UINTN Characters = Info->Size > SIZE_OF_EFI_FILE_SYSTEM_INFO
                         ? static_cast<UINTN>((Info->Size - SIZE_OF_EFI_FILE_SYSTEM_INFO) / sizeof(CHAR16))
                         : 0;
  // Only the device part has to run out, which makes this a prefix test: "MY_DISK" matches the
  // label "MY DISK 2", while a label that ends early fails on its NUL or on the record's bound.
  for (UINTN Index = 0; DevicePart[Index] != '\0'; Index++) {
    if (Index >= Characters) {
      return FALSE;
    }
    CHAR8 Label = static_cast<CHAR8>(Info->VolumeLabel[Index] & 0xFF);
    CHAR8 Wanted = DevicePart[Index] == '_' ? ' ' : DevicePart[Index];
    if (Label != Wanted) {
      return FALSE;
    }
  }
  return TRUE;
}

// Frees what a device body owns (not the block itself).
VOID ReleaseBody(DEVICE_FILE *Body) {
  // Data is pool memory only for these kinds. For a memory range it points at the mapped range
  // itself, and a firmware volume file has a buffer of its own only once ReadDeviceFile has loaded
  // it, which BufferOwned records.
  if (Body->Kind == DeviceFileLoadFile || (Body->Kind == DeviceFileFirmwareVolume && Body->BufferOwned)) {
    FreePoolAndClear(&Body->Data);
  }
  Body->Data = nullptr;
  if (Body->File != nullptr) {
    (void)Body->File->Close(Body->File);  // A read-only handle: nothing is lost if this fails.
    Body->File = nullptr;
  }
  // FilePart points into PathCopy or at a string literal, so it is only cleared below and not
  // freed.
  FreePoolAndClear(&Body->DevicePath);
  FreePoolAndClear(&Body->PathCopy);
  FreePoolAndClear(&Body->FileInfo);
  FreePoolAndClear(&Body->FileSystemInfo);
  Body->FilePart = nullptr;
}

// Ends the life of the body. Callers must not use the pointer afterwards; both the failure path of
// OpenDeviceFile and CloseDeviceFile come through here.
VOID FreeDeviceBlock(DEVICE_FILE *Body) {
  ReleaseBody(Body);
  UINT8 *Block = reinterpret_cast<UINT8 *>(Body) - kTagSlot;
  ZeroMem(Block, kDeviceFileBlockSize);  // Clears the tags: a stale handle is refused.
  FreePool(Block);
}

/**
  TRUE when [Start, Start + Length) lies in memory that the board's memory map describes. With
  Length 0 the range runs to the end of the mapped memory that holds Start; *Length receives it.
**/
BOOLEAN ConfineToMappedMemory(UINT64 Start, UINT64 *Length) {
  UINTN MapSize = 0;
  UINTN MapKey = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  EFI_MEMORY_DESCRIPTOR *Map = nullptr;
  // Size probe: with no buffer the firmware reports the bytes needed and the stride of its
  // descriptors.
  EFI_STATUS Status = gBS->GetMemoryMap(&MapSize, nullptr, &MapKey, &DescriptorSize, &Version);
  // The map can grow between two calls, so a "too small" answer is retried with a new buffer, at
  // most four times.
  for (UINTN Attempt = 0; Status == EFI_BUFFER_TOO_SMALL && Attempt < 4; Attempt++) {
    FreePoolAndClear(&Map);
    // Allocating the buffer may itself split a free range and add descriptors, so room for four
    // more is requested.
    MapSize += 4 * (DescriptorSize != 0 ? DescriptorSize : sizeof(EFI_MEMORY_DESCRIPTOR));
    Map = static_cast<EFI_MEMORY_DESCRIPTOR *>(AllocatePool(MapSize));
    if (Map == nullptr) {
      return FALSE;
    }
    Status = gBS->GetMemoryMap(&MapSize, Map, &MapKey, &DescriptorSize, &Version);
  }
  // Descriptors are stepped over with the firmware's stride, which may be larger than the
  // structure known here but must not be smaller.
  if (EFI_ERROR(Status) || DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    FreePoolAndClear(&Map);
    return FALSE;
  }
  UINTN Count = MapSize / DescriptorSize;
  // Walk the mapped run from Start: each step finds the descriptor that holds the cursor.
  UINT64 Cursor = Start;
  // End 0 stands for an open-ended range. A real range cannot produce it unnoticed: a sum that
  // wraps to 0 is below Start and is refused next.
  UINT64 End = *Length != 0 ? Start + *Length : 0;
  if (*Length != 0 && End < Start) {
    FreePoolAndClear(&Map);
    return FALSE;  // Wraps around the address space.
  }
  BOOLEAN Found = TRUE;
  // Each round moves the cursor to the end of the descriptor holding it, in whatever order the map
  // lists them. With descriptors 0x1000-0x3000 and 0x3000-0x8000, Start 0x2000 and Length 0, the
  // cursor goes to 0x3000, then 0x8000, finds nothing more, and Length becomes 0x6000.
  while (Found && (End == 0 || Cursor < End)) {
    Found = FALSE;
    for (UINTN Index = 0; Index < Count; Index++) {
      const EFI_MEMORY_DESCRIPTOR *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(
          reinterpret_cast<const UINT8 *>(Map) + Index * DescriptorSize);
      UINT64 First = Descriptor->PhysicalStart;
      // A descriptor whose end does not fit in 64 bits is passed over, so that the sum for Last
      // cannot wrap.
      if (Descriptor->NumberOfPages > (MAX_UINT64 - First) / EFI_PAGE_SIZE) {
        continue;
      }
      UINT64 Last = First + Descriptor->NumberOfPages * EFI_PAGE_SIZE;
      if (Cursor >= First && Cursor < Last) {
        Cursor = Last;
        Found = TRUE;
        break;
      }
    }
  }
  FreePoolAndClear(&Map);
  if (End == 0) {
    if (Cursor == Start) {
      return FALSE;  // Start itself is not mapped.
    }
    *Length = Cursor - Start;
    return TRUE;
  }
  // A gap in the map stops the walk early and leaves the cursor below End, which refuses the
  // range.
  return Cursor >= End;
}

// Reads the hexadecimal number after the first ':' of Text and, through Second, the one after
// the next ':' (0 when absent).
VOID ParseRange(const CHAR8 *FilePart, UINT64 *First, UINT64 *Second) {
  *First = AsciiStrHexToUint64(FilePart);
  *Second = 0;
  // The text here starts behind the device part's own ':', so "a:1000:200" arrives as "1000:200"
  // and gives First 0x1000 and Second 0x200.
  const CHAR8 *Colon = FindCharacter(FilePart, ':');
  if (Colon != nullptr) {
    *Second = AsciiStrHexToUint64(Colon + 1);
  }
}

// The GUID text of a file agrees with Name up to the end of the shorter, ignoring case and '-'.
BOOLEAN GuidTextMatches(const EFI_GUID *Guid, const CHAR8 *Name) {
  // Room for the 36 characters and the NUL.
  CHAR8 Text[40];
  (void)AsciiFormatString(Text, sizeof(Text), "%g", Guid);  // Always 36 characters.
  const CHAR8 *Left = Text;
  const CHAR8 *Right = Name;
  for (;;) {
    // Dashes are skipped on both sides before each comparison, so the name may carry them anywhere
    // or leave them out.
    while (*Left == '-') {
      Left++;
    }
    while (*Right == '-') {
      Right++;
    }
    // Running out on either side counts as a match: "12ab34cd5" finds the GUID 12AB34CD-5678-...
    // An empty name would match every file, which is why OpenFirmwareVolumeFile handles it before
    // searching.
    if (*Left == '\0' || *Right == '\0') {
      return TRUE;
    }
    if (LowerAscii(*Left) != LowerAscii(*Right)) {
      return FALSE;
    }
    Left++;
    Right++;
  }
}

// The file's user-interface section, narrowed to 8 bits, equals Name ignoring case.
BOOLEAN UiNameMatches(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv, const EFI_GUID *FileName, const CHAR8 *Name) {
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  // Buffer starts as null, which makes the firmware allocate it from pool; it is freed below once
  // the comparison is done.
  if (EFI_ERROR(Fv->ReadSection(Fv, FileName, kUserInterfaceSection, 0, &Buffer, &Size, &Authentication)) ||
      Buffer == nullptr) {
    return FALSE;
  }
  const CHAR16 *Text = static_cast<const CHAR16 *>(Buffer);
  UINTN Characters = Size / sizeof(CHAR16);
  BOOLEAN Same = TRUE;
  UINTN Index = 0;
  for (; Name[Index] != '\0'; Index++) {
    // The section's size bounds the text, so a name that lacks its NUL is not read past its end.
    if (Index >= Characters || LowerAscii(static_cast<CHAR8>(Text[Index] & 0xFF)) != LowerAscii(Name[Index])) {
      Same = FALSE;
      break;
    }
  }
  // Name is used up here. A further non-NUL character means a longer section name, while a section
  // that simply ends at this point still matches.
  if (Same && Index < Characters && Text[Index] != 0) {
    Same = FALSE;  // The UI name is longer.
  }
  FreePool(Buffer);
  return Same;
}

// The open of one file-system candidate, wrapped as a device PATH_FILE.
PATH_FILE *WrapDeviceFile(DEVICE_FILE *Device, UINT16 Flags) {
  // Takes ownership of Device: it either ends up in the returned PATH_FILE or is closed when the
  // wrapper cannot be allocated. A null from a failed open is passed through as null.
  if (Device == nullptr) {
    return nullptr;
  }
  PATH_FILE *File = static_cast<PATH_FILE *>(AllocateZeroPool(sizeof(PATH_FILE)));
  if (File == nullptr) {
    (void)CloseDeviceFile(Device);  // Always succeeds for a handle of this layer.
    return nullptr;
  }
  File->Kind = PathFileDevice;
  File->Mode = Flags;
  // The size is measured once, at open; PortSize later answers from the stored value.
  UINT64 Size = GetDeviceFileSize(Device);
  File->Size = static_cast<UINT32>(Size);
  File->Device = Device;
  return File;
}

// Writes "fs<Index>:" + Separator + Rest into the candidate buffer; FALSE when it does not fit.
BOOLEAN BuildCandidate(CHAR8 *Candidate, UINTN Index, const CHAR8 *Rest, const CHAR8 *Separator = "\\") {
  // For index 2 and Rest "efi\logo.png" this writes the five characters "fs2:\", and the rest is
  // copied behind them.
  UINTN Written = AsciiFormatString(Candidate, kCandidateSize, "fs%d:%a", static_cast<INT32>(Index), Separator);
  UINTN RestLength = AsciiStrLen(Rest);
  // The extra one is the NUL, which the copy below takes along with the text.
  if (Written + RestLength + 1 > kCandidateSize) {
    return FALSE;
  }
  CopyMem(Candidate + Written, Rest, RestLength + 1);
  return TRUE;
}

// "fs" (either case), decimal digits, ":\" and at least one more character.
BOOLEAN NamesOwnFileSystem(const CHAR8 *Rest) {
  // The tests run from left to right and stop at the first mismatch, so a shorter string is not
  // read past its NUL.
  if (LowerAscii(Rest[0]) != 'f' || LowerAscii(Rest[1]) != 's' || !IsDigit(Rest[2])) {
    return FALSE;
  }
  UINTN Index = 2;
  while (IsDigit(Rest[Index])) {
    Index++;
  }
  // A '\' is required after the colon; "fs0:/x" is not taken for a path with its own file system.
  return Rest[Index] == ':' && Rest[Index + 1] == '\\' && Rest[Index + 2] != '\0';
}

PATH_FILE *OpenFileUrl(const CHAR8 *Rest, UINT16 Flags) {
  // Passes just the read and write bits to the file system; the full flags are kept in the
  // PATH_FILE's Mode.
  UINT64 Mode = Flags & (PATH_FILE_READ | PATH_FILE_WRITE);
  CHAR8 Candidate[kCandidateSize];
  UINTN OwnIndex = MAX_UINTN;
  DEVICE_FILE *Device = nullptr;
  // The 8 bytes cover "fs", ':', '\' and the NUL, leaving three for the index digits.
  // BuildCandidate checks again for longer indexes.
  if (AsciiStrLen(Rest) + 8 > kCandidateSize) {
    return nullptr;  // Longer than any candidate can hold.
  }
  // 1. The volume the driver was loaded from.
  if (gImageHandle != nullptr) {
    // The search below compares handles with sState.FileSystems, so the list has to be current
    // before it starts.
    RefreshDeviceHandles();
    EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid,
                                       reinterpret_cast<VOID **>(&Image))) &&
        Image != nullptr) {
      for (UINTN Index = 0; Index < sState.FileSystems.Count; Index++) {
        // The loaded image records the handle of the device it came from; its place in the list
        // gives the number for the "fs" candidate.
        if (sState.FileSystems.Handles[Index] == Image->DeviceHandle) {
          OwnIndex = Index;
          break;
        }
      }
    }
    if (OwnIndex != MAX_UINTN && BuildCandidate(Candidate, OwnIndex, Rest)) {
      Device = OpenDeviceFile(Candidate, Mode, kPathFileSectionType);
    }
  }
  // 2. A path that names its own file system.
  if (Device == nullptr && NamesOwnFileSystem(Rest)) {
    Device = OpenDeviceFile(Rest, Mode, kPathFileSectionType);
  }
  // 3. Every other volume in turn: the path itself, or, when it names a volume of its own, the
  // path on that volume ("fs3:\logo.png" is tried as \logo.png on each volume).
  if (Device == nullptr) {
    // With an image handle, step 1 has already refreshed the lists during this call.
    if (gImageHandle == nullptr) {
      RefreshDeviceHandles();
    }
    const CHAR8 *OnVolume = Rest;
    const CHAR8 *Separator = "\\";
    if (NamesOwnFileSystem(Rest)) {
      // Steps just past the ':' and keeps the '\' that follows it, so the separator must be empty:
      // for "fs3:\logo.png" the candidate on volume 0 is "fs0:\logo.png".
      OnVolume = FindCharacter(Rest, ':') + 1;
      Separator = "";
    }
    // Read once, because each OpenDeviceFile call in the loop rebuilds the list. Should the list
    // shrink meanwhile, an index beyond it fails in HandleAt.
    UINTN Count = sState.FileSystems.Count;
    for (UINTN Index = 0; Index < Count && Device == nullptr; Index++) {
      if (Index != OwnIndex && BuildCandidate(Candidate, Index, OnVolume, Separator)) {
        Device = OpenDeviceFile(Candidate, Mode, kPathFileSectionType);
      }
    }
  }
  return WrapDeviceFile(Device, Flags);
}

// The SK_FILE_PORT of the graphics layer's file streams over this layer.
void *PortOpen(void *, const char *Path) { return OpenPathFileForRead(Path); }

// All or nothing: the result is Size or 0, since ReadPathFile does not report partial reads. Sizes
// beyond 32 bits are refused before the cast can cut them.
size_t PortRead(void *, void *File, void *Buffer, size_t Size) {
  if (Size > 0xFFFFFFFFULL) {
    return 0;
  }
  return ReadPathFile(static_cast<PATH_FILE *>(File), Buffer, static_cast<UINT32>(Size));
}

// Origin 1 makes the move relative to the current position; a skip past the end is refused and
// leaves the position where it was.
bool PortSkip(void *, void *File, uint64_t Count) {
  return Count <= 0xFFFFFFFFULL &&
         !EFI_ERROR(SeekPathFile(static_cast<PATH_FILE *>(File), static_cast<UINT32>(Count), 1));
}

// A memory file keeps its position in the PATH_FILE, a device file in the DEVICE_FILE and its
// firmware handle, so each is rewound in its own place.
bool PortRewind(void *, void *File) {
  PATH_FILE *Path = static_cast<PATH_FILE *>(File);
  if (Path->Kind == PathFileMemory) {
    Path->Position = 0;
    return true;
  }
  return !EFI_ERROR(SeekDeviceFile(Path->Device, 0, 0));
}

uint64_t PortSize(void *, void *File) { return static_cast<PATH_FILE *>(File)->Size; }

void PortClose(void *, void *File) { ClosePathFile(static_cast<PATH_FILE *>(File)); }

const SK_FILE_PORT kPathFilePort = {PortOpen, PortRead, PortSkip, PortRewind, PortSize, PortClose, nullptr};

}  // namespace

//
// Public level.
//

PATH_FILE *OpenPathFile(const CHAR8 *Path, UINT16 Flags) {
  if (Path == nullptr) {
    return nullptr;
  }
  // At least four characters are known to exist before they are read; the later indexes are
  // reached only while the preceding character matched and so was not the NUL.
  if (AsciiStrnLenS(Path, 5) >= 4 && LowerAscii(Path[0]) == 'f' && LowerAscii(Path[1]) == 'i' &&
      LowerAscii(Path[2]) == 'l' && LowerAscii(Path[3]) == 'e' && Path[4] == ':' && Path[5] == '/' &&
      Path[6] == '/') {
    return OpenFileUrl(Path + 7, Flags);
  }
  for (UINTN Index = 0; Index < gBuiltInFileCount; Index++) {
    if (AsciiStrCmp(Path, gBuiltInFiles[Index].Name) == 0) {
      PATH_FILE *File = static_cast<PATH_FILE *>(AllocateZeroPool(sizeof(PATH_FILE)));
      if (File == nullptr) {
        return nullptr;
      }
      File->Kind = PathFileMemory;
      // Borrowed from the table, not copied; ClosePathFile frees only the PATH_FILE.
      File->Data = gBuiltInFiles[Index].Data;
      File->Size = gBuiltInFiles[Index].Size;
      File->Mode = Flags;
      return File;
    }
  }
  return nullptr;
}

PATH_FILE *OpenPathFileForRead(const CHAR8 *Path) { return OpenPathFile(Path, PATH_FILE_READ); }

// Returns either Count or 0. A request that reaches past the end is not shortened, so callers must
// ask for no more than what is left.
UINT32 ReadPathFile(PATH_FILE *File, VOID *Buffer, UINT32 Count) {
  if (File == nullptr || Buffer == nullptr) {
    return 0;
  }
  if (File->Kind == PathFileMemory) {
    // Comparing with the remainder avoids an overflowing Position + Count. With Size 100 and
    // Position 90, a request for 20 gives 0 and the position stays at 90.
    if (File->Position > File->Size || Count > File->Size - File->Position) {
      return 0;
    }
    CopyMem(Buffer, File->Data + File->Position, Count);
    File->Position += Count;
    return Count;
  }
  // ReadDeviceFile may change its count, so it gets a local copy. A short file-system read comes
  // back as an error, hence Count is the true amount on success.
  UINTN Read = Count;
  if (EFI_ERROR(ReadDeviceFile(File->Device, Buffer, &Read))) {
    return 0;
  }
  return Count;
}

EFI_STATUS SeekPathFile(PATH_FILE *File, UINT32 Offset, UINT32 Origin) {
  if (File == nullptr || Origin > 2) {
    return EFI_INVALID_PARAMETER;
  }
  // Device files follow SeekDeviceFile's rules and status codes, which differ from those below.
  if (File->Kind == PathFileDevice) {
    return SeekDeviceFile(File->Device, Offset, Origin);
  }
  if (Offset > File->Size) {
    return EFI_INVALID_PARAMETER;
  }
  // The sum is made in 64 bits so that it cannot wrap: with Size 100, Position 60 and Offset 50
  // the target is 110 and is refused. Offsets are unsigned, so origin 1 moves forward only, and
  // origin 2 lands on the end whatever accepted Offset was given.
  UINT64 Target = Origin == 0 ? Offset : (Origin == 1 ? static_cast<UINT64>(File->Position) + Offset : File->Size);
  if (Target > File->Size) {
    return EFI_INVALID_PARAMETER;
  }
  File->Position = static_cast<UINT32>(Target);
  return EFI_SUCCESS;
}

VOID ClosePathFile(PATH_FILE *File) {
  if (File == nullptr) {
    return;
  }
  if (File->Kind == PathFileDevice && File->Device != nullptr) {
    (void)CloseDeviceFile(File->Device);  // Only refuses handles that are not ours.
  }
  FreePool(File);
}

//
// Device level.
//

VOID RefreshDeviceHandles(VOID) {
  // Open files are not disturbed by the rebuild: each DEVICE_FILE holds its own copy of the handle
  // and of the records it uses.
  LocateList(&gEfiBlockIoProtocolGuid, &sState.BlockDevices);
  LocateList(&gEfiFirmwareVolume2ProtocolGuid, &sState.FirmwareVolumes);
  LocateList(&gEfiLoadFileProtocolGuid, &sState.LoadFiles);

  // Must come before the new file-system list, whose Count may differ from the one the old array
  // was made with.
  FreeFileSystemInfo();
  LocateList(&gEfiSimpleFileSystemProtocolGuid, &sState.FileSystems);
  if (sState.FileSystems.Count == 0) {
    return;
  }
  // Zeroed, so volumes skipped in the loop below keep a null entry, which the label search in
  // OpenDeviceFile passes over.
  sState.FileSystemInfo = static_cast<EFI_FILE_SYSTEM_INFO **>(
      AllocateZeroPool(sState.FileSystems.Count * sizeof(EFI_FILE_SYSTEM_INFO *)));
  // The list is dropped with the array, so no file system can be opened by index until a later
  // refresh succeeds.
  if (sState.FileSystemInfo == nullptr) {
    FreeHandleList(&sState.FileSystems);
    return;
  }
  for (UINTN Index = 0; Index < sState.FileSystems.Count; Index++) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
    EFI_FILE_PROTOCOL *Root = nullptr;
    // A volume that cannot be opened, such as a drive without a medium, keeps its place in the
    // list; skipping only its record leaves the numbering of the others unchanged.
    if (EFI_ERROR(gBS->HandleProtocol(sState.FileSystems.Handles[Index], &gEfiSimpleFileSystemProtocolGuid,
                                      reinterpret_cast<VOID **>(&FileSystem))) ||
        FileSystem == nullptr || EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root)) || Root == nullptr) {
      continue;
    }
    VOID *Info = nullptr;
    if (!EFI_ERROR(GetInfoAlloc(Root, &gEfiFileSystemInfoGuid, &Info))) {
      sState.FileSystemInfo[Index] = static_cast<EFI_FILE_SYSTEM_INFO *>(Info);
    }
    (void)Root->Close(Root);  // The root was only read.
  }
}

// Expects Handle and Kind to be set already. On failure it leaves whatever it stored in the body
// for the caller to release, which OpenDeviceFile does through FreeDeviceBlock.
EFI_STATUS OpenFileOnDevice(DEVICE_FILE *DeviceFile, const CHAR8 *FilePart, UINT64 OpenMode) {
  if (!IsDeviceFile(DeviceFile) || FilePart == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An empty path opens the root directory.
  if (FilePart[0] == '\0') {
    FilePart = "\\";
  }
  UINTN Characters = AsciiStrnLenS(FilePart, kMaxFilePathCharacters);
  if (Characters >= kMaxFilePathCharacters) {
    return EFI_INVALID_PARAMETER;
  }
  // The file-path node: the path widened to UTF-16, '/' taken as '\'.
  UINTN NodeLength = SIZE_OF_FILEPATH_DEVICE_PATH + (Characters + 1) * sizeof(CHAR16);
  EFI_DEVICE_PATH_PROTOCOL *Node = CreateDeviceNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, NodeLength);
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Path = reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(Node) + SIZE_OF_FILEPATH_DEVICE_PATH);
  for (UINTN Index = 0; Index < Characters; Index++) {
    CHAR8 Character = FilePart[Index];
    // The cast through UINT8 stops a signed CHAR8 from being sign-extended: the byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    Path[Index] = static_cast<CHAR16>(static_cast<UINT8>(Character == '/' ? '\\' : Character));
  }
  Path[Characters] = 0;
  FreePoolAndClear(&DeviceFile->DevicePath);
  // The append makes a new path and leaves Node with this function, which still needs it because
  // Path points inside it.
  DeviceFile->DevicePath = AppendDevicePathNode(DevicePathFromHandle(DeviceFile->Handle), Node);
  // Declared ahead of the first goto, since C++ does not allow a jump to Done past an
  // initialization.
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  VOID *Info = nullptr;
  if (DeviceFile->DevicePath == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  // For a file system this is optional extra information, so a missing block protocol is ignored
  // here; the block kind checks for it below.
  if (!EFI_ERROR(gBS->HandleProtocol(DeviceFile->Handle, &gEfiBlockIoProtocolGuid,
                                     reinterpret_cast<VOID **>(&BlockIo))) &&
      BlockIo != nullptr && BlockIo->Media != nullptr) {
    CopyMem(&DeviceFile->BlockMedia, BlockIo->Media, sizeof(EFI_BLOCK_IO_MEDIA));
    // LastBlock is the number of the last block, hence the + 1: 512-byte blocks with LastBlock
    // 2047 give 1048576 bytes. The cast keeps the product in 64 bits.
    DeviceFile->Size = static_cast<UINT64>(BlockIo->Media->BlockSize) * (BlockIo->Media->LastBlock + 1);
  }
  // A raw disk needs no file system: its media data and size are complete at this point.
  if (DeviceFile->Kind == DeviceFileBlock) {
    if (BlockIo == nullptr) {
      Status = EFI_UNSUPPORTED;
      goto Done;
    }
    DeviceFile->Length = DeviceFile->Size;
    goto Done;
  }
  if (DeviceFile->Kind != DeviceFileFileSystem) {
    Status = EFI_INVALID_PARAMETER;
    goto Done;
  }
  Status = gBS->HandleProtocol(DeviceFile->Handle, &gEfiSimpleFileSystemProtocolGuid,
                               reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  FreePoolAndClear(&DeviceFile->FileSystemInfo);
  Status = GetInfoAlloc(Root, &gEfiFileSystemInfoGuid, &Info);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  // The record now belongs to the body and is freed by ReleaseBody.
  DeviceFile->FileSystemInfo = static_cast<EFI_FILE_SYSTEM_INFO *>(Info);
  Status = Root->Open(Root, &DeviceFile->File, Path, OpenMode, 0);
  if (EFI_ERROR(Status)) {
    // Makes sure that ReleaseBody does not try to close a handle the failed open may have left
    // behind.
    DeviceFile->File = nullptr;
    goto Done;
  }
  FreePoolAndClear(&DeviceFile->FileInfo);
  Status = GetInfoAlloc(DeviceFile->File, &gEfiFileInfoGuid, &Info);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  DeviceFile->FileInfo = static_cast<EFI_FILE_INFO *>(Info);
  // Replaces the disk size stored above; from here on reads and seeks are bounded by the file's
  // own length.
  DeviceFile->Length = DeviceFile->FileInfo->FileSize;
  DeviceFile->Size = DeviceFile->Length;
Done:
  if (Root != nullptr) {
    (void)Root->Close(Root);  // The root was only read.
  }
  // Not earlier, because the Open call reads its path from inside this node.
  FreePool(Node);
  return Status;
}

EFI_STATUS OpenFirmwareVolumeFile(DEVICE_FILE *DeviceFile, const CHAR8 *Name, UINT8 SectionType) {
  if (!IsDeviceFile(DeviceFile) || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(DeviceFile->Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                          reinterpret_cast<VOID **>(&Fv));
  if (EFI_ERROR(Status) || Fv == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // Borrowed from the handle and kept for ReadDeviceFile, which loads the contents later.
  DeviceFile->FirmwareVolume = Fv;
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *Fvb = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(DeviceFile->Handle, &gEfiFirmwareVolumeBlock2ProtocolGuid,
                                     reinterpret_cast<VOID **>(&Fvb))) &&
      Fvb != nullptr) {
    EFI_PHYSICAL_ADDRESS Base = 0;
    if (!EFI_ERROR(Fvb->GetPhysicalAddress(Fvb, &Base))) {
      DeviceFile->VolumeBase = Base;
    }
    UINT64 Total = 0;
    EFI_LBA Lba = 0;
    // GetBlockSize describes a run of equal blocks starting at Lba, and the next query begins
    // behind that run; 16 blocks of 4096 bytes add 65536. The query fails past the last block, and
    // the guard ends the loop should it not.
    for (UINTN Guard = 0; Guard < 4096; Guard++) {
      UINTN BlockSize = 0;
      UINTN Blocks = 0;
      if (EFI_ERROR(Fvb->GetBlockSize(Fvb, Lba, &BlockSize, &Blocks)) || Blocks == 0) {
        break;
      }
      Total += static_cast<UINT64>(BlockSize) * Blocks;
      Lba += Blocks;
    }
    DeviceFile->VolumeSize = Total;
  }
  FreePoolAndClear(&DeviceFile->DevicePath);
  if (Name[0] == '\0') {
    // The whole volume, read from its mapping.
    DeviceFile->DevicePath = DuplicateDevicePath(DevicePathFromHandle(DeviceFile->Handle));
    DeviceFile->Length = DeviceFile->Size = DeviceFile->VolumeSize;
    // The zero GUID is the mark by which ReadDeviceFile recognizes a whole-volume open.
    ZeroMem(&DeviceFile->FileName, sizeof(EFI_GUID));
    if (DeviceFile->DevicePath == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Such reads copy directly from VolumeBase, so a volume without a known address cannot be
    // served.
    return DeviceFile->VolumeBase != 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  // A zeroed key starts the enumeration from the first file. The firmware keeps its place in it,
  // so the same buffer must go through all the calls.
  VOID *Key = AllocateZeroPool(Fv->KeySize != 0 ? Fv->KeySize : 1);
  if (Key == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN FileSize = 0;
  for (;;) {
    // Set anew each round because GetNextFile overwrites it with the type of the file found, which
    // would otherwise filter the next search.
    EFI_FV_FILETYPE Type = 0;  // Every file.
    EFI_GUID FileName;
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    UINTN Size = 0;
    Status = Fv->GetNextFile(Fv, Key, &Type, &FileName, &Attributes, &Size);
    if (EFI_ERROR(Status)) {
      FreePool(Key);
      return Status;
    }
    // The first file that matches wins. The GUID is tried first, which spares reading a section
    // from flash when it already agrees.
    if (GuidTextMatches(&FileName, Name) || UiNameMatches(Fv, &FileName, Name)) {
      CopyGuid(&DeviceFile->FileName, &FileName);
      DeviceFile->FileType = Type;
      DeviceFile->FileAttributes = Attributes;
      FileSize = Size;
      break;
    }
  }
  FreePool(Key);
  if (SectionType != 0) {
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 0;
    // Read here for its size and to prove that it exists; the contents are dropped, and
    // ReadDeviceFile loads them again on the first read.
    Status = Fv->ReadSection(Fv, &DeviceFile->FileName, SectionType, 0, &Buffer, &Size, &Authentication);
    FreePoolAndClear(&Buffer);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    DeviceFile->Length = Size;
  } else {
    DeviceFile->Length = FileSize;
  }
  DeviceFile->Size = DeviceFile->Length;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
  ZeroMem(&Node, sizeof(Node));
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&Node, sizeof(Node));
  CopyGuid(&Node.FvFileName, &DeviceFile->FileName);
  // The append copies the node, so one on the stack will do.
  DeviceFile->DevicePath = AppendDevicePathNode(DevicePathFromHandle(DeviceFile->Handle),
                                                reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(&Node));
  return DeviceFile->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Splits the path at its first ':' into a device part and a file part, picks the device, and
// returns a tagged body owned by the caller, or null. Volume labels are tried first, then the
// leading letters "fs", "fv", "a", "b" and "l".
DEVICE_FILE *OpenDeviceFile(const CHAR8 *Path, UINT64 OpenMode, UINT8 SectionType) {
  RefreshDeviceHandles();
  if (Path == nullptr || Path[0] == '\0') {
    return nullptr;
  }
  const CHAR8 *Colon = FindCharacter(Path, ':');
  if (Colon == nullptr) {
    // Relative to the current directory.
    if (gCurrentDirectory == nullptr) {
      return nullptr;
    }
    UINTN PathLength = AsciiStrLen(Path);
    UINTN DirectoryLength = AsciiStrLen(gCurrentDirectory);
    // Room for both strings, one separator and the NUL.
    UINTN Size = DirectoryLength + 1 + PathLength + 1;
    CHAR8 *Full = static_cast<CHAR8 *>(AllocateZeroPool(Size));
    if (Full == nullptr) {
      return nullptr;
    }
    // A rooted path keeps just the device of the current directory: with "fs0:\efi\boot",
    // "\logo.png" becomes "fs0:\logo.png", whereas "logo.png" becomes "fs0:\efi\boot\logo.png".
    if (Path[0] == '/' || Path[0] == '\\') {
      const CHAR8 *DirectoryColon = FindCharacter(gCurrentDirectory, ':');
      UINTN Keep = DirectoryColon != nullptr ? static_cast<UINTN>(DirectoryColon - gCurrentDirectory) + 1 : 0;
      CopyMem(Full, gCurrentDirectory, Keep);
      CopyMem(Full + Keep, Path, PathLength);
    } else {
      CopyMem(Full, gCurrentDirectory, DirectoryLength);
      UINTN Used = DirectoryLength;
      // The length is tested first so that an empty directory does not index the character before
      // its start.
      if (DirectoryLength == 0 || (gCurrentDirectory[DirectoryLength - 1] != '/' &&
                                   gCurrentDirectory[DirectoryLength - 1] != '\\')) {
        Full[Used++] = '\\';
      }
      CopyMem(Full + Used, Path, PathLength);
    }
    DEVICE_FILE *Opened = nullptr;
    // Requiring a ':' ends the recursion after one level, because the inner call then skips this
    // branch.
    if (FindCharacter(Full, ':') != nullptr) {
      Opened = OpenDeviceFile(Full, OpenMode, SectionType);
    }
    // The opened body works on its own copy of the path, so Full is no longer needed.
    FreePool(Full);
    return Opened;
  }

  // The tagged block is made first; the body is filled in place.
  UINT8 *Block = static_cast<UINT8 *>(AllocateZeroPool(kDeviceFileBlockSize));
  if (Block == nullptr) {
    return nullptr;
  }
  CopyMem(Block, kHeadTag, sizeof(kHeadTag));
  CopyMem(Block + kTagSlot + sizeof(DEVICE_FILE), kTailTag, sizeof(kTailTag));
  DEVICE_FILE *Body = reinterpret_cast<DEVICE_FILE *>(Block + kTagSlot);
  // Stays in force when no branch below recognizes the device part, which sends the open to
  // Failed.
  EFI_STATUS Status = EFI_NOT_FOUND;
  UINTN DeviceLength = static_cast<UINTN>(Colon - Path);
  CHAR8 *DevicePart = nullptr;
  Body->PathCopy = AllocateCopyAsciiString(Path);
  if (Body->PathCopy == nullptr) {
    goto Failed;
  }
  // Cutting the copy at the colon gives two strings in one allocation: "fs0:\a" becomes "fs0" and
  // "\a".
  Body->PathCopy[DeviceLength] = '\0';
  DevicePart = Body->PathCopy;
  Body->FilePart = Body->PathCopy[DeviceLength + 1] != '\0' ? Body->PathCopy + DeviceLength + 1 : "\\";

  // A volume label names its volume.
  if (sState.FileSystemInfo != nullptr) {
    for (UINTN Index = 0; Index < sState.FileSystems.Count; Index++) {
      const EFI_FILE_SYSTEM_INFO *Info = sState.FileSystemInfo[Index];
      // The first matching label decides. If the file cannot be opened there, the whole open
      // fails; later volumes and the letter forms are not tried, even for a label that looks like
      // "fs1".
      if (Info != nullptr && LabelMatches(Info, DevicePart)) {
        Body->Kind = DeviceFileFileSystem;
        Body->Handle = sState.FileSystems.Handles[Index];
        Status = OpenFileOnDevice(Body, Body->FilePart, OpenMode);
        if (EFI_ERROR(Status)) {
          goto Failed;
        }
        return Body;
      }
    }
  }

  {
    // The enclosing braces end the scope of these locals before Failed, so the earlier gotos do
    // not jump into it past their initializations.
    UINTN Index = DeviceIndex(DevicePart);
    CHAR8 First = LowerAscii(DevicePart[0]);
    CHAR8 Second = First != '\0' ? LowerAscii(DevicePart[1]) : '\0';
    if (First == 'f' && Second == 's') {
      Body->Kind = DeviceFileFileSystem;
      Body->Handle = HandleAt(sState.FileSystems, Index);
      if (Body->Handle == nullptr) {
        goto Failed;
      }
      Status = OpenFileOnDevice(Body, Body->FilePart, OpenMode);
    } else if (First == 'f' && Second == 'v') {
      Body->Kind = DeviceFileFirmwareVolume;
      Body->Handle = HandleAt(sState.FirmwareVolumes, Index);
      if (Body->Handle == nullptr) {
        goto Failed;
      }
      // The name runs up to its first ':'; after each ':' a hexadecimal section type, the last
      // of which is used. The file part is our own copy, so the name is cut in place.
      CHAR8 *Name = Body->PathCopy + DeviceLength + 1;
      // One leading slash is dropped, so both "fv0:" and "fv0:\" leave an empty name and open the
      // whole volume.
      if (*Name == '/' || *Name == '\\') {
        Name++;
      }
      CHAR8 *NameColon = const_cast<CHAR8 *>(FindCharacter(Name, ':'));
      UINT8 Section = SectionType;
      // For "fv0:\Logo:10:19" the rounds set Section to 0x10 and then 0x19, and the name is cut
      // down to "Logo". Without any ':' the caller's SectionType stands.
      for (CHAR8 *Next = NameColon; Next != nullptr; Next = const_cast<CHAR8 *>(FindCharacter(Next + 1, ':'))) {
        Section = static_cast<UINT8>(AsciiStrHexToUint64(Next + 1) & 0xFF);
      }
      if (NameColon != nullptr) {
        *NameColon = '\0';
      }
      Body->SectionType = Section;
      Status = OpenFirmwareVolumeFile(Body, Name, Section);
    } else if (First == 'a') {
      Body->Kind = DeviceFileMemory;
      UINT64 Start;
      UINT64 Length;
      ParseRange(Body->PathCopy + DeviceLength + 1, &Start, &Length);
      // Only memory the board maps can be read; without a length the range ends where the
      // mapped memory that holds its start ends.
      if (!ConfineToMappedMemory(Start, &Length)) {
        goto Failed;
      }
      // The range is read in place: Data aims at the memory itself and Position counts from Start.
      Body->Start = Start;
      Body->Length = Body->Size = Length;
      Body->Data = reinterpret_cast<VOID *>(static_cast<UINTN>(Start));
      Status = EFI_SUCCESS;
    } else if (First == 'b') {
      Body->Kind = DeviceFileBlock;
      Body->Handle = HandleAt(sState.BlockDevices, Index);
      if (Body->Handle == nullptr) {
        goto Failed;
      }
      // Fills in the media data and the disk size, which the range check below depends on.
      Status = OpenFileOnDevice(Body, "", OpenMode);
      if (EFI_ERROR(Status)) {
        goto Failed;
      }
      UINT64 DiskSize = Body->Size;
      UINT64 Start;
      UINT64 Length;
      ParseRange(Body->PathCopy + DeviceLength + 1, &Start, &Length);
      // Comparing with the remainder avoids an overflowing sum. On a disk of 0x10000 bytes, Start
      // 0xF000 leaves 0x1000, so Length 0x2000 is refused and Length 0 means the remaining 0x1000.
      if (Start > DiskSize || (Length != 0 && Length > DiskSize - Start)) {
        Status = EFI_INVALID_PARAMETER;  // The range leaves the disk.
        goto Failed;
      }
      // Position stays relative to the range; ReadDeviceFile adds this offset for each disk
      // access.
      Body->BlockStart = Start;
      Body->Start = Start;
      Body->Length = Body->Size = Length != 0 ? Length : DiskSize - Start;
    } else if (First == 'l') {
      Body->Kind = DeviceFileLoadFile;
      Body->Handle = HandleAt(sState.LoadFiles, Index);
      if (Body->Handle == nullptr ||
          EFI_ERROR(gBS->HandleProtocol(Body->Handle, &gEfiLoadFileProtocolGuid,
                                        reinterpret_cast<VOID **>(&Body->LoadFile))) ||
          Body->LoadFile == nullptr) {
        goto Failed;
      }
      // The load-file protocol is given this path on each call, so the body keeps a copy of its
      // own. The size is not known yet and stays 0 until GetDeviceFileSize asks for it.
      Body->DevicePath = DuplicateDevicePath(DevicePathFromHandle(Body->Handle));
      Status = Body->DevicePath != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
    }
  }
  if (!EFI_ERROR(Status)) {
    return Body;
  }
Failed:
  // Releases whatever the failed branch had stored so far; fields not yet set are still zero from
  // the allocation.
  FreeDeviceBlock(Body);
  return nullptr;
}

UINT64 GetDeviceFileSize(DEVICE_FILE *DeviceFile) {
  if (!IsDeviceFile(DeviceFile)) {
    return 0;
  }
  // The other kinds had their length measured at open; a load-file device has to be asked each
  // time.
  if (DeviceFile->Kind != DeviceFileLoadFile) {
    return DeviceFile->Length;
  }
  UINTN Size = 0;
  EFI_STATUS Status = DeviceFile->LoadFile->LoadFile(DeviceFile->LoadFile, DeviceFile->DevicePath, FALSE, &Size,
                                                     nullptr);
  // Asking without a buffer should fail with "too small" and return the size. Any other answer
  // gives 0 and leaves the stored sizes alone.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return 0;
  }
  // ReadDeviceFile checks requests against Size, so for a load-file device this function must have
  // succeeded once before a read of more than 0 bytes is accepted.
  DeviceFile->Length = DeviceFile->Size = Size;
  return Size;
}

EFI_STATUS ReadDeviceFile(DEVICE_FILE *DeviceFile, VOID *Buffer, UINTN *Count) {
  if (!IsDeviceFile(DeviceFile) || Count == nullptr || (Buffer == nullptr && *Count != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // Requests past the end are refused whole, before any device is touched. The subtraction cannot
  // wrap because Position is checked first.
  if (DeviceFile->Position > DeviceFile->Size || *Count > DeviceFile->Size - DeviceFile->Position) {
    return EFI_END_OF_FILE;
  }
  EFI_STATUS Status;
  switch (DeviceFile->Kind) {
    case DeviceFileLoadFile:
      // The whole object goes into the buffer whatever the position; the position stays.
      (void)GetDeviceFileSize(DeviceFile);
      return DeviceFile->LoadFile->LoadFile(DeviceFile->LoadFile, DeviceFile->DevicePath, FALSE, Count, Buffer);
    case DeviceFileMemory:
      CopyMem(Buffer, static_cast<const UINT8 *>(DeviceFile->Data) + DeviceFile->Position, *Count);
      break;
    case DeviceFileFirmwareVolume:
      if (IsZeroGuid(&DeviceFile->FileName)) {
        CopyMem(Buffer, reinterpret_cast<const UINT8 *>(static_cast<UINTN>(DeviceFile->VolumeBase)) + DeviceFile->Position,
                *Count);
        break;
      }
      // The first read loads the whole file or section, and later reads copy from that buffer.
      // BufferOwned says both that it is loaded and that ReleaseBody has to free it.
      if (!DeviceFile->BufferOwned) {
        EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = DeviceFile->FirmwareVolume;
        // A null pointer asks the firmware to allocate the buffer from pool.
        VOID *Data = nullptr;
        UINTN Size = 0;
        UINT32 Authentication = 0;
        if (DeviceFile->SectionType == 0) {
          EFI_FV_FILETYPE Type;
          EFI_FV_FILE_ATTRIBUTES Attributes;
          Status = Fv->ReadFile(Fv, &DeviceFile->FileName, &Data, &Size, &Type, &Attributes, &Authentication);
        } else {
          Status = Fv->ReadSection(Fv, &DeviceFile->FileName, DeviceFile->SectionType, 0, &Data, &Size,
                                   &Authentication);
        }
        if (EFI_ERROR(Status)) {
          return Status;
        }
        DeviceFile->Data = Data;
        DeviceFile->Length = Size;
        DeviceFile->BufferOwned = 1;
      }
      // The object as loaded bounds the copy, whatever size was measured at open.
      if (DeviceFile->Position > DeviceFile->Length || *Count > DeviceFile->Length - DeviceFile->Position) {
        return EFI_END_OF_FILE;
      }
      CopyMem(Buffer, static_cast<const UINT8 *>(DeviceFile->Data) + DeviceFile->Position, *Count);
      break;
    case DeviceFileFileSystem: {
      UINTN Asked = *Count;
      // The firmware handle has a position of its own and reads from there, so Position has to
      // follow it by the amount actually read.
      Status = DeviceFile->File->Read(DeviceFile->File, Count, Buffer);
      DeviceFile->Position += *Count;
      if (!EFI_ERROR(Status) && *Count != Asked) {
        return EFI_END_OF_FILE;  // The file is shorter than it was when opened.
      }
      return Status;
    }
    case DeviceFileBlock: {
      EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
      Status = gBS->HandleProtocol(DeviceFile->Handle, &gEfiDiskIoProtocolGuid, reinterpret_cast<VOID **>(&DiskIo));
      if (!EFI_ERROR(Status)) {
        // ReadDisk takes a byte offset, so neither the range nor the request needs to be
        // block-aligned. The media ID is the one seen at open, which lets the firmware refuse the
        // read if the medium has been changed.
        Status = DiskIo->ReadDisk(DiskIo, DeviceFile->BlockMedia.MediaId, DeviceFile->BlockStart + DeviceFile->Position,
                                  *Count, Buffer);
      }
      DeviceFile->Position += *Count;
      return Status;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Shared by the memory and firmware-volume cases, which leave the switch with break after a
  // complete copy.
  DeviceFile->Position += *Count;
  return EFI_SUCCESS;
}

EFI_STATUS SeekDeviceFile(DEVICE_FILE *DeviceFile, UINT64 Offset, UINT32 Origin) {
  if (!IsDeviceFile(DeviceFile)) {
    return EFI_INVALID_PARAMETER;
  }
  // Reads of a load-file device deliver the whole object regardless of position, so there is
  // nothing to seek in.
  if (DeviceFile->Kind == DeviceFileLoadFile) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Target;
  switch (Origin) {
    case 0:
      Target = Offset;
      break;
    case 1:
      if (Offset > MAX_UINT64 - DeviceFile->Position) {
        return EFI_NOT_FOUND;
      }
      Target = DeviceFile->Position + Offset;
      break;
    case 2:
      // Moving back from the end is not supported; origin 2 serves just to reach it.
      if (Offset != 0) {
        return EFI_UNSUPPORTED;
      }
      Target = DeviceFile->Size;
      break;
    default:
      return EFI_NOT_FOUND;
  }
  // The end itself is a valid position; a following read of more than 0 bytes then gives end of
  // file.
  if (Target > DeviceFile->Size) {
    return EFI_NOT_FOUND;
  }
  if (DeviceFile->Kind == DeviceFileFileSystem && DeviceFile->File != nullptr) {
    // The firmware's position is moved first and recorded only on success, so that the two cannot
    // drift apart when the call fails.
    EFI_STATUS Status = DeviceFile->File->SetPosition(DeviceFile->File, Target);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  DeviceFile->Position = Target;
  return EFI_SUCCESS;
}

EFI_STATUS CloseDeviceFile(DEVICE_FILE *DeviceFile) {
  if (!IsDeviceFile(DeviceFile)) {
    return EFI_INVALID_PARAMETER;
  }
  // Frees the block with everything it owns; the pointer must not be used again.
  FreeDeviceBlock(DeviceFile);
  return EFI_SUCCESS;
}

const SK_FILE_PORT *GetPathFilePort(VOID) { return &kPathFilePort; }

VOID ResetPathFileState(VOID) {
  // First, while FileSystems.Count still tells how many records there are. Files already open are
  // not touched and must still be closed by their owners.
  FreeFileSystemInfo();
  FreeHandleList(&sState.FileSystems);
  FreeHandleList(&sState.BlockDevices);
  FreeHandleList(&sState.FirmwareVolumes);
  FreeHandleList(&sState.LoadFiles);
  FreePoolAndClear(&gCurrentDirectory);
}
