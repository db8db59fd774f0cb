// A UEFI application that starts the setup driver in a real firmware as the firmware's own
// dispatcher would: it reads the driver's firmware volume from the boot drive, has the DXE core
// process it (so the volume gets its firmware-volume protocol), loads the driver from its
// firmware file by device path with LoadImage, starts it with StartImage, and reports each step
// on the debug console (I/O port 0x402) as "LOADER: ..." lines. It then lists every package list
// of the HII database that carries a formset, with each formset's GUID, opcode count and package
// list, and its FORMS package in hexadecimal (the test has ifrdump parse the same bytes), and
// hands those handles to the form browser's SendForm when the driver's form browser is the installed one
// (with a key-code service on the console input first, which the driver's session reads keys
// through and OVMF lacks; the test leaves the session with keys). The firmware's debug reports,
// the driver's debug trace among them, are written to the debug console as "DEBUG: ..." lines
// from before the driver starts.
// Once a key is pressed (the test takes its first screen shot before), it draws the graphics
// layer's test scene on the graphics output; after a second key, a frame of the GUI toolkit's
// windows composed by its desktop over that scene; and then powers the machine off.
#include <cstdarg>

#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/KeyCode.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/PostManager.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextInEx.h"
#include "platform/Protocol/StatusCode.h"
#include "platform/Runtime/UefiRuntime.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkGraphics.h"
#include "tests/qemu/GfxScene.h"
#include "tests/qemu/GuiScene.h"
#include "tests/qemu/RuntimeChecks.h"

namespace {

constexpr UINT16 kDebugPort = 0x402;
// The driver's firmware file in its volume (tools/fv/driver.fvm).
const EFI_GUID kDriverFile = {0x0DD024AD, 0xA4DA, 0x439C, {0xB1, 0xA4, 0x29, 0x2F, 0x33, 0xB1, 0x21, 0x09}};
// The DXE services table of the platform-initialization interface, as far as this loader uses it.
const EFI_GUID kDxeServicesTableGuid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
typedef EFI_STATUS(EFIAPI *DXE_PROCESS_FIRMWARE_VOLUME)(const VOID *Header, UINTN Size, EFI_HANDLE *Handle);
struct DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID *MemoryAndIoSpace[13];  // AddMemorySpace ... GetIoSpaceMap
  VOID *Dispatch;
  VOID *Schedule;
  VOID *Trust;
  DXE_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;
};
constexpr UINTN kMaxVolumeSize = 16 * 1024 * 1024;

VOID Emit(const CHAR16 *Format, ...) {
  CHAR16 Wide[160];
  va_list Arguments;
  va_start(Arguments, Format);
  (void)FormatStringV(Wide, ARRAY_SIZE(Wide), Format, Arguments);
  va_end(Arguments);
  const char *Prefix = "LOADER: ";
  for (; *Prefix != '\0'; Prefix++) {
    __asm__ __volatile__("outb %0, %1" : : "a"(static_cast<UINT8>(*Prefix)), "Nd"(kDebugPort));
  }
  for (const CHAR16 *Walk = Wide; *Walk != 0; Walk++) {
    UINT8 Byte = *Walk < 0x80 ? static_cast<UINT8>(*Walk) : '?';
    __asm__ __volatile__("outb %0, %1" : : "a"(Byte), "Nd"(kDebugPort));
  }
  __asm__ __volatile__("outb %0, %1" : : "a"(static_cast<UINT8>('\n')), "Nd"(kDebugPort));
}

VOID EmitRaw(const char *Text) {
  for (; *Text != '\0'; Text++) {
    __asm__ __volatile__("outb %0, %1" : : "a"(static_cast<UINT8>(*Text)), "Nd"(kDebugPort));
  }
}

// The status-code router's handler registration of the platform-initialization interface, as
// far as this loader uses it: a callback registered at TPL_HIGH_LEVEL hears every report as it
// is made (its data, a debug string with it, is the reporter's own).
const EFI_GUID kRscHandlerProtocolGuid = {0x86212936, 0x0E76, 0x41C8, {0xA0, 0x3A, 0x2A, 0xF2, 0xFC, 0x1C, 0x39, 0xE2}};
typedef EFI_STATUS(EFIAPI *RSC_HANDLER_CALLBACK)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                 UINT32 Instance, EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
struct RSC_HANDLER_PROTOCOL {
  EFI_STATUS(EFIAPI *Register)(RSC_HANDLER_CALLBACK Callback, EFI_TPL Tpl);
  EFI_STATUS(EFIAPI *Unregister)(RSC_HANDLER_CALLBACK Callback);
};

// Writes Bytes as "LOADER: forms-hex N <hex>" lines of 64 bytes each.
VOID EmitHex(UINTN Number, const UINT8 *Bytes, UINTN Size) {
  static const char kDigits[] = "0123456789abcdef";
  for (UINTN At = 0; At < Size; At += 64) {
    char Line[48 + 2 * 64];
    UINTN Used = 0;
    const char *Prefix = "LOADER: forms-hex ";
    while (*Prefix != '\0') {
      Line[Used++] = *Prefix++;
    }
    char Decimal[24];
    UINTN Digits = 0;
    UINTN Value = Number;
    do {
      Decimal[Digits++] = static_cast<char>('0' + Value % 10);
      Value /= 10;
    } while (Value != 0 && Digits < sizeof(Decimal));
    while (Digits != 0) {
      Line[Used++] = Decimal[--Digits];
    }
    Line[Used++] = ' ';
    for (UINTN Index = At; Index < Size && Index < At + 64; Index++) {
      Line[Used++] = kDigits[Bytes[Index] >> 4];
      Line[Used++] = kDigits[Bytes[Index] & 0xF];
    }
    Line[Used++] = '\n';
    Line[Used] = '\0';
    EmitRaw(Line);
  }
}

// The opcodes of the formset a FORMS package starts with, counted until the formset's scope
// closes; 0 when the package does not start with a formset or an opcode runs past its end.
UINTN CountFormsetOpcodes(const UINT8 *Package, UINTN Length, EFI_GUID *FormsetGuid) {
  constexpr UINTN kHeader = 4;
  if (Length < kHeader + 2 + sizeof(EFI_GUID) || Package[kHeader] != EFI_IFR_FORM_SET_OP) {
    return 0;
  }
  CopyMem(FormsetGuid, Package + kHeader + 2, sizeof(EFI_GUID));
  UINTN Count = 0;
  UINTN Depth = 0;
  for (UINTN At = kHeader; At + 2 <= Length;) {
    const UINT8 *Op = Package + At;
    UINTN OpLength = Op[1] & 0x7F;
    if (OpLength < 2 || OpLength > Length - At) {
      return 0;
    }
    Count++;
    if (Op[0] == EFI_IFR_END_OP) {
      if (Depth == 0) {
        return 0;
      }
      Depth--;
    } else if ((Op[1] & 0x80) != 0) {
      Depth++;
    }
    At += OpLength;
    if (Depth == 0) {
      return Count;
    }
  }
  return 0;  // The formset's scope never closes.
}

// The HII database's package lists that carry a FORMS package, in the database's order; each
// formset is reported with its GUID, opcode count and bytes. *Handles is pool (or null).
EFI_STATUS ListFormsets(EFI_HII_DATABASE_PROTOCOL *Database, EFI_HII_HANDLE **Handles, UINTN *HandleCount) {
  *Handles = nullptr;
  *HandleCount = 0;
  UINTN Size = 0;
  EFI_STATUS Status = Database->ListPackageLists(Database, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status == EFI_SUCCESS ? EFI_NOT_FOUND : Status;
  }
  *Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(Size));
  if (*Handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Database->ListPackageLists(Database, EFI_HII_PACKAGE_FORMS, nullptr, &Size, *Handles);
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(Handles);
    return Status;
  }
  *HandleCount = Size / sizeof(EFI_HII_HANDLE);
  UINTN Formsets = 0;
  UINTN Opcodes = 0;
  UINTN Malformed = 0;
  for (UINTN Index = 0; Index < *HandleCount; Index++) {
    UINTN ListSize = 0;
    UINT8 *List = nullptr;
    Status = Database->ExportPackageLists(Database, (*Handles)[Index], &ListSize, nullptr);
    if (Status == EFI_BUFFER_TOO_SMALL && (List = static_cast<UINT8 *>(AllocatePool(ListSize))) != nullptr) {
      Status = Database->ExportPackageLists(Database, (*Handles)[Index], &ListSize,
                                            reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List));
    }
    if (List == nullptr || EFI_ERROR(Status) || ListSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
      Emit(u"package list %u: export %r", static_cast<UINT32>(Index), Status);
      Malformed++;
      FreePoolAndClear(&List);
      continue;
    }
    UINT32 ListLength = 0;
    CopyMem(&ListLength, List + sizeof(EFI_GUID), sizeof(ListLength));
    UINTN End = ListLength < ListSize ? ListLength : ListSize;
    for (UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At + 4 <= End;) {
      const UINT8 *Package = List + At;
      UINTN Length = Package[0] | (Package[1] << 8) | (static_cast<UINTN>(Package[2]) << 16);
      if (Length < 4 || Length > End - At || Package[3] == EFI_HII_PACKAGE_END) {
        break;
      }
      if (Package[3] == EFI_HII_PACKAGE_FORMS) {
        EFI_GUID Guid = {};
        UINTN Count = CountFormsetOpcodes(Package, Length, &Guid);
        Formsets++;
        Opcodes += Count;
        Malformed += Count == 0 ? 1 : 0;
        Emit(u"formset %u: %g, %u opcodes, package list %u", static_cast<UINT32>(Formsets), &Guid,
             static_cast<UINT32>(Count), static_cast<UINT32>(Index + 1));
        EmitHex(Formsets, Package, Length);
      }
      At += Length;
    }
    FreePool(List);
  }
  Emit(u"formsets: %u in %u package lists, %u opcodes, %u malformed", static_cast<UINT32>(Formsets),
       static_cast<UINT32>(*HandleCount), static_cast<UINT32>(Opcodes), static_cast<UINT32>(Malformed));
  return EFI_SUCCESS;
}

// The firmware's debug reports (the driver's debug trace among them) as "DEBUG: ..." lines of the
// debug console: OVMF's release build routes its status codes to no output.
EFI_STATUS EFIAPI ForwardDebugReport(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                     EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  if ((Type & EFI_STATUS_CODE_TYPE_MASK) != EFI_DEBUG_CODE || Data == nullptr ||
      Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA) ||
      Data->HeaderSize + static_cast<UINTN>(Data->Size) < sizeof(EFI_STATUS_CODE_STRING_DATA) ||
      CompareMem(&Data->Type, &gEfiStatusCodeDataTypeStringGuid, sizeof(EFI_GUID)) != 0) {
    return EFI_SUCCESS;
  }
  const auto *String = reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA *>(Data);
  char Line[8 + 256 + 2];  // A whole line of the driver's debug trace, with the prefix.
  UINTN Used = 0;
  for (const char *Prefix = "DEBUG: "; *Prefix != '\0'; Prefix++) {
    Line[Used++] = *Prefix;
  }
  for (UINTN Index = 0; Used + 2 < sizeof(Line); Index++) {
    UINT32 Char = 0;
    if (String->StringType == EfiStringAscii && String->String.Ascii != nullptr) {
      Char = static_cast<UINT8>(String->String.Ascii[Index]);
    } else if (String->StringType == EfiStringUnicode && String->String.Unicode != nullptr) {
      Char = String->String.Unicode[Index];
    }
    if (Char == 0) {
      break;
    }
    if (Char != '\n' && Char != '\r') {
      Line[Used++] = Char >= 0x20 && Char < 0x7F ? static_cast<char>(Char) : '?';
    }
  }
  Line[Used++] = '\n';
  Line[Used] = '\0';
  EmitRaw(Line);
  return EFI_SUCCESS;
}

// Registers the forwarding of debug reports with the firmware's status-code router.
EFI_STATUS ForwardDebugReports(BOOLEAN On) {
  RSC_HANDLER_PROTOCOL *Router = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&kRscHandlerProtocolGuid), nullptr,
                                          reinterpret_cast<VOID **>(&Router));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return On ? Router->Register(ForwardDebugReport, TPL_HIGH_LEVEL) : Router->Unregister(ForwardDebugReport);
}

// The board's key-code service, which the driver's setup session reads its keys through: OVMF has
// none, so the loader puts one on the console-input handle over that handle's extended text input
// (the keys' physical codes are unknown to it).
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *gKeyInput = nullptr;

EFI_STATUS EFIAPI KeyCodeReset(KEY_CODE_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return gKeyInput->Reset(gKeyInput, ExtendedVerification);
}

EFI_STATUS EFIAPI KeyCodeRead(KEY_CODE_PROTOCOL *This, KEY_CODE_DATA *KeyData) {
  if (KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Read = {};
  EFI_STATUS Status = gKeyInput->ReadKeyStrokeEx(gKeyInput, &Read);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ZeroMem(KeyData, sizeof(*KeyData));
  KeyData->Key = Read.Key;
  KeyData->KeyState = Read.KeyState;
  KeyData->EfiKey = EFI_KEY_UNKNOWN;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI KeyCodeSetState(KEY_CODE_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  return gKeyInput->SetState(gKeyInput, KeyToggleState);
}

EFI_STATUS EFIAPI KeyCodeRegister(KEY_CODE_PROTOCOL *This, EFI_KEY_DATA *KeyData, EFI_KEY_NOTIFY_FUNCTION Function,
                                  VOID **NotifyHandle) {
  return gKeyInput->RegisterKeyNotify(gKeyInput, KeyData, Function, NotifyHandle);
}

EFI_STATUS EFIAPI KeyCodeUnregister(KEY_CODE_PROTOCOL *This, VOID *NotificationHandle) {
  return gKeyInput->UnregisterKeyNotify(gKeyInput, NotificationHandle);
}

KEY_CODE_PROTOCOL gKeyCode = {KeyCodeReset, KeyCodeRead, nullptr, KeyCodeSetState, KeyCodeRegister, KeyCodeUnregister};

EFI_STATUS InstallKeyCode() {
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeProtocolGuid, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  EFI_STATUS Status = gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                          reinterpret_cast<VOID **>(&gKeyInput));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gKeyCode.WaitForKeyEx = gKeyInput->WaitForKeyEx;
  EFI_HANDLE Handle = gST->ConsoleInHandle;
  return gBS->InstallProtocolInterface(&Handle, &gKeyCodeProtocolGuid, EFI_NATIVE_INTERFACE, &gKeyCode);
}

// Hands the formsets' handles to the form browser when the installed one is the driver's (it
// shares its handle with the driver's post-manager protocol); the firmware's own browser is not
// called, it would wait for the user.
VOID SendFormsets(EFI_HII_HANDLE *Handles, UINTN HandleCount) {
  UINTN Size = 0;
  EFI_HANDLE *Browsers = nullptr;
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL && (Browsers = static_cast<EFI_HANDLE *>(AllocatePool(Size))) != nullptr) {
    Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, Browsers);
  }
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  UINTN Count = EFI_ERROR(Status) || Browsers == nullptr ? 0 : Size / sizeof(EFI_HANDLE);
  for (UINTN Index = 0; Index < Count && Browser == nullptr; Index++) {
    VOID *PostManager = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Browsers[Index], &gPostManagerProtocolGuid, &PostManager))) {
      (void)gBS->HandleProtocol(Browsers[Index], &gEfiFormBrowser2ProtocolGuid,
                                reinterpret_cast<VOID **>(&Browser));
    }
  }
  FreePoolAndClear(&Browsers);
  Emit(u"form browsers: %u, the driver's: %a", static_cast<UINT32>(Count), Browser != nullptr ? "yes" : "no");
  if (Browser == nullptr) {
    return;
  }
  Emit(u"key-code service on the console input: %r", InstallKeyCode());
  Emit(u"sending %u formset handles", static_cast<UINT32>(HandleCount));
  EFI_BROWSER_ACTION_REQUEST Action = EFI_BROWSER_ACTION_REQUEST_NONE;
  Status = Browser->SendForm(Browser, Handles, HandleCount, nullptr, 0, nullptr, &Action);
  // Keys typed for the session that it did not take are not the loader's.
  (void)gST->ConIn->Reset(gST->ConIn, FALSE);
  Emit(u"send form: %r", Status);
}

// Reads \NOVU\SETUP.FV from the drive this application was loaded from, into pages.
EFI_STATUS ReadVolume(EFI_HANDLE ImageHandle, VOID **Volume, UINTN *Size) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status = gBS->HandleProtocol(Loaded->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                               reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Root->Open(Root, &File, const_cast<CHAR16 *>(u"\\NOVU\\SETUP.FV"), EFI_FILE_MODE_READ, 0);
  (void)Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_PHYSICAL_ADDRESS Pages = 0;
  Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, EFI_SIZE_TO_PAGES(kMaxVolumeSize), &Pages);
  if (!EFI_ERROR(Status)) {
    *Size = kMaxVolumeSize;
    Status = File->Read(File, Size, reinterpret_cast<VOID *>(static_cast<UINTN>(Pages)));
    *Volume = reinterpret_cast<VOID *>(static_cast<UINTN>(Pages));
  }
  (void)File->Close(File);
  return Status;
}

VOID ReportRuntimeFailure(const char *Case) {
  CHAR16 Wide[96];
  UINTN Index = 0;
  for (; Case[Index] != '\0' && Index + 1 < ARRAY_SIZE(Wide); Index++) {
    Wide[Index] = static_cast<CHAR16>(Case[Index]);
  }
  Wide[Index] = 0;
  Emit(u"runtime check failed: %s", Wide);
}

// Reads a whole file of the boot drive into pool; *Data is null when it cannot.
EFI_STATUS ReadBootFile(EFI_HANDLE ImageHandle, const CHAR16 *Path, VOID **Data, UINTN *Size) {
  *Data = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Loaded->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                                 reinterpret_cast<VOID **>(&FileSystem));
  }
  if (!EFI_ERROR(Status)) {
    Status = FileSystem->OpenVolume(FileSystem, &Root);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Root->Open(Root, &File, const_cast<CHAR16 *>(Path), EFI_FILE_MODE_READ, 0);
  (void)Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  constexpr UINTN kMaxFile = 4 * 1024 * 1024;
  *Data = AllocatePool(kMaxFile);
  *Size = kMaxFile;
  Status = *Data == nullptr ? EFI_OUT_OF_RESOURCES : File->Read(File, Size, *Data);
  (void)File->Close(File);
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(Data);
  }
  return Status;
}

// Waits up to Seconds for a key on the console input.
EFI_STATUS WaitForKey(UINTN Seconds) {
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  (void)gBS->SetTimer(Timer, TimerRelative, Seconds * 10000000ull);
  EFI_EVENT Events[2] = {gST->ConIn->WaitForKey, Timer};
  UINTN Index = 0;
  Status = gBS->WaitForEvent(2, Events, &Index);
  (void)gBS->CloseEvent(Timer);
  if (!EFI_ERROR(Status) && Index == 1) {
    Status = EFI_TIMEOUT;
  }
  EFI_INPUT_KEY Key;
  while (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
  }
  return Status;
}

// Draws the graphics layer's scene at the size of the graphics output and puts it on the screen.
EFI_STATUS DrawFrame(EFI_HANDLE ImageHandle) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Font = nullptr;
  UINTN FontSize = 0;
  Emit(u"font read: %r", ReadBootFile(ImageHandle, u"\\NOVU\\FONT.TTF", &Font, &FontSize));
  VOID *Png = nullptr;
  UINTN PngSize = 0;
  Emit(u"image read: %r", ReadBootFile(ImageHandle, u"\\NOVU\\IMAGE.PNG", &Png, &PngSize));
  INT32 Width = static_cast<INT32>(Gop->Mode->Info->HorizontalResolution);
  INT32 Height = static_cast<INT32>(Gop->Mode->Info->VerticalResolution);
  {
    SkBitmap Bitmap;
    if (!Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height) || !Bitmap.allocPixels()) {
      Status = EFI_OUT_OF_RESOURCES;
    } else if (!DrawGfxScene(&Bitmap, Font, FontSize, Png, PngSize)) {
      Status = EFI_DEVICE_ERROR;
    } else {
      // ARGB_8888 words are blue, green, red, alpha in memory: the layout of a Blt pixel.
      Status = Gop->Blt(Gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Bitmap.getPixels()), EfiBltBufferToVideo, 0,
                        0, 0, 0, static_cast<UINTN>(Width), static_cast<UINTN>(Height), Bitmap.rowBytes());
    }
  }
  SkGraphics::Term();
  FreePoolAndClear(&Font);
  FreePoolAndClear(&Png);
  Emit(u"frame drawn: %r, %ux%u", Status, static_cast<UINT32>(Width), static_cast<UINT32>(Height));
  return Status;
}

// Composes the GUI toolkit's frame of windows over the scene on the graphics output.
EFI_STATUS DrawGuiFrame(EFI_HANDLE ImageHandle) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Font = nullptr;
  UINTN FontSize = 0;
  VOID *Png = nullptr;
  UINTN PngSize = 0;
  Status = ReadBootFile(ImageHandle, u"\\NOVU\\FONT.TTF", &Font, &FontSize);
  if (!EFI_ERROR(Status)) {
    Status = ReadBootFile(ImageHandle, u"\\NOVU\\IMAGE.PNG", &Png, &PngSize);
  }
  if (!EFI_ERROR(Status)) {
    Status = ComposeGuiScene(Gop, Font, FontSize, Png, PngSize);
  }
  SkGraphics::Term();
  FreePoolAndClear(&Font);
  FreePoolAndClear(&Png);
  Emit(u"gui frame composed: %r, %ux%u", Status, Gop->Mode->Info->HorizontalResolution,
       Gop->Mode->Info->VerticalResolution);
  return Status;
}

// The protocols the driver's entry publishes: the post manager on a handle of its own, with the
// form browser (the firmware's own was removed: one is left) and the logo-status service beside it.
VOID ReportDriverProtocols() {
  EFI_GUID PostManagerGuid = {0x8A91B1E1, 0x56C7, 0x4ADC, {0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF}};
  EFI_GUID FormBrowserGuid = {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};
  EFI_GUID LogoStatusGuid = {0x73905351, 0xEB4D, 0x4637, {0xA8, 0x3B, 0xD1, 0xBF, 0x6C, 0x1C, 0x48, 0xEB}};
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &PostManagerGuid, nullptr, &Count, &Handles);
  Emit(u"post manager installed: %r", Status);
  if (EFI_ERROR(Status) || Count == 0) {
    return;
  }
  VOID *Interface = nullptr;
  Emit(u"form browser on the driver's handle: %r", gBS->HandleProtocol(Handles[0], &FormBrowserGuid, &Interface));
  Emit(u"logo status on the driver's handle: %r", gBS->HandleProtocol(Handles[0], &LogoStatusGuid, &Interface));
  FreePool(Handles);
  Handles = nullptr;
  Count = 0;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &FormBrowserGuid, nullptr, &Count, &Handles))) {
    FreePool(Handles);
  }
  Emit(u"form browsers installed: %u", static_cast<UINT32>(Count));
}

EFI_STATUS StartDriver(EFI_HANDLE ImageHandle) {
  VOID *Volume = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVolume(ImageHandle, &Volume, &Size);
  Emit(u"volume read: %r, %u bytes", Status, static_cast<UINT32>(Size));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DXE_SERVICES *Dxe = nullptr;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareMem(&gST->ConfigurationTable[Index].VendorGuid, &kDxeServicesTableGuid, sizeof(EFI_GUID)) == 0) {
      Dxe = static_cast<DXE_SERVICES *>(gST->ConfigurationTable[Index].VendorTable);
    }
  }
  if (Dxe == nullptr) {
    Emit(u"no DXE services table");
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE VolumeHandle = nullptr;
  Status = Dxe->ProcessFirmwareVolume(Volume, Size, &VolumeHandle);
  Emit(u"volume processed: %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(VolumeHandle);
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode = {};
  FileNode.Header.Type = MEDIA_DEVICE_PATH;
  FileNode.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  FileNode.Header.Length[0] = sizeof(FileNode);
  FileNode.FvFileName = kDriverFile;
  EFI_DEVICE_PATH_PROTOCOL *DriverPath = AppendDevicePathNode(VolumePath, &FileNode.Header);
  if (DriverPath == nullptr) {
    Emit(u"volume has no device path");
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Driver = nullptr;
  Status = gBS->LoadImage(FALSE, ImageHandle, DriverPath, nullptr, 0, &Driver);
  FreePool(DriverPath);
  Emit(u"driver loaded: %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *PackageList = nullptr;
  Emit(u"driver package list: %r",
       gBS->HandleProtocol(Driver, &gEfiHiiPackageListProtocolGuid, &PackageList));
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  UINTN Before = 0;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database)))) {
    (void)Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Before, nullptr);
  }
  // The driver's debug trace from its entry on.
  Emit(u"debug reports forwarded: %r", ForwardDebugReports(TRUE));
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = gBS->StartImage(Driver, &ExitDataSize, &ExitData);
  Emit(u"driver started: %r", Status);
  if (Database != nullptr) {
    UINTN After = 0;
    (void)Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &After, nullptr);
    Emit(u"HII package lists added by the driver: %u",
         static_cast<UINT32>((After - Before) / sizeof(EFI_HII_HANDLE)));
  }
  if (!EFI_ERROR(Status)) {
    ReportDriverProtocols();
  }
  if (!EFI_ERROR(Status) && Database != nullptr) {
    EFI_HII_HANDLE *Handles = nullptr;
    UINTN HandleCount = 0;
    EFI_STATUS Listed = ListFormsets(Database, &Handles, &HandleCount);
    Emit(u"formset package lists: %r", Listed);
    if (!EFI_ERROR(Listed)) {
      SendFormsets(Handles, HandleCount);
    }
    FreePoolAndClear(&Handles);
  }
  return Status;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DriverLoaderEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunImageConstructors();
  if (EFI_ERROR(InitializeUefiGlobals(ImageHandle, SystemTable))) {
    return EFI_INVALID_PARAMETER;
  }
  Emit(u"start");
  UINTN Passed = 0;
  UINTN Failed = RunRuntimeChecks(ReportRuntimeFailure, &Passed);
  Emit(u"runtime checks: %u passed, %u failed", static_cast<UINT32>(Passed), static_cast<UINT32>(Failed));
  EFI_STATUS Status = StartDriver(ImageHandle);
  if (!EFI_ERROR(Status)) {
    Emit(u"waiting for a key");
    Emit(u"key: %r", WaitForKey(60));
    Status = DrawFrame(ImageHandle);
  }
  if (!EFI_ERROR(Status)) {
    Emit(u"waiting for a second key");
    Emit(u"key: %r", WaitForKey(60));
    Status = DrawGuiFrame(ImageHandle);
  }
  (void)ForwardDebugReports(FALSE);  // The callback is this image's, which ends.
  Emit(u"end: %r", Status);
  RunImageDestructors();
  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return Status;
}
