// The update index, the archive download, unpacking and the copy to USB drives.
#include "update/net/UpdateIndex.h"

#include <zlib.h>

#include "platform/Guid/FileInfo.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/SimpleFileSystem.h"

// The file name CopyFileToUSB writes to. UnzipRom replaces it with a name made from the unpacked
// member's, and ResetUpdateIndexState restores this value.
CHAR16 gStg2BackupFileNames1[UPDATE_NAME_CHARS] = u"\\Download.zip";

namespace {

constexpr UINT64 kInitialVersion = 315;  // "03" "15": older than any image the server offers.
constexpr UINTN kZipHeaderSize = 30;
constexpr UINT32 kZipLocalSignature = 0x04034B50;

// Returns Length when Tag is not found. The text needs no terminator: a tag cut off by its end
// does not match.
UINTN FindText(const CHAR8 *Text, UINTN Length, UINTN From, const CHAR8 *Tag) {
  for (UINTN At = From; At < Length; At++) {
    UINTN Index = 0;
    while (Tag[Index] != 0 && At + Index < Length && Text[At + Index] == Tag[Index]) {
      Index++;
    }
    if (Tag[Index] == 0) {
      return At;
    }
  }
  return Length;
}

UINTN LineEnd(const CHAR8 *Text, UINTN Length, UINTN From) {
  UINTN At = From;
  while (At < Length && Text[At] != '\n' && Text[At] != 0) {
    At++;
  }
  return At;
}

UINTN SkipBlanks(const CHAR8 *Text, UINTN Length, UINTN At) {
  while (At < Length && (Text[At] == ' ' || Text[At] == '\t')) {
    At++;
  }
  return At;
}

// A decimal number from At up to Stop (digits only; an overflowing one saturates).
UINT64 Decimal(const CHAR8 *Text, UINTN At, UINTN Stop) {
  UINT64 Value = 0;
  for (; At < Stop && Text[At] >= '0' && Text[At] <= '9'; At++) {
    // The limit leaves room for one more digit: 1844674407370955160 times ten plus 9 still fits in
    // 64 bits.
    if (Value > (0xFFFFFFFFFFFFFFFFULL - 9) / 10) {
      return 0xFFFFFFFFFFFFFFFFULL;
    }
    Value = Value * 10 + static_cast<UINT64>(Text[At] - '0');
  }
  return Value;
}

// OutChars counts the terminator and must be at least 1, or the subtraction wraps. The UINT8 cast
// keeps a byte such as 0xE9 from being sign-extended to 0xFFE9 where CHAR8 is signed.
VOID ToWide(const CHAR8 *Text, UINTN Length, CHAR16 *Out, UINTN OutChars) {
  UINTN Count = Length < OutChars - 1 ? Length : OutChars - 1;
  for (UINTN Index = 0; Index < Count; Index++) {
    Out[Index] = static_cast<UINT8>(Text[Index]);
  }
  Out[Count] = 0;
}

// Reads day/month/year. A missing slash ends the parse and leaves the later fields as they were,
// zero in the blank record AnalyzeIdx passes.
VOID ParseReleaseDate(const CHAR8 *Text, UINTN Length, UINTN At, UPDATE_INDEX_RECORD *Record) {
  UINTN Stop = LineEnd(Text, Length, At);
  At = SkipBlanks(Text, Stop, At);
  UINTN Slash = At;
  while (Slash < Stop && Text[Slash] != '/') {
    Slash++;
  }
  Record->Day = static_cast<UINT8>(Decimal(Text, At, Slash));
  if (Slash == Stop) {
    return;
  }
  At = Slash + 1;
  Slash = At;
  while (Slash < Stop && Text[Slash] != '/') {
    Slash++;
  }
  Record->Month = static_cast<UINT8>(Decimal(Text, At, Slash));
  if (Slash == Stop) {
    return;
  }
  // Gives the offset from 2000 for years 2000 to 2255: 2024 + 48 = 2072, and 2072 % 256 = 24.
  Record->Year = static_cast<UINT16>((Decimal(Text, Slash + 1, Stop) + 48) % 256);
}

// ROMPath: the text before the last separator; Name: after it, without a final CR.
VOID SplitRomPath(const CHAR8 *Text, UINTN Length, CHAR8 Separator, UPDATE_INDEX_RECORD *Record) {
  // Length stands for no separator found. For \fw\a.zip the last separator is at 3, so ROMPath
  // becomes \fw and Name a.zip.
  UINTN Last = Length;
  for (UINTN At = 0; At < Length; At++) {
    if (Text[At] == Separator) {
      Last = At;
    }
  }
  if (Last == Length) {
    return;
  }
  UINTN NameLength = Length - Last - 1;
  if (NameLength != 0 && Text[Last + 1 + NameLength - 1] == '\r') {
    NameLength--;
  }
  ToWide(Text, Last, Record->ROMPath, UPDATE_NAME_CHARS);
  ToWide(Text + Last + 1, NameLength, Record->Name, UPDATE_NAME_CHARS);
}

// Starts at the line's first backslash and drops the text before it; a forward slash counts when
// the line has no backslash.
VOID GetPath(const CHAR8 *Text, UINTN Length, UINTN At, UPDATE_INDEX_RECORD *Record) {
  UINTN Stop = LineEnd(Text, Length, At);
  UINTN Start = Stop;
  CHAR8 Separator = '\\';
  for (UINTN Index = At; Index < Stop; Index++) {
    if (Text[Index] == '\\') {
      Start = Index;
      break;
    }
  }
  if (Start == Stop) {
    Separator = '/';
    for (UINTN Index = At; Index < Stop; Index++) {
      if (Text[Index] == '/') {
        Start = Index;
        break;
      }
    }
  }
  if (Start == Stop) {
    return;  // Neither separator: the record's path and name stay empty.
  }
  SplitRomPath(Text + Start, Stop - Start, Separator, Record);
}

// Refuses a product that does not fit in uInt; zlib takes the null as out of memory.
voidpf ZlibAlloc(voidpf, uInt Items, uInt Size) {
  if (Size != 0 && Items > static_cast<uInt>(-1) / Size) {
    return Z_NULL;
  }
  return AllocatePool(static_cast<UINTN>(Items) * Size);
}

void ZlibFree(voidpf, voidpf Address) {
  if (Address != nullptr) {
    FreePool(Address);
  }
}

UINT16 ReadLe16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | Bytes[1] << 8); }
UINT32 ReadLe32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | static_cast<UINT32>(Bytes[1]) << 8 | static_cast<UINT32>(Bytes[2]) << 16 |
         static_cast<UINT32>(Bytes[3]) << 24;
}

// A USB drive's file system: ACPI, then PCI, then USB at the start of its device path.
BOOLEAN IsUsbFileSystem(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path))) ||
      Path == nullptr) {
    return FALSE;
  }
  const UINT8 Wanted[3][2] = {{ACPI_DEVICE_PATH, ACPI_DP}, {HARDWARE_DEVICE_PATH, HW_PCI_DP},
                              {MESSAGING_DEVICE_PATH, MSG_USB_DP}};
  const auto *Node = reinterpret_cast<const UINT8 *>(Path);
  // A node starts with type, subtype and a two-byte length that includes these four bytes. The
  // kind is checked before stepping, so the walk does not run past an end node. Nodes after the
  // USB one are not looked at, so a partition on the drive still matches.
  for (const auto &Kind : Wanted) {
    UINT16 NodeLength = ReadLe16(Node + 2);
    if (Node[0] != Kind[0] || Node[1] != Kind[1] || NodeLength < 4) {
      return FALSE;
    }
    Node += NodeLength;
  }
  return TRUE;
}

EFI_STATUS WriteWhole(EFI_FILE_PROTOCOL *File, const UINT8 *Data, UINTN Size) {
  UINTN Written = Size;
  EFI_STATUS Status = File->Write(File, &Written, const_cast<UINT8 *>(Data));
  // A short count with a success status becomes an error, so a cut file does not pass as complete.
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_VOLUME_FULL;
  }
  return Status;
}

}  // namespace

// Out must hold at least 14 characters, the fallback with its terminator. For example, fw/new
// bios.rom gives \new_bios.rom, while fw/.. and fw/ give \Download.bin.
VOID MakeBackupFileName(const CHAR8 *Member, UINTN Length, CHAR16 *Out, UINTN OutChars) {
  // Only the last part of the member's path, in plain characters; nothing that names a folder,
  // a device or a parent.
  UINTN Start = 0;
  for (UINTN At = 0; At < Length; At++) {
    if (Member[At] == '/' || Member[At] == '\\' || Member[At] == ':') {
      Start = At + 1;
    }
  }
  UINTN Count = 0;
  Out[Count++] = u'\\';
  // Count includes the leading backslash, so up to 100 characters of the name are taken; Count + 1
  // < OutChars keeps a place for the terminator.
  for (UINTN At = Start; At < Length && Count + 1 < OutChars && Count <= 100; At++) {
    CHAR8 Char = Member[At];
    BOOLEAN Plain = (Char >= 'A' && Char <= 'Z') || (Char >= 'a' && Char <= 'z') || (Char >= '0' && Char <= '9') ||
                    Char == '.' || Char == '-' || Char == '_';
    Out[Count++] = Plain ? static_cast<CHAR16>(Char) : u'_';
  }
  Out[Count] = 0;
  // A name of dots only ("." or "..") is no file name.
  BOOLEAN Dots = TRUE;
  for (UINTN At = 1; At < Count; At++) {
    Dots = Dots && Out[At] == u'.';
  }
  if (Count == 1 || Dots) {
    const CHAR16 Fallback[] = u"\\Download.bin";
    for (UINTN At = 0; At < OutChars; At++) {
      Out[At] = Fallback[At];
      if (Fallback[At] == 0) {
        break;
      }
    }
  }
}

// Frees the old table first, so earlier records are gone even when the parse finds nothing. With
// no complete entry it returns EFI_NOT_FOUND, and the table stays allocated with record 0 at the
// initial version.
EFI_STATUS AnalyzeIdx(HTTP_SESSION *Session, const CHAR8 *Text, UINTN Length, UINTN *Records) {
  if (Session == nullptr || (Text == nullptr && Length != 0) || Records == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Records = 0;
  if (Session->IdexDataptr != nullptr) {
    FreePool(Session->IdexDataptr);
  }
  Session->IndexCount = 0;
  Session->IdexDataptr =
      static_cast<UPDATE_INDEX_RECORD *>(AllocateZeroPool(UPDATE_INDEX_MAX_RECORDS * sizeof(UPDATE_INDEX_RECORD)));
  if (Session->IdexDataptr == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UPDATE_INDEX_RECORD *Summary = &Session->IdexDataptr[0];
  Summary->Version = kInitialVersion;
  UINTN Count = 0;
  UINTN At = 0;
  // Each search starts at the tag found before it. An entry whose tags run out ends the loop, and
  // the records before it are kept.
  while (Count < UPDATE_INDEX_MAX_RECORDS) {
    UPDATE_INDEX_RECORD *Record = &Session->IdexDataptr[Count];
    UINTN Version = FindText(Text, Length, At, "<version>");
    if (Version == Length) {
      DebugTrace("can't find <version>\n");
      break;
    }
    UINTN Value = SkipBlanks(Text, Length, Version + 9);
    UINT64 Number = Decimal(Text, Value, LineEnd(Text, Length, Value));
    UINTN Date = FindText(Text, Length, Version, "<release-date>");
    if (Date == Length) {
      DebugTrace("can't find <release-date>\n");
      break;
    }
    UINTN Path = FindText(Text, Length, Date, "<path>");
    if (Path == Length) {
      DebugTrace("can't find <path>\n");
      break;
    }
    UPDATE_INDEX_RECORD Read = {};
    Read.Version = Number;
    ParseReleaseDate(Text, Length, Date + 14, &Read);
    GetPath(Text, Length, Path + 6, &Read);
    // Record 0 is also the summary: the first record read fills it, and a later one with a
    // higher version replaces it whole (version, date, path and name), so that what is offered is
    // what is downloaded.
    if (Count == 0 || Read.Version > Summary->Version) {
      *Summary = Read;
    }
    // The first entry is held in the summary alone, so a newer one overwrites it: versions 320,
    // 325, 322 leave 325, 325, 322 in records 0 to 2.
    if (Count != 0) {
      *Record = Read;
    }
    Count++;
    At = Path;
  }
  Session->IndexCount = static_cast<UINT8>(Count);
  *Records = Count;
  return Count == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI GET_Idx(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION *Session, const CHAR8 *Host, const CHAR8 *Path) {
  if (This == nullptr || Session == nullptr || Host == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = HTTP_GET(Session, Host, Path);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINT8 *Text = nullptr;
  UINTN Length = 0;
  Status = HTTP_RecieveFile(Session, Session->CommandContext, &Text, &Length);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINTN Records = 0;
  Status = AnalyzeIdx(Session, reinterpret_cast<const CHAR8 *>(Text), Length, &Records);
  // The records hold copies of the text, so the buffer can be freed whatever AnalyzeIdx returned.
  if (Text != nullptr) {
    FreePool(Text);
  }
  DebugTrace("Update index: %d record(s)\n", Records);
  return Status;
}

// Unpacks the archive's first member by its local header; the central directory and later members
// are not read. The session changes after the size and CRC checks pass, so a refused archive
// leaves the earlier image in place.
EFI_STATUS UnzipRom(HTTP_SESSION *Session) {
  if (Session == nullptr || Session->ZipData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Zip = Session->ZipData;
  UINTN ZipSize = Session->zipRomSize;
  // The size test comes first because the header fields read from here on reach up to byte 29.
  if (ZipSize < kZipHeaderSize || ReadLe32(Zip) != kZipLocalSignature) {
    DebugTrace("Unzip: no ZIP local header\n");
    return EFI_VOLUME_CORRUPTED;
  }
  UINT16 Flags = ReadLe16(Zip + 6);
  UINT16 Method = ReadLe16(Zip + 8);
  UINT32 Crc = ReadLe32(Zip + 14);
  UINT32 Compressed = ReadLe32(Zip + 18);
  UINT32 Uncompressed = ReadLe32(Zip + 22);
  UINT16 NameLength = ReadLe16(Zip + 26);
  UINT16 ExtraLength = ReadLe16(Zip + 28);
  if (NameLength == 0) {
    DebugTrace("Unzip: the member has no name\n");
    return EFI_VOLUME_CORRUPTED;
  }
  // Bit 0 marks encryption; bit 3 means that the CRC and sizes follow the data instead of standing
  // in the header.
  if (Method != 8 || (Flags & 0x0009) != 0) {
    // Only deflated, unencrypted members with their sizes in the local header.
    DebugTrace("Unzip: method %d flags %x not supported\n", Method, Flags);
    return EFI_UNSUPPORTED;
  }
  // Held in 64 bits so that the sum cannot wrap: this part is at most 30 + 65535 + 65535 = 131100,
  // and Compressed adds less than 4 GiB.
  UINT64 DataStart = kZipHeaderSize + static_cast<UINT64>(NameLength) + ExtraLength;
  if (DataStart + Compressed > ZipSize || Uncompressed == 0 || Uncompressed > UPDATE_MAX_IMAGE_SIZE) {
    DebugTrace("Unzip: sizes do not fit the archive\n");
    return EFI_VOLUME_CORRUPTED;
  }
  UINT8 *Output = static_cast<UINT8 *>(AllocatePool(Uncompressed));
  if (Output == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  z_stream Stream = {};
  Stream.zalloc = ZlibAlloc;
  Stream.zfree = ZlibFree;
  Stream.next_in = const_cast<UINT8 *>(Zip + DataStart);
  Stream.avail_in = Compressed;
  Stream.next_out = Output;
  Stream.avail_out = Uncompressed;
  // The negative window size selects raw deflate data without a zlib header or checksum, as ZIP
  // stores it; 15 allows the full 32 KiB window.
  if (inflateInit2(&Stream, -15) != Z_OK) {
    FreePool(Output);
    return EFI_OUT_OF_RESOURCES;
  }
  int Result = inflate(&Stream, Z_FINISH);
  UINTN Produced = Stream.total_out;
  inflateEnd(&Stream);
  // Output has the declared size, so data that unpacks to more ends without Z_STREAM_END, and data
  // that unpacks to less fails the length comparison.
  if (Result != Z_STREAM_END || Produced != Uncompressed) {
    DebugTrace("Unzip: deflate data damaged (%d, %d of %d bytes)\n", Result, Produced, Uncompressed);
    FreePool(Output);
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 Computed = 0;
  EFI_STATUS Status = gBS->CalculateCrc32(Output, Produced, &Computed);
  if (EFI_ERROR(Status) || Computed != Crc) {
    DebugTrace("Check CRC32 error: %x != %x\n", Crc, Computed);
    FreePool(Output);
    return EFI_CRC_ERROR;
  }
  if (Session->Rom != nullptr) {
    FreePool(Session->Rom);
  }
  Session->Rom = Output;
  Session->RomSize = Produced;
  const auto *Name = reinterpret_cast<const CHAR8 *>(Zip + kZipHeaderSize);
  ToWide(Name, NameLength, Session->outFileName, UPDATE_NAME_CHARS);
  MakeBackupFileName(Name, NameLength, gStg2BackupFileNames1, UPDATE_NAME_CHARS);
  return EFI_SUCCESS;
}

// Writes the image or the archive to the root of the USB file systems found. A volume that cannot
// be opened is passed over, and a failed write does not keep the loop from the next drive.
EFI_STATUS CopyFileToUSB(HTTP_SESSION *Session, UINT8 Unpacked) {
  if (Session == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Data = Unpacked ? Session->Rom : Session->ZipData;
  UINTN Size = Unpacked ? Session->RomSize : Session->zipRomSize;
  if (Data == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!IsUsbFileSystem(Handles[Index])) {
      continue;
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
    Status = gBS->HandleProtocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid,
                                 reinterpret_cast<VOID **>(&FileSystem));
    if (EFI_ERROR(Status)) {
      continue;
    }
    EFI_FILE_PROTOCOL *Root = nullptr;
    Status = FileSystem->OpenVolume(FileSystem, &Root);
    if (EFI_ERROR(Status)) {
      continue;
    }
    // A file of that name is replaced, not overwritten in place: a shorter image must not keep
    // the old file's tail.
    EFI_FILE_PROTOCOL *File = nullptr;
    // Delete closes the handle whether or not it succeeds, so File needs no Close here.
    if (!EFI_ERROR(Root->Open(Root, &File, gStg2BackupFileNames1, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
      (void)File->Delete(File);
      File = nullptr;
    }
    Status = Root->Open(Root, &File, gStg2BackupFileNames1,
                        EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
    if (!EFI_ERROR(Status)) {
      Status = WriteWhole(File, Data, Size);
      // Flush and Close run even after a failed write, so that the handle is released; the first
      // error of the three is the one kept.
      EFI_STATUS FlushStatus = File->Flush(File);
      EFI_STATUS CloseStatus = File->Close(File);
      if (!EFI_ERROR(Status)) {
        Status = EFI_ERROR(FlushStatus) ? FlushStatus : CloseStatus;
      }
    }
    DebugTrace("Copy to USB drive %d = %r\n", Index, Status);
    (void)Root->Close(Root);
  }
  FreePool(Handles);
  return Status;
}

// Downloads the archive, then unpacks and copies it as the flags ask. *Image points at the
// session's own buffer: the caller must not free it, and it is valid until the next successful
// unpack. With Unpack zero, Image and ImageSize are left untouched.
EFI_STATUS EFIAPI Download_File(NOVU_DOWNLOAD_PROTOCOL *This, const CHAR8 *Host, const CHAR8 *Path, UINT8 Unpack,
                                UINT8 Copy, UINT8 **Image, UINTN *ImageSize) {
  if (Path == nullptr || Path[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (This == nullptr || This->Session == nullptr || Host == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HTTP_SESSION *Session = This->Session;
  EFI_STATUS Status = HTTP_GET(Session, Host, Path);
  if (Status != EFI_SUCCESS) {
    return HTTP_FAILURE;
  }
  // The pointer is cleared along with the free; otherwise a failed receive could leave it behind
  // for the next download to free again.
  if (Session->ZipData != nullptr) {
    FreePool(Session->ZipData);
    Session->ZipData = nullptr;
    Session->zipRomSize = 0;
  }
  Status = HTTP_RecieveFile(Session, Session->CommandContext, &Session->ZipData, &Session->zipRomSize);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Unpack) {
    Status = UnzipRom(Session);
    // A refused archive hands back no image: the one of an earlier download is not this one.
    if (Image != nullptr) {
      *Image = EFI_ERROR(Status) ? nullptr : Session->Rom;
    }
    if (ImageSize != nullptr) {
      *ImageSize = EFI_ERROR(Status) ? 0 : Session->RomSize;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Copy) {
    // Unpack also selects what is copied: the unpacked image, or the archive itself when it is
    // zero.
    Status = CopyFileToUSB(Session, Unpack);
  }
  return Status;
}

VOID ResetUpdateIndexState(VOID) {
  const CHAR16 Name[] = u"\\Download.zip";
  // Copies 14 characters with the terminator; what a longer name left behind it is not read.
  CopyMem(gStg2BackupFileNames1, Name, sizeof(Name));
}
