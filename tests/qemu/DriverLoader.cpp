// A UEFI application that starts the setup driver in a real firmware as the firmware's own
// dispatcher would: it reads the driver's firmware volume from the boot drive, has the DXE core
// process it (so the volume gets its firmware-volume protocol), loads the driver from its
// firmware file by device path with LoadImage, starts it with StartImage, and reports each step
// on the debug console (I/O port 0x402) as "LOADER: ..." lines. Once a key is pressed (the test
// takes its first screen shot before), it draws the graphics layer's test scene on the graphics
// output, and then powers the machine off.
#include <cstdarg>

#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Runtime/UefiRuntime.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkGraphics.h"
#include "tests/qemu/GfxScene.h"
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
  Emit(u"end: %r", Status);
  RunImageDestructors();
  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return Status;
}
