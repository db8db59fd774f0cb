// Hard-disk passwords over the platform's IDE_SECURITY_PROTOCOL instances.
#include "boot/security/HddPassword.h"

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/EngineEntry.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextPopups.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Protocol/StatusCode.h"

// Finds the drives that expose the IDE security protocol, asks for the passwords of locked ones at
// boot, and gives the setup form its status, check, set and clear operations.
// RegisterHddUnlockNotify arms an event whose handler, OnHddSecurityArrival, builds the drive
// table, prompts through UnlockLockedDrives when a locked drive is still unasked, then connects
// the drives and tags the handles. The form side reaches the same table through GetHddDrive, with
// gHddSecurityIndex as the current drive. Passwords that unlocked a drive sit in sSecrets, matched
// to gHddDrives by index.
HDD_DRIVE_RECORD *gHddDrives = nullptr;
UINT16 gHddDriveCount = 0;
UINT16 gHddSecurityIndex = 0;
UINT8 gHddFrozen = 0;

namespace {

// The last unlocking password of each drive, kept apart from the table the platform sees.
struct HDD_SECRET {
  UINT8 Password[HDD_PASSWORD_BYTES];
  BOOLEAN Valid;
};

HDD_SECRET *sSecrets = nullptr;       // One per drive of gHddDrives.
EFI_HANDLE *sHandleList = nullptr;    // The handles the table was built from.
UINTN sHandleCount = 0;
BOOLEAN sSearchAllHandles = FALSE;    // The first notification searches by protocol.
EFI_EVENT sArrivalEvent = nullptr;
VOID *sRegistration = nullptr;
CHAR8 *sLanguages = nullptr;          // The package list's languages, read once.

constexpr UINTN kDisplayNameChars = 60;

// Wipes gHddDriveCount records, so it must run before that count is changed or cleared; the buffer
// stays allocated.
VOID WipeSecrets() {
  if (sSecrets != nullptr) {
    SecureZeroMem(sSecrets, sizeof(HDD_SECRET) * gHddDriveCount);
  }
}

// Turns a record pointer back into its table index, or all ones for null or a pointer outside the
// table. UnlockHddDrive needs the index to reach the matching entry of sSecrets.
UINTN DriveIndexOf(const HDD_DRIVE_RECORD *Drive) {
  if (Drive == nullptr || gHddDrives == nullptr || Drive < gHddDrives || Drive >= gHddDrives + gHddDriveCount) {
    return static_cast<UINTN>(-1);
  }
  return static_cast<UINTN>(Drive - gHddDrives);
}

BOOLEAN HasPciNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // Walk at most a bounded number of nodes: the path belongs to another driver.
  for (UINTN Nodes = 0; Path != nullptr && Nodes < 512; Nodes++) {
    // The node length is two bytes, low byte first: 0x0C and 0x00 give 12. A length below the
    // 4-byte header is rejected further down, since it would stay on the same node or step into
    // its middle.
    UINTN Length = Path->Length[0] | (Path->Length[1] << 8);
    if (Path->Type == END_DEVICE_PATH_TYPE && Path->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return FALSE;
    }
    if (Path->Type == HARDWARE_DEVICE_PATH && Path->SubType == HW_PCI_DP) {
      return TRUE;
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) + Length);
  }
  return FALSE;
}

// Opened with GET_PROTOCOL, which needs no matching CloseProtocol.
IDE_SECURITY_PROTOCOL *OpenSecurity(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gIdeSecurityProtocolGuid, &Interface, gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return static_cast<IDE_SECURITY_PROTOCOL *>(Interface);
}

// Writes a record that is zero apart from the count, so it replaces status fields UpdateIdeSecDev
// may have stored. With boot-service access alone, the variable lasts for this boot only and is
// not visible to a running operating system.
VOID WriteIdeSecDevCount(UINT16 Count) {
  HDD_SECURITY_CONFIG Config = {};
  Config.DriveCount = Count;
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                         sizeof(Config), &Config);
}

// Waits for a key. The prompt runs in a notification at TPL_CALLBACK, where WaitForEvent is not
// allowed: the input is polled. FALSE when the input fails.
BOOLEAN ReadKey(EFI_INPUT_KEY *Key) {
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (!EFI_ERROR(Status)) {
      return TRUE;
    }
    if (Status != EFI_NOT_READY) {
      return FALSE;
    }
    (void)gBS->Stall(1000);
  }
}

// Waits for Enter (or Esc) on the console input.
VOID WaitForEnter() {
  if (gST->ConIn == nullptr) {
    return;
  }
  for (;;) {
    EFI_INPUT_KEY Key = {};
    if (!ReadKey(&Key)) {
      return;
    }
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN || Key.ScanCode == SCAN_ESC) {
      return;
    }
  }
}

UINTN CellWidth(EFI_STRING_ID Id) {
  // Measured width units, 19 to a character cell (a wide glyph takes two cells); never fewer
  // cells than characters, which is also the width when no font measures the text.
  CHAR16 *Text = GetHiiString(gHiiHandle, Id, nullptr);
  UINTN Width = 0;
  if (Text != nullptr) {
    // For 5 characters a measure of 133 units gives 133 / 19 = 7 cells, while a measure of 0 falls
    // back to 5.
    Width = GetStringPixelWidth(Text) / STRING_WIDTH_UNITS_PER_CELL;
    Width = Width < StrLen(Text) ? StrLen(Text) : Width;
  }
  FreePool(Text);
  return Width;
}

// The password box of the post prompt: a framed box centred on the text screen, with the title on
// its top line; the input column and row come back.
VOID DrawPromptBox(EFI_STRING_ID TitleId, UINTN Width, UINTN *Column, UINTN *Row) {
  *Column = 0;
  *Row = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out == nullptr) {
    return;
  }
  UINTN Columns = 80;
  UINTN Rows = 25;
  if (Out->Mode != nullptr) {
    (void)Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->Mode), &Columns, &Rows);
  }
  // Frame and padding add 4 columns, so a wide text is cut to Columns - 4. For Width 32 on an 80 x
  // 25 screen the box is 36 wide, at column (80 - 36) / 2 = 22 and row (25 - 5) / 2 = 10, and
  // input starts at column 24, row 12.
  Width = Width + 4 > Columns ? (Columns > 4 ? Columns - 4 : Columns) : Width;
  UINTN Left = (Columns - (Width + 4)) / 2;
  UINTN Top = Rows > 5 ? (Rows - 5) / 2 : 0;
  CHAR16 *Line = static_cast<CHAR16 *>(AllocateZeroPool((Width + 5) * sizeof(CHAR16)));
  if (Line == nullptr) {
    return;
  }
  (void)Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  for (UINTN R = 0; R < 5; R++) {
    for (UINTN C = 0; C < Width + 4; C++) {
      BOOLEAN Edge = R == 0 || R == 4;
      Line[C] = (C == 0 || C == Width + 3) ? (Edge ? u'+' : u'|') : (Edge ? u'-' : u' ');
    }
    Line[Width + 4] = 0;
    (void)Out->SetCursorPosition(Out, Left, Top + R);
    (void)Out->OutputString(Out, Line);
  }
  FreePool(Line);
  CHAR16 *Title = GetHiiString(gHiiHandle, TitleId, nullptr);
  if (Title != nullptr) {
    (void)Out->SetCursorPosition(Out, Left + 2, Top);
    (void)Out->OutputString(Out, Title);
    FreePool(Title);
  }
  *Column = Left + 2;
  *Row = Top + 2;
}

VOID ShowAt(UINTN Column, UINTN Row, EFI_STRING_ID Id) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  CHAR16 *Text = GetHiiString(gHiiHandle, Id, nullptr);
  if (Out != nullptr && Text != nullptr) {
    (void)Out->SetCursorPosition(Out, Column, Row);
    (void)Out->OutputString(Out, Text);
  }
  FreePool(Text);
}

// Reads a password of at most 32 characters, echoing '*'. FALSE when Esc ended it (or there is no
// input). The caller wipes Text.
BOOLEAN ReadPromptLine(UINTN Column, UINTN Row, CHAR16 Text[HDD_PASSWORD_MAX_CHARS + 1]) {
  // Cleared first so that the text is terminated at any length; the array has one element more
  // than the 32 characters accepted.
  ZeroMem(Text, (HDD_PASSWORD_MAX_CHARS + 1) * sizeof(CHAR16));
  if (gST->ConIn == nullptr) {
    return FALSE;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  UINTN Length = 0;
  for (;;) {
    EFI_INPUT_KEY Key = {};
    if (!ReadKey(&Key)) {
      return FALSE;
    }
    if (Key.ScanCode == SCAN_ESC) {
      SecureZeroMem(Text, (HDD_PASSWORD_MAX_CHARS + 1) * sizeof(CHAR16));
      return FALSE;
    }
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      return TRUE;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Length > 0) {
        // The slot is zeroed as Length shrinks, so the text stays terminated; on screen a blank
        // covers the last '*', at Column plus the new Length.
        Text[--Length] = 0;
        if (Out != nullptr) {
          (void)Out->SetCursorPosition(Out, Column + Length, Row);
          (void)Out->OutputString(Out, const_cast<CHAR16 *>(u" "));
        }
      }
      continue;
    }
    if (Key.UnicodeChar >= 0x20 && Length < HDD_PASSWORD_MAX_CHARS) {
      Text[Length++] = Key.UnicodeChar;
      if (Out != nullptr) {
        (void)Out->SetCursorPosition(Out, Column + Length - 1, Row);
        (void)Out->OutputString(Out, const_cast<CHAR16 *>(u"*"));
      }
    }
  }
}

}  // namespace

// Builds the byte form the drive commands take: a zero-filled buffer with one byte per character,
// a to z raised to capitals and the low byte kept of the rest. "aB3" becomes 41 42 33 in hex, then
// zeros. UnlockHddDrive and SetHddPassword both use it, so a change to the mapping would keep
// passwords already set on drives from matching.
VOID BuildHddPassword(const CHAR16 *Text, UINT8 Password[HDD_PASSWORD_BYTES]) {
  ZeroMem(Password, HDD_PASSWORD_BYTES);
  for (UINTN I = 0; Text != nullptr && I < HDD_PASSWORD_MAX_CHARS && Text[I] != 0; I++) {
    CHAR16 C = Text[I];
    if (C >= u'a' && C <= u'z') {
      C = static_cast<CHAR16>(C - u'a' + u'A');
    }
    Password[I] = static_cast<UINT8>(C & 0xFF);
  }
}

// Points into sSecrets, so the result goes stale when the table is rebuilt or wiped;
// SetHddPassword copies it before use.
const UINT8 *HddRememberedPassword(UINTN Index) {
  if (sSecrets == nullptr || Index >= gHddDriveCount || !sSecrets[Index].Valid) {
    return nullptr;
  }
  return sSecrets[Index].Password;
}

// Makes one string ID that holds Text in the languages of the package list. NewString creates the
// ID in the first language that accepts it, and SetString adds the same text for those after it; 0
// means no ID was made.
EFI_STRING_ID NewStringAllLanguages(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  if (gHiiString == nullptr || Text == nullptr) {
    return 0;
  }
  if (sLanguages == nullptr) {
    UINTN Size = 0;
    // This call with a size of 0 only asks for the needed length, so EFI_BUFFER_TOO_SMALL is the
    // expected answer. The list is then kept in sLanguages for later calls, whatever handle they
    // pass.
    if (gHiiString->GetLanguages(gHiiString, HiiHandle, nullptr, &Size) == EFI_BUFFER_TOO_SMALL && Size != 0) {
      sLanguages = static_cast<CHAR8 *>(AllocateZeroPool(Size + 1));
      if (sLanguages != nullptr && EFI_ERROR(gHiiString->GetLanguages(gHiiString, HiiHandle, sLanguages, &Size))) {
        FreePoolAndClear(&sLanguages);
      }
    }
  }
  if (sLanguages == nullptr) {
    return 0;
  }
  EFI_STRING_ID Id = 0;
  CHAR8 Language[64];
  const CHAR8 *At = sLanguages;
  // Names are separated by semicolons, so "en-US;fr-FR" takes two passes. Empty entries and names
  // of 64 characters or more are passed over.
  while (*At != 0) {
    UINTN Length = 0;
    while (At[Length] != 0 && At[Length] != ';') {
      Length++;
    }
    if (Length != 0 && Length < sizeof(Language)) {
      CopyMem(Language, At, Length);
      Language[Length] = 0;
      if (Id == 0) {
        if (EFI_ERROR(gHiiString->NewString(gHiiString, HiiHandle, &Id, Language, nullptr, Text, nullptr))) {
          Id = 0;
        }
      } else {
        (void)gHiiString->SetString(gHiiString, HiiHandle, Id, Language, Text, nullptr);
      }
    }
    At += Length;
    if (*At == ';') {
      At++;
    }
  }
  return Id;
}

EFI_STRING_ID AddHddString(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  EFI_STRING_ID Id = NewStringAllLanguages(HiiHandle, Text);
  return Id != 0 ? Id : AddStringAllLanguages(HiiHandle, Text);
}

// On success the caller owns the new copy and frees it; on failure *Name is left null.
BOOLEAN GetHddModelName(EFI_HANDLE Handle, CHAR16 **Name) {
  if (Name == nullptr) {
    return FALSE;
  }
  *Name = nullptr;
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gIdeSecurityProtocolGuid, &Interface)) || Interface == nullptr) {
    return FALSE;
  }
  const IDE_SECURITY_DEVICE *Device = static_cast<IDE_SECURITY_PROTOCOL *>(Interface)->Device;
  if (Device == nullptr) {
    return FALSE;
  }
  // The identify string is 40 characters; trailing blanks are removed.
  UINTN Length = 0;
  while (Length < 40 && Device->ModelName[Length] != 0) {
    Length++;
  }
  while (Length > 0 && Device->ModelName[Length - 1] == u' ') {
    Length--;
  }
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return FALSE;
  }
  CopyMem(Copy, Device->ModelName, Length * sizeof(CHAR16));
  *Name = Copy;
  return TRUE;
}

// Rebuilds the drive table from the handles that carry the security protocol now and returns the
// number of drives. A changed handle set gives new arrays, so record pointers from before the call
// must not be kept. If memory runs out the old table stays in place.
UINT16 BuildHddDriveList(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gIdeSecurityProtocolGuid, nullptr, &Count, &Handles))) {
    Count = 0;
    Handles = nullptr;
  }
  // The same handle set: the table stays.
  if (gHddDrives != nullptr && Count == sHandleCount) {
    BOOLEAN Same = TRUE;
    for (UINTN I = 0; I < sHandleCount && Same; I++) {
      BOOLEAN Found = FALSE;
      for (UINTN J = 0; J < Count && !Found; J++) {
        Found = Handles[J] == sHandleList[I];
      }
      Same = Found;
    }
    if (Same) {
      FreePool(Handles);
      return gHddDriveCount;
    }
  }
  auto *Drives = static_cast<HDD_DRIVE_RECORD *>(AllocateZeroPool(sizeof(HDD_DRIVE_RECORD) * (Count + 1)));
  auto *Secrets = static_cast<HDD_SECRET *>(AllocateZeroPool(sizeof(HDD_SECRET) * (Count + 1)));
  if (Drives == nullptr || Secrets == nullptr) {
    FreePool(Drives);
    FreePool(Secrets);
    FreePool(Handles);
    return gHddDriveCount;
  }
  UINT16 Built = 0;
  for (UINTN I = 0; I < Count; I++) {
    // A drive already in the table keeps its record, password and strings.
    BOOLEAN Kept = FALSE;
    for (UINT16 Old = 0; Old < gHddDriveCount && !Kept; Old++) {
      if (gHddDrives[Old].Handle == Handles[I]) {
        // The secret moves with its record, because the two arrays are matched by index alone.
        Drives[Built] = gHddDrives[Old];
        if (sSecrets != nullptr) {
          Secrets[Built] = sSecrets[Old];
        }
        Built++;
        Kept = TRUE;
      }
    }
    if (Kept) {
      continue;
    }
    IDE_SECURITY_PROTOCOL *Security = OpenSecurity(Handles[I]);
    if (Security == nullptr) {
      continue;
    }
    // The driver gets the addresses of the two globals, not their values, so it sees a later
    // rebuild without being told.
    Security->DriveCount = &gHddDriveCount;
    Security->Drives = &gHddDrives;
    VOID *Interface = nullptr;
    EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
    // An AHCI drive must have disk info, since the port number in its name comes from there; on
    // other buses DiskInfo stays null and Port stays 0.
    if (Security->BusKind == IDE_SECURITY_BUS_AHCI) {
      if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDiskInfoProtocolGuid, &Interface)) || Interface == nullptr) {
        continue;
      }
      DiskInfo = static_cast<EFI_DISK_INFO_PROTOCOL *>(Interface);
    }
    Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &Interface)) || Interface == nullptr ||
        !HasPciNode(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface))) {
      continue;
    }
    UINT32 Port = 0;
    if (DiskInfo != nullptr) {
      UINT32 Device = 0;
      if (EFI_ERROR(DiskInfo->WhichIde(DiskInfo, &Port, &Device))) {
        Port = 0;
      }
    }
    UINT16 Status = 0;
    if (Security->ReturnSecurityStatus == nullptr || EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status))) {
      continue;
    }
    HDD_DRIVE_RECORD &Drive = Drives[Built];
    Drive.Locked = (Status & IDE_SECURITY_LOCKED) != 0 ? 1 : 0;
    CHAR16 *Model = nullptr;
    if (GetHddModelName(Handles[I], &Model)) {
      Drive.ModelStringId = AddHddString(gHiiHandle, Model);
      CHAR16 Name[kDisplayNameChars + 1] = {};
      // The name depends on the bus: a RAID drive shows its model alone, an AHCI drive P and the
      // port, as in "P2:MODEL", and any other the HDD text with its table index.
      if (Security->BusKind == IDE_SECURITY_BUS_RAID) {
        FormatString(Name, kDisplayNameChars + 1, u"%s", Model);
      } else if (Security->BusKind == IDE_SECURITY_BUS_AHCI) {
        FormatString(Name, kDisplayNameChars + 1, u"%s%d:%s", u"P", Port, Model);
      } else {
        CHAR16 *Hdd = GetHiiString(gHiiHandle, STR_HDD_NAME, nullptr);
        FormatString(Name, kDisplayNameChars + 1, u"%s%d:%s", Hdd != nullptr ? Hdd : u"HDD", static_cast<UINT32>(Built), Model);
        FreePool(Hdd);
      }
      Drive.NameStringId = AddHddString(gHiiHandle, Name);
      FreePool(Model);
    }
    Drive.Prompted = 0;
    Drive.Security = Security;
    Drive.HiiHandle = gHiiHandle;
    Drive.Handle = Handles[I];
    Built++;
  }
  // WipeSecrets sizes the old buffer by gHddDriveCount, so it runs before the count is replaced.
  // Secrets of kept drives were already copied above.
  WipeSecrets();
  FreePool(sSecrets);
  FreePool(gHddDrives);
  FreePool(sHandleList);
  // The full list is kept, including handles that gave no record, because the next call compares
  // handle sets.
  sHandleList = Handles;
  sHandleCount = Count;
  if (Built == 0) {
    FreePool(Drives);
    FreePool(Secrets);
    Drives = nullptr;
    Secrets = nullptr;
  }
  gHddDrives = Drives;
  sSecrets = Secrets;
  gHddDriveCount = Built;
  return Built;
}

// Builds the table on first use. The pointer is good until a BuildHddDriveList call that finds a
// changed handle set.
HDD_DRIVE_RECORD *GetHddDrive(UINTN Index) {
  if (gHddDrives == nullptr) {
    (void)BuildHddDriveList();
  }
  if (gHddDrives == nullptr || Index >= gHddDriveCount) {
    return nullptr;
  }
  return &gHddDrives[Index];
}

// Fills the status fields of Config for one drive and makes Index the current one in
// gHddSecurityIndex, even when no such drive exists. A field whose query fails keeps the value the
// caller put in.
VOID ReadHddSecurityStatus(HDD_SECURITY_CONFIG *Config, UINT16 Index) {
  if (Config == nullptr) {
    return;
  }
  gHddSecurityIndex = Index;
  HDD_DRIVE_RECORD *Drive = GetHddDrive(Index);
  if (Drive == nullptr || Drive->Security == nullptr) {
    return;
  }
  IDE_SECURITY_PROTOCOL *Security = Drive->Security;
  const struct {
    UINT16 *Field;
    UINT16 Bit;
  } Bits[] = {{&Config->Supported, IDE_SECURITY_SUPPORTED},
              {&Config->Enabled, IDE_SECURITY_ENABLED},
              {&Config->Locked, IDE_SECURITY_LOCKED},
              {&Config->Frozen, IDE_SECURITY_FROZEN}};
  for (const auto &Bit : Bits) {
    UINT16 Status = 0;
    if (!EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status))) {
      *Bit.Field = (Status & Bit.Bit) != 0 ? 1 : 0;
    }
  }
  UINT32 Flags = 0;
  if (EFI_ERROR(Security->ReturnPasswordFlags(Security, &Flags))) {
    return;
  }
  Config->UserPasswordStatus = (Flags & IDE_SECURITY_USER_PASSWORD_SET) != 0 ? 1 : 0;
  Config->MasterPasswordStatus = (Flags & IDE_SECURITY_MASTER_PASSWORD_SET) != 0 ? 1 : 0;
  // The flag is 1 when the drive is locked, was unlocked with the master password or has no user
  // password. A drive with a user password that is neither locked nor marked as unlocked by the
  // master gives 0.
  Config->UserPasswordSettable =
      (Config->Locked != 0 || Drive->UnlockedByMaster != 0 || Config->UserPasswordStatus == 0) ? 1 : 0;
  UINT8 BoardItems[29] = {};
  UINTN Size = sizeof(BoardItems);
  // Byte 21 of the board record must be 1 for the master password to be reported. Size is checked
  // because a shorter variable fills fewer bytes, and one over 29 bytes fails the read; in these
  // cases the field stays as it was.
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &gSiBoardItemControlGuid, nullptr, &Size,
                                  BoardItems)) &&
      Size > 21 && BoardItems[21] == 1) {
    Config->MasterPasswordReported = Config->MasterPasswordStatus != 0 ? 1 : 0;
  }
}

// Merges one drive's status into IDESecDev, so fields such as the drive count survive, and returns
// the string ID of the drive's name, or 0 without a drive.
UINT16 UpdateIdeSecDev(UINT16 Index) {
  HDD_SECURITY_CONFIG Config = {};
  UINTN Size = sizeof(Config);
  UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, &Attributes, &Size, &Config))) {
    ZeroMem(&Config, sizeof(Config));
  }
  ReadHddSecurityStatus(&Config, Index);
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                         sizeof(Config), &Config);
  HDD_DRIVE_RECORD *Drive = GetHddDrive(Index);
  return Drive != nullptr ? Drive->NameStringId : 0;
}

VOID RefreshHddSecurityPage(VOID) { RefreshHddSecurityEntry(gHddSecurityIndex); }

// Brings the form's cached record up to date with the drive. The cached copy is read first so that
// fields ReadHddSecurityStatus does not set are written back unchanged.
VOID RefreshHddSecurityEntry(UINT16 DriveIndex) {
  HDD_SECURITY_CONFIG Config = {};
  UINTN Size = 0;
  VOID *Cached = GetVariableFromCache(VARIABLE_INDEX_HDD_SECURITY, &Size);
  if (Cached != nullptr) {
    CopyMem(&Config, Cached, Size < sizeof(Config) ? Size : sizeof(Config));
    SecureZeroMem(Cached, Size);  // The copy holds the form's password fields.
    FreePool(Cached);
  }
  ReadHddSecurityStatus(&Config, DriveIndex);
  (void)SetValueInVariableCache(VARIABLE_INDEX_HDD_SECURITY, 0, sizeof(Config), &Config);
  SecureZeroMem(&Config, sizeof(Config));
}

// Tries Text as the user or master password and, if the drive accepts it, stores the secret and
// marks the drive unlocked. Drive must be a record inside gHddDrives, not a copy, because its
// address gives the index into sSecrets.
EFI_STATUS UnlockHddDrive(const CHAR16 *Text, HDD_DRIVE_RECORD *Drive, BOOLEAN IsUser) {
  UINTN Index = DriveIndexOf(Drive);
  if (Index == static_cast<UINTN>(-1) || Drive->Security == nullptr) {
    return EFI_ACCESS_DENIED;
  }
  UINT8 Password[HDD_PASSWORD_BYTES];
  BuildHddPassword(Text, Password);
  EFI_STATUS Status = Drive->Security->UnlockPassword(Drive->Security, IsUser ? 0 : IDE_SECURITY_CONTROL_MASTER, Password);
  if (EFI_ERROR(Status)) {
    SecureZeroMem(Password, sizeof(Password));
    return EFI_ACCESS_DENIED;
  }
  CopyMem(sSecrets[Index].Password, Password, HDD_PASSWORD_BYTES);
  sSecrets[Index].Valid = TRUE;
  SecureZeroMem(Password, sizeof(Password));
  Drive->Locked = 0;
  if (!IsUser) {
    Drive->UnlockedByMaster = 1;
  }
  return EFI_SUCCESS;
}

// Sets the password when Text has characters and clears it when Text is null or empty. 1 means the
// drive accepted the command, 0 anything else; a locked drive is refused before a command is sent.
UINT64 SetHddPassword(UINT16 Index, const CHAR16 *Text, BOOLEAN IsUser) {
  HDD_DRIVE_RECORD *Drive = GetHddDrive(Index);
  if (Drive == nullptr || Drive->Security == nullptr) {
    CHAR16 *Message = GetHiiString(gHiiHandle, STR_HDD_SET_PASSWORD_UNSUPPORTED, nullptr);
    UINT8 Choice = 0;
    (void)ShowTextMessageBox(nullptr, Message != nullptr ? Message : u"", 1, &Choice);
    FreePool(Message);
    return 0;
  }
  IDE_SECURITY_PROTOCOL *Security = Drive->Security;
  UINT16 Status = 0;
  if (EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status)) || (Status & IDE_SECURITY_LOCKED) != 0) {
    return 0;
  }
  EFI_STATUS Result;
  UINT16 Control = IsUser ? 0 : IDE_SECURITY_CONTROL_MASTER;
  if (Text != nullptr && Text[0] != 0) {
    UINT8 Password[HDD_PASSWORD_BYTES];
    BuildHddPassword(Text, Password);
    Result = Security->SetPassword(Security, Control, Password, 0);
    SecureZeroMem(Password, sizeof(Password));
  } else {
    // Clearing takes the password that unlocked the drive in this boot; it is wiped once used.
    UINT8 Password[HDD_PASSWORD_BYTES] = {};
    const UINT8 *Remembered = HddRememberedPassword(Index);
    if (Remembered != nullptr) {
      CopyMem(Password, Remembered, HDD_PASSWORD_BYTES);
    }
    Result = Security->DisablePassword(Security, Control, Password);
    SecureZeroMem(Password, sizeof(Password));
    if (sSecrets != nullptr) {
      SecureZeroMem(&sSecrets[Index], sizeof(HDD_SECRET));
    }
  }
  return EFI_ERROR(Result) ? 0 : 1;
}

// Checks a password typed into a form control. The cached record must show security enabled, and a
// control other than the user one also needs a master password set. Phase 1 alone sends Text to
// the drive; in other phases success means only that a check is possible.
EFI_STATUS CheckHddPasswordControl(const UINT8 *Opcode, const CHAR16 *Text, UINTN Phase) {
  if (GetVariableCount() <= VARIABLE_INDEX_HDD_SECURITY) {
    return EFI_NOT_FOUND;
  }
  HDD_SECURITY_CONFIG Config = {};
  if (EFI_ERROR(GetValueFromVariableCache(VARIABLE_INDEX_HDD_SECURITY, 0, sizeof(Config), &Config, 0))) {
    return EFI_NOT_FOUND;
  }
  if (Config.Enabled == 0) {
    return EFI_UNSUPPORTED;
  }
  // The control is told apart by its offset in the record: the user field's offset means user, and
  // anything else, even a null opcode, means master.
  BOOLEAN IsUser = Opcode != nullptr && GetQuestionVarOffset(Opcode) == HDD_USER_PASSWORD_OFFSET;
  // One call wipes both password fields, which relies on MasterPassword directly following
  // UserPassword in the record.
  SecureZeroMem(Config.UserPassword, sizeof(Config.UserPassword) + sizeof(Config.MasterPassword));
  if (!IsUser && Config.MasterPasswordStatus == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Phase != 1) {
    return EFI_SUCCESS;
  }
  HDD_DRIVE_RECORD *Drive = GetHddDrive(gHddSecurityIndex);
  return EFI_ERROR(UnlockHddDrive(Text, Drive, IsUser)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

EFI_STATUS SetHddPasswordFromControl(const CONTROL_INFO *Control, const CHAR16 *Text) {
  if (Control == nullptr || Control->VariableIndex != VARIABLE_INDEX_HDD_SECURITY) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN IsUser = Control->Opcode != nullptr && GetQuestionVarOffset(Control->Opcode) == HDD_USER_PASSWORD_OFFSET;
  (void)SetHddPassword(gHddSecurityIndex, Text, IsUser);
  return EFI_SUCCESS;
}

// Asks for the password of one drive: up to 3 user attempts, then the master password until 5
// attempts in total. Esc at the user prompt goes on to the master one, so one wrong user try
// followed by Esc leaves 4 master tries. If the drive's own try counter runs out, the dialogue
// ends with the power-off message.
VOID PromptHddPassword(EFI_STRING_ID TitleId, HDD_DRIVE_RECORD *Drive) {
  if (Drive == nullptr || Drive->Security == nullptr) {
    return;
  }
  IDE_SECURITY_PROTOCOL *Security = Drive->Security;
  RunCheckPostKeysHook(nullptr, nullptr);
  if (gST->ConIn != nullptr) {
    (void)gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  UINTN UserWidth = CellWidth(STR_HDD_ENTER_USER_PASSWORD);
  UserWidth = UserWidth < HDD_PASSWORD_MAX_CHARS ? HDD_PASSWORD_MAX_CHARS : UserWidth;
  UINTN PowerOffWidth = CellWidth(STR_HDD_POWER_OFF);
  UINTN HintWidth = CellWidth(STR_HDD_ESC_FOR_MASTER);
  UINTN BoxWidth = HintWidth > UserWidth ? HintWidth : UserWidth;
  SignalProtocolNotify(&gHddPromptStartGuid);
  UINTN Column = 0;
  UINTN Row = 0;
  DrawPromptBox(TitleId, BoxWidth, &Column, &Row);

  CHAR16 Text[HDD_PASSWORD_MAX_CHARS + 1] = {};
  UINTN Attempts = 0;
  BOOLEAN Unlocked = FALSE;
  BOOLEAN LastFailedOrEscaped = FALSE;
  BOOLEAN Expired = FALSE;
  // Asked before each attempt, since a drive whose try counter has run out refuses further
  // passwords. A failed query counts as not expired.
  auto CountExpired = [&]() {
    UINT16 Status = 0;
    return !EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status)) && (Status & IDE_SECURITY_COUNT_EXPIRED) != 0;
  };
  auto ShowPowerOff = [&]() {
    DrawPromptBox(TitleId, PowerOffWidth, &Column, &Row);
    ShowAt(Column, Row, STR_HDD_POWER_OFF);
    WaitForEnter();
  };
  auto ShowInvalid = [&]() {
    ShowAt(Column, Row, STR_HDD_INVALID_PASSWORD);
    WaitForEnter();
    DrawPromptBox(TitleId, BoxWidth, &Column, &Row);
  };

  // The user password: three attempts; Esc goes to the master password.
  BOOLEAN Escaped = FALSE;
  for (UINTN User = 0; User < 3 && !Unlocked && !Expired && !Escaped; User++) {
    if (CountExpired()) {
      Expired = TRUE;
      break;
    }
    ShowAt(Column, Row - 1, STR_HDD_ENTER_USER_PASSWORD);
    ShowAt(Column, Row + 1, STR_HDD_ESC_FOR_MASTER);
    if (!ReadPromptLine(Column, Row, Text)) {
      Escaped = TRUE;
      LastFailedOrEscaped = TRUE;
      break;
    }
    Attempts++;
    if (!EFI_ERROR(UnlockHddDrive(Text, Drive, TRUE))) {
      Unlocked = TRUE;
      LastFailedOrEscaped = FALSE;
      break;
    }
    SecureZeroMem(Text, sizeof(Text));
    LastFailedOrEscaped = TRUE;
    if (User < 2) {
      ShowInvalid();
    }
  }
  if (!Unlocked && !Expired) {
    if (!Escaped) {
      ShowAt(Column, Row, STR_HDD_INVALID_PASSWORD);
      WaitForEnter();
    }
    // Master tries need a master password set on the drive. Attempts is at most 3 here, so at
    // least 2 of the 5 tries remain.
    UINT32 Flags = 0;
    if (!EFI_ERROR(Security->ReturnPasswordFlags(Security, &Flags)) && (Flags & IDE_SECURITY_MASTER_PASSWORD_SET) != 0 &&
        Attempts < 5) {
      if (gST->ConOut != nullptr) {
        (void)gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY);
        (void)gST->ConOut->ClearScreen(gST->ConOut);
      }
      UINTN MasterWidth = CellWidth(STR_HDD_ENTER_MASTER_PASSWORD);
      BoxWidth = MasterWidth < HDD_PASSWORD_MAX_CHARS ? HDD_PASSWORD_MAX_CHARS : MasterWidth;
      DrawPromptBox(TitleId, BoxWidth, &Column, &Row);
      while (Attempts < 5) {
        if (CountExpired()) {
          Expired = TRUE;
          break;
        }
        ShowAt(Column, Row - 1, STR_HDD_ENTER_MASTER_PASSWORD);
        if (!ReadPromptLine(Column, Row, Text)) {
          LastFailedOrEscaped = TRUE;
          break;
        }
        Attempts++;
        if (!EFI_ERROR(UnlockHddDrive(Text, Drive, FALSE))) {
          Unlocked = TRUE;
          LastFailedOrEscaped = FALSE;
          break;
        }
        SecureZeroMem(Text, sizeof(Text));
        LastFailedOrEscaped = TRUE;
        if (Attempts < 5) {
          ShowInvalid();
        }
      }
    }
  }
  if (Expired) {
    ShowPowerOff();
  } else {
    SecureZeroMem(Text, sizeof(Text));
    if (LastFailedOrEscaped || Attempts > 4) {
      if (!Unlocked) {
        ShowAt(Column, Row, STR_HDD_LOCKED);
        WaitForEnter();
        ReportStatusCodeValue(HDD_LOCKED_STATUS_CODE_TYPE, HDD_LOCKED_STATUS_CODE_VALUE);
      }
    }
  }
  SecureZeroMem(Text, sizeof(Text));
  SignalProtocolNotify(&gHddPromptEndGuid);
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->Reset(gST->ConOut, FALSE);
    (void)gST->ConOut->SetAttribute(gST->ConOut, EFI_WHITE);
    (void)gST->ConOut->ClearScreen(gST->ConOut);
  }
}

VOID UnlockLockedDrives(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Screen = SaveGraphicsScreen(&Width, &Height);
  UINT16 Count = BuildHddDriveList();
  if (Count != 0 && gHddFrozen == 0) {
    for (UINT16 I = 0; I < gHddDriveCount; I++) {
      if (gHddDrives[I].Locked != 0 && gHddDrives[I].Prompted == 0) {
        // Marked before the prompt, so a drive the user leaves locked is not asked about again in
        // a later pass.
        gHddDrives[I].Prompted = 1;
        PromptHddPassword(gHddDrives[I].NameStringId, &gHddDrives[I]);
      }
    }
    WriteIdeSecDevCount(gHddDriveCount);
  }
  // The drives are unlocked: their passwords are not kept past the post pass.
  WipeSecrets();
  RestoreGraphicsScreen(Screen, Width, Height);
}

// Handles drives that have become ready: updates the table, prompts if a locked drive is still
// unasked, connects the drives and puts gHddSecurityDoneGuid on the handles that arrived. It runs
// at TPL_CALLBACK through sArrivalEvent.
VOID EFIAPI OnHddSecurityArrival(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  HDD_SECURITY_CONFIG Config = {};
  UINTN Size = sizeof(Config);
  if (gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, nullptr, &Size, &Config) == EFI_NOT_FOUND) {
    WriteIdeSecDevCount(0);
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // The flag is cleared before the search, so one run after each RegisterHddUnlockNotify call
  // looks at the whole handle database and the later ones take only new arrivals.
  if (sSearchAllHandles) {
    sSearchAllHandles = FALSE;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gIdeSecurityReadyGuid, nullptr, &Count, &Handles))) {
      Count = 0;
    }
  } else {
    // The handles registered since the last notification.
    for (;;) {
      UINTN BufferSize = 0;
      EFI_HANDLE One = nullptr;
      BufferSize = sizeof(One);
      // ByRegisterNotify hands out one new handle per call, so room for a single handle is enough;
      // the loop ends at the first error, normally that none are left.
      if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, sRegistration, &BufferSize, &One))) {
        break;
      }
      auto *Grown = static_cast<EFI_HANDLE *>(ReallocateZeroPool(Handles, Count * sizeof(EFI_HANDLE),
                                                                 (Count + 1) * sizeof(EFI_HANDLE)));
      if (Grown == nullptr) {
        break;
      }
      Handles = Grown;
      Handles[Count++] = One;
    }
  }
  if (Count == 0) {
    FreePool(Handles);
    return;
  }
  (void)BuildHddDriveList();
  BOOLEAN Pending = FALSE;
  for (UINT16 I = 0; I < gHddDriveCount; I++) {
    Pending = Pending || (gHddDrives[I].Locked != 0 && gHddDrives[I].Prompted == 0);
  }
  if (Pending) {
    UnlockLockedDrives();
  } else {
    WriteIdeSecDevCount(gHddDriveCount);
  }
  for (UINT16 I = 0; I < gHddDriveCount; I++) {
    (void)gBS->ConnectController(gHddDrives[I].Handle, nullptr, nullptr, TRUE);
  }
  // A handle can come up twice, in the full search and again as a new arrival; the test keeps the
  // tag from being installed a second time.
  for (UINTN I = 0; I < Count; I++) {
    VOID *Existing = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gHddSecurityDoneGuid, &Existing))) {
      EFI_HANDLE Handle = Handles[I];
      (void)gBS->InstallProtocolInterface(&Handle, &gHddSecurityDoneGuid, EFI_NATIVE_INTERFACE, nullptr);
    }
  }
  FreePool(Handles);
  // One handle carries the pass marker. It is created when none exists and reinstalled on later
  // passes, which again signals whoever registered for the GUID.
  UINTN PassCount = 0;
  EFI_HANDLE *PassHandles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gHddUnlockPassGuid, nullptr, &PassCount, &PassHandles)) ||
      PassCount == 0) {
    EFI_HANDLE Handle = nullptr;
    (void)gBS->InstallProtocolInterface(&Handle, &gHddUnlockPassGuid, EFI_NATIVE_INTERFACE, nullptr);
  } else {
    (void)gBS->ReinstallProtocolInterface(PassHandles[0], &gHddUnlockPassGuid, nullptr, nullptr);
  }
  FreePool(PassHandles);
}

// Creates the event and its registration once; a repeated call just asks for another full search.
// Signalling the event here covers drives that were ready before the registration. The result is 0
// on each path, so it tells the caller nothing.
UINT64 EFIAPI RegisterHddUnlockNotify(VOID) {
  if (sArrivalEvent == nullptr) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnHddSecurityArrival, nullptr, &sArrivalEvent))) {
      sArrivalEvent = nullptr;
      return 0;
    }
    if (EFI_ERROR(gBS->RegisterProtocolNotify(&gIdeSecurityReadyGuid, sArrivalEvent, &sRegistration))) {
      (void)gBS->CloseEvent(sArrivalEvent);
      sArrivalEvent = nullptr;
      return 0;
    }
  }
  sSearchAllHandles = TRUE;
  (void)gBS->SignalEvent(sArrivalEvent);
  return 0;
}

UINT64 EFIAPI PromptHddPasswords(VOID) { return RegisterHddUnlockNotify(); }

// Sends the freeze lock to the drives, after which they refuse password changes until the next
// power cycle. gHddFrozen is set as soon as one drive accepts; later calls then return at once and
// UnlockLockedDrives stops prompting.
VOID EFIAPI FreezeLockDrives(VOID) {
  if (gHddFrozen != 0) {
    return;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gIdeSecurityProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN I = 0; I < Count; I++) {
    IDE_SECURITY_PROTOCOL *Security = OpenSecurity(Handles[I]);
    if (Security != nullptr && Security->FreezeLock != nullptr && !EFI_ERROR(Security->FreezeLock(Security))) {
      gHddFrozen = 1;
    }
  }
  FreePool(Handles);
}

namespace {
// Set once a drive took the engine state protocol's security command.
BOOLEAN sHddSecurityCommandDone = FALSE;
}  // namespace

// Unlike FreezeLockDrives this stops at the first drive that accepts, leaves gHddFrozen alone and
// keeps its own flag; if no drive accepts, a later call tries again.
VOID RunHddSecurityCommandOnce(VOID) {
  if (sHddSecurityCommandDone) {
    return;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gIdeSecurityProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count && !sHddSecurityCommandDone; Index++) {
    IDE_SECURITY_PROTOCOL *Security = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gIdeSecurityProtocolGuid, reinterpret_cast<VOID **>(&Security))) ||
        Security == nullptr || Security->FreezeLock == nullptr) {
      continue;
    }
    // The fifth function of the interface: the drive's freeze lock.
    sHddSecurityCommandDone = !EFI_ERROR(Security->FreezeLock(Security));
  }
  FreePool(Handles);
}

// WipeSecrets needs both the buffer and gHddDriveCount, so it runs before either is cleared.
VOID ResetHddPasswordState(VOID) {
  sHddSecurityCommandDone = FALSE;
  WipeSecrets();
  FreePoolAndClear(&sSecrets);
  FreePoolAndClear(&gHddDrives);
  FreePoolAndClear(&sHandleList);
  FreePoolAndClear(&sLanguages);
  sHandleCount = 0;
  gHddDriveCount = 0;
  gHddSecurityIndex = 0;
  gHddFrozen = 0;
  sSearchAllHandles = FALSE;
  // The event belongs to the booted core, which a test's reset shuts down with it.
  sArrivalEvent = nullptr;
  sRegistration = nullptr;
}
