// The launch of boot options and the entry points that pick what to launch.
#include "boot/launch/BootLaunch.h"

#include "engine/Hooks.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextScreen.h"
#include "platform/Guid/EventGroup.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Protocol/StatusCode.h"
#include "platform/Protocol/UsbIo.h"

// Turns a choice of boot target (an option number, a menu entry, a firmware file, a file path or
// the hot key) into a device path and launches it through LaunchBootOption. That function signals
// ready-to-boot, then hands over to an outside launcher, boots a BBS path through the legacy BIOS,
// or loads and starts an EFI image. A failed load falls back to the removable-media loader, found
// by way of the USB and volume searches below. The entry points for numbered and menu options keep
// BootCurrent set for the length of the launch. The shell events are the state kept here between
// calls.
EFI_GUID gBeforeStartImageGuid = BEFORE_START_IMAGE_GUID;
EFI_GUID gAfterBootAttemptGuid = AFTER_BOOT_ATTEMPT_GUID;
EFI_GUID gBootMenuLaunchGuid = BOOT_MENU_LAUNCH_GUID;
EFI_GUID gBbsPopupCalledVariableGuid = BBS_POPUP_CALLED_VARIABLE_GUID;

namespace {

constexpr const CHAR16 *kRemovableMediaLoader = u"\\EFI\\BOOT\\BOOTX64.EFI";
constexpr EFI_STATUS_CODE_TYPE kProgressCode = 0x00000001;
constexpr EFI_STATUS_CODE_TYPE kErrorCode = 0x80000002;  // Error, major severity.

EFI_GUID sShellProtocolGuid = {0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};
EFI_GUID sOldShellGuid = {0x47C7B223, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// The notifications of a shell starting inside a launched image.
EFI_EVENT sShellEvents[2] = {nullptr, nullptr};

// UEFI wants a notification function for an EVT_NOTIFY_SIGNAL event. SignalEventGroup needs such
// an event only as a means to signal its group, so the function does nothing.
VOID EFIAPI EmptyNotify(EFI_EVENT Event, VOID *Context) {}

// The mask drops the top bit of the type byte, so 0x85 counts as type 5 just as 0x05 does. A null
// path is not a BBS path.
BOOLEAN IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return (Path != nullptr && (DevicePathType(Path) & 0x7F) == BBS_DEVICE_PATH && DevicePathSubType(Path) == BBS_BBS_DP)
             ? TRUE
             : FALSE;
}

// Clears each slot as it closes the event, so a repeated call finds nothing left to close.
VOID CloseShellEvents(VOID) {
  for (EFI_EVENT &Event : sShellEvents) {
    if (Event != nullptr) {
      (void)gBS->CloseEvent(Event);
      Event = nullptr;
    }
  }
}

// Runs when either shell protocol gets installed while a launch is under way. It gives the shell a
// cleared screen with a visible cursor, then closes both events, so one shell start is handled
// once even if both protocols appear.
VOID EFIAPI OnShellStarted(EFI_EVENT Event, VOID *Context) {
  InvalidateBootLogoTable();
  ClearGraphicsScreen();
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->ClearScreen(gST->ConOut);
  }
  (void)gBS->CloseEvent(Event);
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  }
  // The event that fired is closed already and must not be closed twice; its slot is still
  // cleared, or CloseShellEvents would use the dead handle.
  for (EFI_EVENT &Other : sShellEvents) {
    if (Other != nullptr && Other != Event) {
      (void)gBS->CloseEvent(Other);
    }
    Other = nullptr;
  }
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->SetMode(gST->ConOut, 3);
  }
}

// Writes the slots without looking at what they hold, so they must be empty on entry. The
// outside-launch path empties them just before, the image path once StartImage has returned.
VOID WatchForShellStart(VOID) {
  EFI_GUID *Guids[2] = {&sShellProtocolGuid, &sOldShellGuid};
  for (UINTN Index = 0; Index < 2; Index++) {
    VOID *Registration = nullptr;
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnShellStarted, nullptr, &sShellEvents[Index]))) {
      sShellEvents[Index] = nullptr;
      continue;  // The launch goes on without this notification.
    }
    // An event that could not be registered would never fire, so it is closed at once and the slot
    // stays empty.
    if (EFI_ERROR(gBS->RegisterProtocolNotify(Guids[Index], sShellEvents[Index], &Registration))) {
      (void)gBS->CloseEvent(sShellEvents[Index]);
      sShellEvents[Index] = nullptr;
    }
  }
}

// Reads LBA 0 of the volume's block device before the fallback load (the data is not used: the
// read wakes a drive that spun down).
VOID TouchFirstBlock(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, &Interface)) || Interface == nullptr) {
    return;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
  // One block is read into a buffer of exactly BlockSize bytes, so a device that reports no media
  // record or a block size of 0 is left alone.
  if (BlockIo->Media == nullptr || BlockIo->Media->BlockSize == 0) {
    return;
  }
  VOID *Block = AllocateZeroPool(BlockIo->Media->BlockSize);
  if (Block != nullptr) {
    (void)BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block);
    FreePoolAndClear(&Block);
  }
}

// The removable-media loader on the volume a path names.
EFI_STATUS LoadRemovableMediaLoader(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  // The USB search answers null for a path that does not begin with a USB class or WWID node. Such
  // paths go on to the general lookup below.
  EFI_HANDLE Volume = FindUsbBootFileSystem(Path);
  if (Volume == nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
    EFI_HANDLE Found = nullptr;
    // LocateDevicePath finds the closest handle and moves Remaining past the part it matched. Only
    // a path used up to its end node names the volume itself; one with a file name left over is
    // turned down.
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Found)) &&
        Remaining != nullptr && IsDevicePathEnd(Remaining)) {
      Volume = Found;
    }
  }
  if (Volume == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Loader = FileDevicePath(Volume, kRemovableMediaLoader);
  if (Loader == nullptr) {
    return EFI_NOT_FOUND;
  }
  TouchFirstBlock(Volume);
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Loader, nullptr, 0, Image);
  if (EFI_ERROR(Status)) {
    ShowBootAccessDenied(Status);
  }
  FreePoolAndClear(&Loader);
  return Status;
}

// Forces a full repaint of the text screen after an image that failed.
VOID ForceTextRepaint(VOID) {
  if (gFlushScreenBuffer != nullptr) {
    SetMem(gFlushScreenBuffer, sizeof(*gFlushScreenBuffer), 0);
  }
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    (void)gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
    (void)gST->ConOut->ClearScreen(gST->ConOut);
  }
  // With gMaxRows at 31 the rows 0 to 30 are marked dirty. 0xFFFF in gDirtyLastRow is replaced
  // rather than taken for a very large row number, while another value beyond the last row is
  // kept.
  UINT16 Last = gMaxRows > 0 ? static_cast<UINT16>(gMaxRows - 1) : 0;
  gDirtyFirstRow = 0;
  if (gDirtyLastRow == 0xFFFF || gDirtyLastRow < Last) {
    gDirtyLastRow = Last;
  }
}

// Puts the graphics output back in the resolution the boot logo was drawn in when setup or a
// menu left another mode, so that the started image finds the screen as the post showed it.
VOID RestoreLogoGraphicsMode(VOID) {
  if (gGraphicsOutput == nullptr || gGraphicsOutput->Mode == nullptr || gGraphicsOutput->Mode->Info == nullptr ||
      gLogoScreenWidth == 0 || gLogoScreenHeight == 0) {
    return;
  }
  // Setting a graphics mode blanks the screen in UEFI, so nothing is done when the resolution
  // already agrees.
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = gGraphicsOutput->Mode->Info;
  if (Info->HorizontalResolution != gLogoScreenWidth || Info->VerticalResolution != gLogoScreenHeight) {
    (void)SetNearestGraphicsMode(static_cast<UINTN>(gLogoScreenWidth), static_cast<UINTN>(gLogoScreenHeight));
  }
}

// The variable is volatile and readable at runtime, so a started system can see which option it
// came from. RetryLegacyBootGroup also finds its option through it.
VOID WriteBootCurrent(UINT16 Number) {
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Number), &Number);
}
// A data size of 0 is what deletes a variable in UEFI.
VOID DeleteBootCurrent(VOID) {
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 0, nullptr);
}

}  // namespace

// Signalling one member event signals the whole group, so a temporary member is created, signalled
// and closed. The status tells only whether that event could be created.
EFI_STATUS SignalEventGroup(EFI_GUID *Group) {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, nullptr, Group, &Event);
  if (!EFI_ERROR(Status)) {
    (void)gBS->SignalEvent(Event);
    (void)gBS->CloseEvent(Event);
  }
  return Status;
}

// Returns the failure that stopped the launch, or the status with which the launched target came
// back. Report gates just the two error codes for a failed load and a failed start. Once
// gPostStatus is set to booting, each exit must put the saved value back, and after the TPL is
// lowered each exit must raise it again too.
EFI_STATUS LaunchBootOption(const EFI_DEVICE_PATH_PROTOCOL *FilePathList, VOID *OptionalData, UINTN OptionalDataSize,
                            BOOLEAN Report) {
  if (FilePathList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 SavedPostStatus = gPostStatus;
  gPostStatus = POST_STATUS_BOOTING;

  EFI_STATUS Status = SignalEventGroup(&gEfiEventReadyToBootGuid);
  if (EFI_ERROR(Status)) {
    gPostStatus = SavedPostStatus;
    return Status;
  }
  ReportStatusCodeValue(kProgressCode, BOOT_STATUS_READY_TO_BOOT);
  FreezeLockDrives();

  // Launch takes no arguments, so the path given here only selects the preparations; the optional
  // data is not used. Without the protocol the answer is EFI_UNSUPPORTED.
  if (gBootFlowState == BOOT_FLOW_STATE_OUTSIDE_LAUNCH) {
    if (IsBbsPath(FilePathList)) {
      RunHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
      RemoveBootLogoTable();
    } else {
      RunHook(HOOK_BEFORE_EFI_BOOT, StopPostKeyPolling);
      // This branch does not close the events after Launch returns, so those of an earlier attempt
      // may still be open and go first.
      CloseShellEvents();
      RestoreLogoGraphicsMode();
      SignalProtocolNotify(&gBeforeStartImageGuid);
      WatchForShellStart();
    }
    VOID *Interface = nullptr;
    Status = EFI_UNSUPPORTED;
    if (!EFI_ERROR(gBS->LocateProtocol(&gBootFlowLaunchProtocolGuid, nullptr, &Interface)) && Interface != nullptr) {
      Status = static_cast<BOOT_FLOW_LAUNCH_PROTOCOL *>(Interface)->Launch();
    }
    SignalProtocolNotify(&gAfterBootAttemptGuid);
    gPostStatus = SavedPostStatus;
    return Status;
  }

  gMaxColumns = 100;
  gMaxRows = 31;

  if (IsBbsPath(FilePathList)) {
    if (gConsoleControl != nullptr) {
      EFI_CONSOLE_CONTROL_SCREEN_MODE Mode = EfiConsoleControlScreenText;
      // The logo table is invalidated only when the screen really leaves graphics for text,
      // because the logo is then no longer shown.
      if (!EFI_ERROR(gConsoleControl->GetMode(gConsoleControl, &Mode, nullptr, nullptr)) &&
          Mode != EfiConsoleControlScreenText) {
        (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
        InvalidateBootLogoTable();
      }
    }
    RunHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
    RemoveBootLogoTable();
    Status = LocateLegacyBios();
    if (!EFI_ERROR(Status)) {
      Status = gLegacyBios->LegacyBoot(
          gLegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePathList)), 0,
          nullptr);
    }
    if (Status == EFI_SECURITY_VIOLATION) {
      ShowSecureBootViolation(Status);
    }
    // Runs whatever the outcome, even when no legacy BIOS was found.
    RunHook(HOOK_AFTER_LEGACY_BOOT, nullptr);
    gPostStatus = SavedPostStatus;
    SignalProtocolNotify(&gAfterBootAttemptGuid);
    return Status;
  }

  // UEFI has no call that just reads the current TPL; raising it returns the old one. Restoring to
  // TPL_APPLICATION then lowers it, since images must be loaded and started below TPL_CALLBACK. A
  // caller at TPL_CALLBACK is put back there before the return.
  EFI_TPL CallerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);

  EFI_DEVICE_PATH_PROTOCOL *Expanded = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *Path = FilePathList;
  // A path that begins with a hard drive node lacks the way to the disk. If no partition matches,
  // the short path goes to LoadImage as it is.
  if (DevicePathType(Path) == MEDIA_DEVICE_PATH && DevicePathSubType(Path) == MEDIA_HARDDRIVE_DP) {
    Expanded = ExpandHardDriveDevicePath(Path);
    if (Expanded != nullptr) {
      Path = Expanded;
    }
  }
  EFI_HANDLE Image = nullptr;
  Status = gBS->LoadImage(TRUE, gImageHandle, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    ShowBootAccessDenied(Status);
    // The same path gets a second load only if the health check reports no error. After that the
    // removable-media loader is the last resort.
    if (!EFI_ERROR(CheckBootDeviceHealth(Path))) {
      Status = gBS->LoadImage(TRUE, gImageHandle, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), nullptr, 0, &Image);
      if (EFI_ERROR(Status)) {
        ShowBootAccessDenied(Status);
      }
    }
  }
  if (EFI_ERROR(Status)) {
    if (Image != nullptr) {
      (void)gBS->UnloadImage(Image);  // A refused image comes back loaded: it is not kept.
      Image = nullptr;
    }
    Status = LoadRemovableMediaLoader(Path, &Image);
  }
  if (EFI_ERROR(Status) && Report) {
    ReportStatusCodeValue(kErrorCode, BOOT_STATUS_LOAD_FAILED);
  }
  // Path may point into Expanded, and the fallback load above still uses it, so it is freed no
  // earlier than here.
  FreePoolAndClear(&Expanded);
  // Without a loaded image the launch ends here: neither EFI boot hook runs and the after-attempt
  // notification is not sent.
  if (EFI_ERROR(Status)) {
    if (Image != nullptr) {
      (void)gBS->UnloadImage(Image);  // A refused image may still have been loaded.
    }
    gPostStatus = SavedPostStatus;
    if (CallerTpl > TPL_APPLICATION) {
      (void)gBS->RaiseTPL(CallerTpl);
    }
    return Status;
  }

  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, &Interface)) && Interface != nullptr) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    // The image gets the pointer, not a copy, so the caller must keep the data alive until
    // StartImage returns.
    Loaded->LoadOptions = OptionalData;
    Loaded->LoadOptionsSize = static_cast<UINT32>(OptionalDataSize);
  }
  RunHook(HOOK_BEFORE_EFI_BOOT, StopPostKeyPolling);
  RestoreLogoGraphicsMode();
  SignalProtocolNotify(&gBeforeStartImageGuid);
  // Armed after the hook and the notification, so a shell protocol installed by either of them
  // does not trigger OnShellStarted.
  WatchForShellStart();
  // Comes back only when the image exits or cannot be started; an operating system that has taken
  // over the machine does not return here.
  Status = gBS->StartImage(Image, nullptr, nullptr);
  CloseShellEvents();
  RunHook(HOOK_AFTER_EFI_BOOT, nullptr);
  SignalProtocolNotify(&gAfterBootAttemptGuid);
  ClearGraphicsScreen();
  if (EFI_ERROR(Status)) {
    if (Report) {
      ReportStatusCodeValue(kErrorCode, BOOT_STATUS_START_FAILED);
    }
    ForceTextRepaint();
  } else {
    InvalidateBootLogoTable();
  }
  gPostStatus = SavedPostStatus;
  if (CallerTpl > TPL_APPLICATION) {
    (void)gBS->RaiseTPL(CallerTpl);
  }
  return Status;
}

// An unknown number is refused before BootCurrent is touched. The boot order serves only the
// legacy priorities and may be null with a count of 0, as BootHotKeyOption passes it.
EFI_STATUS BootOptionByNumber(UINT16 OptionNumber, const UINT16 *BootOrder, UINTN BootOrderCount) {
  BOOT_OPTION *Option = FindBootOption(OptionNumber);
  if (Option == nullptr) {
    return EFI_NOT_FOUND;
  }
  WriteBootCurrent(OptionNumber);
  // An outside launcher is not given priorities from here. A failure to set them does not stop the
  // launch.
  if (gBootFlowState != BOOT_FLOW_STATE_OUTSIDE_LAUNCH && IsLegacyBootOption(Option)) {
    (void)SetLegacyBootPriorities(Option, BootOrder, BootOrderCount);
  }
  EFI_STATUS Status =
      LaunchBootOption(Option->FilePathList, Option->OptionalData, static_cast<UINTN>(Option->OptionalDataSize), TRUE);
  DeleteBootCurrent();
  return Status;
}

// Menu entries count a legacy group once per device and other options once. With an EFI option, a
// group of three and another EFI option, entry 0 is the first, 1 to 3 the group and 4 the last.
// The hook runs before the option list is looked at, so changes it makes to the list count.
EFI_STATUS BootFromMenuIndex(UINTN EntryNumber, BOOLEAN Unused) {
  RunHook(HOOK_BOOT_OVERRIDE, nullptr);
  if (gBootOptionCount == 0 || gBootOptions == nullptr) {
    return EFI_NOT_FOUND;
  }
  BOOT_OPTION *Chosen = nullptr;
  UINTN First = 0;
  for (UINTN Index = 0; Index < gBootOptionCount; Index++) {
    BOOT_OPTION *Option = &gBootOptions[Index];
    UINTN Covers = IsLegacyBootOption(Option) ? Option->LegacyDeviceCount : 1;
    // In the example, entry 3 meets the group with First at 1: 3 - 1 = 2 is below 3, so the group
    // is chosen and its device 2 goes first. A group without devices covers no entry and cannot be
    // chosen.
    if (EntryNumber >= First && EntryNumber - First < Covers) {
      Chosen = Option;
      break;
    }
    First += Covers;
  }
  if (Chosen == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Done before BootCurrent is written, so a device that cannot be put first leaves no trace of a
  // launch.
  if (IsLegacyBootOption(Chosen) && EFI_ERROR(SetLegacyDeviceFirst(Chosen, EntryNumber - First))) {
    return EFI_UNSUPPORTED;
  }
  WriteBootCurrent(Chosen->Number);
  // A null handle makes UEFI create a new one. The protocol has no interface; its presence marks,
  // for the length of the launch, that the option came from the menu.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Installed = gBS->InstallProtocolInterface(&Handle, &gBootMenuLaunchGuid, EFI_NATIVE_INTERFACE, nullptr);
  EFI_STATUS Status =
      LaunchBootOption(Chosen->FilePathList, Chosen->OptionalData, static_cast<UINTN>(Chosen->OptionalDataSize), TRUE);
  if (!EFI_ERROR(Installed)) {
    (void)gBS->UninstallProtocolInterface(Handle, &gBootMenuLaunchGuid, nullptr);
  }
  DeleteBootCurrent();
  return Status;
}

// Tries the file on one firmware volume after another until a launch returns without error. The
// answer is the last launch's status, or EFI_UNSUPPORTED when none was tried.
EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *FileGuid) {
  if (FileGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_UNSUPPORTED;
  // Kept across turns as a position in the handle list. The list itself is fetched anew each time,
  // because a launched image may have added or removed volumes.
  UINTN Next = 0;
  while (EFI_ERROR(Status)) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles))) {
      break;
    }
    EFI_DEVICE_PATH_PROTOCOL *Volume = nullptr;
    while (Next < Count && Volume == nullptr) {
      Volume = DevicePathFromHandle(Handles[Next++]);
    }
    FreePoolAndClear(&Handles);
    if (Volume == nullptr) {
      break;
    }
    // A firmware file node: 4 bytes of header and the 16-byte GUID make the length 20, stored low
    // byte first in bytes 2 and 3.
    UINT8 Node[20];
    Node[0] = MEDIA_DEVICE_PATH;
    Node[1] = 6;
    Node[2] = 20;
    Node[3] = 0;
    CopyMem(Node + 4, FileGuid, sizeof(EFI_GUID));
    EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePathNode(Volume, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node));
    // Next has already moved on, so the loop continues with the following volume and still comes
    // to an end.
    if (Path == nullptr) {
      continue;
    }
    Status = LaunchBootOption(Path, nullptr, 0, FALSE);
    FreePoolAndClear(&Path);
  }
  return Status;
}

// Steps through the file systems: Index goes in as the position to start at and comes out as the
// next one, or -1 at the end. A hit on handle 1 leaves 2. The path is only built, not checked for
// an existing file, and the caller frees it.
EFI_DEVICE_PATH_PROTOCOL *NextFileSystemFilePath(INTN *Index, const CHAR16 *FilePath) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (Index == nullptr || FilePath == nullptr || *Index < 0 ||
      EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    if (Index != nullptr) {
      *Index = -1;
    }
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  for (UINTN At = static_cast<UINTN>(*Index); At < Count; At++) {
    Path = FileDevicePath(Handles[At], FilePath);
    if (Path != nullptr) {
      *Index = static_cast<INTN>(At + 1);
      break;
    }
  }
  if (Path == nullptr) {
    *Index = -1;
  }
  FreePoolAndClear(&Handles);
  return Path;
}

// A volume without the file just fails its launch and the next one is tried. Each try is a full
// LaunchBootOption, ready-to-boot signal included.
EFI_STATUS LaunchFileOnAnyFileSystem(const CHAR16 *FilePath) {
  EFI_STATUS Status = EFI_UNSUPPORTED;
  INTN Index = 0;
  while (EFI_ERROR(Status) && Index != -1) {
    EFI_DEVICE_PATH_PROTOCOL *Path = NextFileSystemFilePath(&Index, FilePath);
    if (Path == nullptr) {
      break;
    }
    Status = LaunchBootOption(Path, nullptr, 0, FALSE);
    FreePoolAndClear(&Path);
  }
  return Status;
}

// Looks for the partition whose own path ends in the same hard drive node and puts that full path
// in front of what follows the node in ShortPath. Partition number, signature type and signature
// must agree; start and size are not compared. The caller frees the result, which is null without
// a match.
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveDevicePath(const EFI_DEVICE_PATH_PROTOCOL *ShortPath) {
  UINTN ShortSize = GetDevicePathSize(ShortPath);
  if (ShortSize == 0 || DevicePathNodeLength(ShortPath) < sizeof(HARDDRIVE_DEVICE_PATH)) {
    return nullptr;
  }
  HARDDRIVE_DEVICE_PATH Wanted;
  CopyMem(&Wanted, ShortPath, sizeof(Wanted));
  const EFI_DEVICE_PATH_PROTOCOL *Rest = NextDevicePathNode(ShortPath);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Full = nullptr;
  for (UINTN Index = 0; Index < Count && Full == nullptr; Index++) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, &Interface)) || Interface == nullptr) {
      continue;
    }
    EFI_BLOCK_IO_PROTOCOL *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handles[Index]);
    UINTN Size = GetDevicePathSize(Path);
    // Whole disks are skipped, as only a partition's path ends in a hard drive node. A path of
    // size 0 must be turned away before the node walk below.
    if (BlockIo->Media == nullptr || !BlockIo->Media->LogicalPartition || Size == 0) {
      continue;
    }
    const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path);
    const UINT8 *Last = nullptr;
    while (!IsDevicePathEnd(Node)) {
      Last = Node;
      Node += DevicePathNodeLength(Node);
    }
    if (Last == nullptr || DevicePathType(Last) != MEDIA_DEVICE_PATH || DevicePathSubType(Last) != MEDIA_HARDDRIVE_DP ||
        DevicePathNodeLength(Last) < sizeof(HARDDRIVE_DEVICE_PATH)) {
      continue;
    }
    // Nodes in a device path need not be aligned, so the fields are compared in a copy.
    HARDDRIVE_DEVICE_PATH Have;
    CopyMem(&Have, Last, sizeof(Have));
    if (Have.PartitionNumber == Wanted.PartitionNumber && Have.SignatureType == Wanted.SignatureType &&
        CompareMem(Have.Signature, Wanted.Signature, sizeof(Have.Signature)) == 0) {
      Full = AppendDevicePath(Path, Rest);
    }
  }
  FreePoolAndClear(&Handles);
  return Full;
}

namespace {

// USB class node (messaging 15): vendor, product, class, subclass, protocol. USB WWID node
// (messaging 16): interface, vendor, product, then the serial number to the node's end.
constexpr UINTN kUsbClassNodeLength = 11;
// Four bytes of header and three 16-bit fields come first: 4 + 6 = 10. The class node is 4 + 2 + 2
// + 1 + 1 + 1 = 11 bytes long.
constexpr UINTN kUsbWwidSerialOffset = 10;
constexpr UINT8 kMessagingUsbClass = 15;
constexpr UINT8 kMessagingUsbWwid = 16;

UINT16 ReadNodeWord(const UINT8 *Node, UINTN Offset) {
  UINT16 Value;
  CopyMem(&Value, Node + Offset, sizeof(Value));
  return Value;
}

// The device's serial-number string in its first supported language; an empty text when it has
// none. A new string the caller frees.
CHAR16 *UsbSerialNumber(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_USB_DEVICE_DESCRIPTOR &Descriptor) {
  UINT16 *Languages = nullptr;
  UINT16 TableSize = 0;
  CHAR16 *Serial = nullptr;
  if (Descriptor.StrSerialNumber != 0 && UsbIo->UsbGetSupportedLanguages != nullptr &&
      UsbIo->UsbGetStringDescriptor != nullptr &&
      !EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize)) && Languages != nullptr &&
      TableSize >= sizeof(UINT16)) {
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[0], Descriptor.StrSerialNumber, &Serial))) {
      Serial = nullptr;
    }
  }
  // An empty text instead of null lets a device without a serial number match a node that carries
  // none. Null is left for a failed allocation.
  if (Serial == nullptr) {
    Serial = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
  }
  return Serial;
}

// Whether a USB WWID node's serial number (to its end or its first zero) is the device's.
BOOLEAN SameSerialNumber(const UINT8 *Node, UINTN Length, const CHAR16 *Serial) {
  // Length must be at least 10, which FindUsbBootFileSystem checks; a smaller one would wrap
  // around. A node of 18 bytes holds (18 - 10) / 2 = 4 characters.
  UINTN Characters = (Length - kUsbWwidSerialOffset) / sizeof(CHAR16);
  UINTN Index = 0;
  for (; Index < Characters; Index++) {
    CHAR16 Wanted = ReadNodeWord(Node, kUsbWwidSerialOffset + Index * sizeof(CHAR16));
    if (Wanted == 0) {
      break;
    }
    if (Serial[Index] != Wanted) {
      return FALSE;
    }
  }
  // The device's text must end here too: "1234" in the node does not match a device that reports
  // "12345".
  return Serial[Index] == 0 ? TRUE : FALSE;
}

BOOLEAN UsbDeviceMatches(const UINT8 *Node, UINTN Length, EFI_USB_IO_PROTOCOL *UsbIo) {
  EFI_USB_DEVICE_DESCRIPTOR Descriptor;
  ZeroMem(&Descriptor, sizeof(Descriptor));
  if (UsbIo->UsbGetDeviceDescriptor == nullptr || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Descriptor))) {
    return FALSE;
  }
  // In a class node 0xFFFF for vendor or product, and 0xFF for the class bytes, match any device.
  if (DevicePathSubType(Node) == kMessagingUsbClass) {
    UINT16 Vendor = ReadNodeWord(Node, 4);
    UINT16 Product = ReadNodeWord(Node, 6);
    return ((Vendor == 0xFFFF || Vendor == Descriptor.IdVendor) && (Product == 0xFFFF || Product == Descriptor.IdProduct) &&
            (Node[8] == 0xFF || Node[8] == Descriptor.DeviceClass) &&
            (Node[9] == 0xFF || Node[9] == Descriptor.DeviceSubClass) &&
            (Node[10] == 0xFF || Node[10] == Descriptor.DeviceProtocol))
               ? TRUE
               : FALSE;
  }
  // A WWID node has no such wildcards: vendor, product and serial number must all agree. Its
  // interface number is not compared.
  if (ReadNodeWord(Node, 6) != Descriptor.IdVendor || ReadNodeWord(Node, 8) != Descriptor.IdProduct) {
    return FALSE;
  }
  CHAR16 *Serial = UsbSerialNumber(UsbIo, Descriptor);
  BOOLEAN Same = (Serial != nullptr && SameSerialNumber(Node, Length, Serial)) ? TRUE : FALSE;
  FreePoolAndClear(&Serial);
  return Same;
}

// The first file system among the openers of a USB device's disk I/O on which the
// removable-media loader loads. The test load is unloaded again.
EFI_HANDLE ProbeUsbDeviceFileSystems(EFI_HANDLE Device) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN EntryCount = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Device, &gEfiDiskIoProtocolGuid, &Entries, &EntryCount)) ||
      Entries == nullptr) {
    return nullptr;
  }
  EFI_HANDLE Result = nullptr;
  for (UINTN Index = 0; Index < EntryCount && Result == nullptr; Index++) {
    EFI_HANDLE Controller = Entries[Index].ControllerHandle;
    VOID *Interface = nullptr;
    // Only the presence of a file system counts here; Interface itself is not used.
    if (Controller == nullptr ||
        EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, &Interface))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Loader = FileDevicePath(Controller, kRemovableMediaLoader);
    if (Loader == nullptr) {
      continue;
    }
    EFI_HANDLE Image = nullptr;
    EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Loader, nullptr, 0, &Image);
    FreePoolAndClear(&Loader);
    if (Image != nullptr) {
      (void)gBS->UnloadImage(Image);  // Only a probe: the launch loads the file again.
    }
    if (!EFI_ERROR(Status)) {
      Result = Controller;
    }
  }
  FreePoolAndClear(&Entries);
  return Result;
}

}  // namespace

// Handles short USB paths, whose first node already describes the device; a full path starting at
// the root bridge gives null. Only that first node is looked at, and what follows it has no
// influence.
EFI_HANDLE FindUsbBootFileSystem(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = GetDevicePathSize(DevicePath);
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(DevicePath);
  if (Size < 4 || DevicePathType(Node) != MESSAGING_DEVICE_PATH) {
    return nullptr;
  }
  UINTN Length = DevicePathNodeLength(Node);
  UINT8 SubType = DevicePathSubType(Node);
  // The matching functions read at fixed offsets without checks of their own, so a node too short
  // for its kind is refused here.
  if (Length > Size || (SubType == kMessagingUsbClass && Length < kUsbClassNodeLength) ||
      (SubType == kMessagingUsbWwid && Length < kUsbWwidSerialOffset) ||
      (SubType != kMessagingUsbClass && SubType != kMessagingUsbWwid)) {
    return nullptr;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_HANDLE Result = nullptr;
  for (UINTN Index = 0; Index < Count && Result == nullptr; Index++) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiUsbIoProtocolGuid, &Interface)) || Interface == nullptr ||
        !UsbDeviceMatches(Node, Length, static_cast<EFI_USB_IO_PROTOCOL *>(Interface))) {
      continue;
    }
    // A matching device without a loadable file leaves Result null, and the search goes on with
    // the next match.
    Result = ProbeUsbDeviceFileSystems(Handles[Index]);
  }
  FreePoolAndClear(&Handles);
  return Result;
}

// A negative gHotKeyBootOption means that no option was chosen; the test has to come before the
// cast, which would turn -1 into option 0xFFFF.
EFI_STATUS BootHotKeyOption(VOID) {
  if (gHotKeyBootOption < 0) {
    return EFI_NOT_FOUND;
  }
  return BootOptionByNumber(static_cast<UINT16>(gHotKeyBootOption), nullptr, 0);
}

// The variable is set before the menu runs, so it can be seen during the launch the menu leads to.
// It is volatile and gone after a reset.
VOID EFIAPI MarkBbsPopupCalled(VOID) {
  UINT32 Value = BBS_POPUP_CALLED_VALUE;
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BbsPopupCalled"), &gBbsPopupCalledVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
  BootFromMenuSelection();
}

VOID ResetBootLaunchState(VOID) { CloseShellEvents(); }
