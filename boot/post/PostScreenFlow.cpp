// The post screen's start, its input phase and the switch to the text post screen.
#include "boot/post/PostScreen.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/SimpleTextOut.h"

// Brings up the post screen, opens its key input phase and moves from the graphics screen to the
// text one. InitPostScreen reads the post-screen mode, fits the text grid, builds the sign-on
// line, then draws the logo or calls SwitchToTextPostScreen. StartPostInputPhase runs the password
// hook over a saved screen and starts the periodic key timer. The steps share gPostStatus, the
// graphics-mode flags and the gMaxColumns by gMaxRows grid.
VOID *ReadPostPicture(const EFI_GUID *File, UINTN *Size);

namespace {

constexpr UINTN kDefaultColumns = 80;
constexpr UINTN kDefaultRows = 24;
// Text cells are 8 x 19 pixels.
constexpr UINTN kCellWidth = 8;
constexpr UINTN kCellHeight = 19;
constexpr UINT64 kPostKeyPeriod = 5000000;  // 0.5 s in 100 ns units

EFI_GUID gSignOnFileGuid = {0xA59A0056, 0x3341, 0x44B5, {0x9C, 0x9C, 0x6D, 0x76, 0xF7, 0x67, 0x38, 0x17}};
EFI_GUID gSignOnSectionGuid = {0x2EBE0275, 0x6458, 0x4AF9, {0x91, 0xED, 0xD3, 0xF4, 0xED, 0xB1, 0x00, 0xAA}};

// Fills in the console's current text grid, or 80 by 24 when it cannot be queried, so callers can
// use both values without testing the result.
BOOLEAN QueryTextMode(UINTN *Columns, UINTN *Rows) {
  if (gST->ConOut == nullptr || gST->ConOut->Mode == nullptr ||
      EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->Mode), Columns, Rows))) {
    *Columns = kDefaultColumns;
    *Rows = kDefaultRows;
    return FALSE;
  }
  return TRUE;
}

/**
  The sign-on line: the first FREEFORM_SUBTYPE_GUID section of the sign-on file whose subtype is
  the sign-on GUID holds "$SGN$", a version byte (2 or more), two bytes and then the line. The
  line is outside data: it is kept as text (at most 255 characters), never used as a format.
  Without such a section the engine's version line is used.
**/
CHAR16 *BuildSignOnLine(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      VOID *Interface = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, &Interface))) {
        continue;
      }
      auto *Volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
      // Instances are tried in order until a read fails; the cap of 64 ends the loop even if a
      // volume driver never reports an error.
      for (UINTN Instance = 0; Instance < 64; Instance++) {
        VOID *Section = nullptr;
        UINTN Size = 0;
        UINT32 Authentication = 0;
        if (EFI_ERROR(Volume->ReadSection(Volume, &gSignOnFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance,
                                          &Section, &Size, &Authentication))) {
          break;
        }
        const UINT8 *Data = static_cast<const UINT8 *>(Section);
        CHAR16 *Line = nullptr;
        // GUID, tag, version and two skipped bytes: 16 + 5 + 1 + 2 = 24, so the text starts at
        // byte 24 and Size must be at least 25.
        constexpr UINTN kPrefix = sizeof(EFI_GUID) + 5 + 1 + 2;
        if (Data != nullptr && Size > kPrefix && CompareMem(Data, &gSignOnSectionGuid, sizeof(EFI_GUID)) == 0 &&
            CompareMem(Data + sizeof(EFI_GUID), "$SGN$", 5) == 0 && Data[sizeof(EFI_GUID) + 5] >= 2) {
          UINTN Length = 0;
          // The text ends at a zero byte, the section's end or 255 characters, whichever comes
          // first; a zero at once gives an empty line, which is still returned.
          while (kPrefix + Length < Size && Data[kPrefix + Length] != 0 && Length < 255) {
            Length++;
          }
          Line = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
          for (UINTN Char = 0; Line != nullptr && Char < Length; Char++) {
            Line[Char] = Data[kPrefix + Char];
          }
        }
        // The volume allocated this buffer because Section was null on entry, so it is freed
        // whether or not it matched; Line is a separate copy.
        FreePoolAndClear(&Section);
        if (Line != nullptr) {
          FreePool(Handles);
          return Line;
        }
      }
    }
    FreePool(Handles);
  }
  return nullptr;
}

}  // namespace

VOID InitPostScreen(VOID) {
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr, &Interface))) {
    gConsoleControl = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(Interface);
  }
  gGraphicsPostActive = ReadPostScreenMode();
  gGraphicsPostMode = gGraphicsPostActive != 0;

  if (gST->ConOut != nullptr) {
    UINTN Columns = 0, Rows = 0;
    QueryTextMode(&Columns, &Rows);
    // The grid changes only when both dimensions differ the same way: a console of 80 x 25 shrinks
    // a grid of 100 x 31, while 132 x 25 leaves it alone. The buffer is repacked while gMaxColumns
    // still holds the old width.
    if (Columns < gMaxColumns && Rows < gMaxRows) {
      RepackScreenBufferColumns(Columns);
      gMaxColumns = Columns;
      gMaxRows = Rows;
    } else if (Columns > gMaxColumns && Rows > gMaxRows && gGraphicsPostActive == 0) {
      (VOID) SetConsoleTextMode();
    }
  }

  FreePoolAndClear(&gSignOnLine);
  gSignOnLine = BuildSignOnLine();

  LocateGraphicsOutput();
  if (gGraphicsOutput != nullptr && gGraphicsPostActive != 0) {
    gPostStatus = 2;
    if (gConsoleControl != nullptr) {
      (VOID) gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenGraphics);
    }
    RunHook(HOOK_DRAW_POST_LOGO, ShowPostLogo);
  }
  if (gST->ConOut == nullptr) {
    return;
  }
  if (gGraphicsPostActive == 0 || gGraphicsOutput == nullptr) {
    ClearGraphicsScreen();
    InvalidateBootLogoTable();
    SwitchToTextPostScreen();
  }
  RunHook(HOOK_POST_SCREEN_READY, nullptr);
}

// Keeps a copy of the screen across the password hook and puts it back only when the hook returns
// nonzero; otherwise the copy is freed here.
VOID StartPostInputPhase(VOID) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = nullptr;
  UINTN Width = 0, Height = 0;
  if (gGraphicsOutput != nullptr) {
    Saved = SaveGraphicsScreen(&Width, &Height);
  }
  if (RunCheckPostPasswordHook() != 0 && Saved != nullptr) {
    RestoreGraphicsScreen(Saved, Width, Height);
  } else {
    FreePoolAndClear(&Saved);
  }
  if (gPostKeyTimer == nullptr) {
    EFI_EVENT Timer = nullptr;
    if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RunCheckPostKeysHook, nullptr,
                                    &Timer))) {
      // gPostKeyTimer is set only once the timer is armed, so after a failed SetTimer it stays
      // null and a later call tries again. Signalling the event queues the first key check now
      // instead of half a second later.
      if (EFI_ERROR(gBS->SetTimer(Timer, TimerPeriodic, kPostKeyPeriod))) {
        (VOID) gBS->CloseEvent(Timer);
      } else {
        gPostKeyTimer = Timer;
        (VOID) gBS->SignalEvent(Timer);
      }
    }
  }
}

// Below status 6 this sets the status to 1 and draws the text screen with its picture; from 6 up
// the status is kept and the text screen is left empty, without picture or hook.
VOID SwitchToTextPostScreen(VOID) {
  if (gST->ConOut == nullptr) {
    return;
  }
  UINT32 Before = gPostStatus;
  if (gPostStatus < 6) {
    gPostStatus = 1;
  }
  gGraphicsPostMode = FALSE;
  if (gConsoleControl != nullptr) {
    (VOID) gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
  }
  UINTN Columns = 0, Rows = 0;
  QueryTextMode(&Columns, &Rows);
  if (Columns > gMaxColumns && Rows > gMaxRows) {
    (VOID) SetConsoleTextMode();
  }
  (VOID) gST->ConOut->Reset(gST->ConOut, FALSE);
  (VOID) gST->ConOut->SetAttribute(gST->ConOut, 7);
  (VOID) gST->ConOut->ClearScreen(gST->ConOut);
  if (gPostStatus >= 6) {
    InvalidateBootLogoTable();
    return;
  }
  UINTN CoveredRows = 0;
  LocateGraphicsOutput();
  if (gGraphicsOutput != nullptr) {
    UINTN Size = 0;
    VOID *Picture = ReadPostPicture(&gTextPostPictureFileGuid, &Size);
    UINTN ScreenWidth = 0, ScreenHeight = 0;
    if (Picture != nullptr && !EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight))) {
      // Centres the text grid on the screen: 1024 pixels and 100 columns give (1024 - 800) / 2 =
      // 112. Signed arithmetic gives a grid larger than the screen a negative origin instead of a
      // huge unsigned one.
      INTN X = (static_cast<INTN>(ScreenWidth) - static_cast<INTN>(gMaxColumns * kCellWidth)) / 2;
      INTN Y = (static_cast<INTN>(ScreenHeight) - static_cast<INTN>(gMaxRows * kCellHeight)) / 2;
      UINTN Width = 0, Height = 0;
      if (!EFI_ERROR(DrawLogoImage(Picture, Size, LogoPlacementLeftTop, X, Y, FALSE, &Width, &Height))) {
        // Rounded up to whole text rows: a picture 100 pixels high covers (100 + 18) / 19 = 6
        // rows, one of 95 pixels covers 5.
        CoveredRows = (Height + kCellHeight - 1) / kCellHeight;
      }
    }
    FreePoolAndClear(&Picture);
    InvalidateBootLogoTable();
  }
  if (Before == 7) {
    gPostStatus = 7;
  }
  (VOID) gST->ConOut->ClearScreen(gST->ConOut);
  (VOID) gST->ConOut->Reset(gST->ConOut, FALSE);
  ReserveLogoRows(CoveredRows);
  RunHook(HOOK_POST_TEXT_SCREEN, nullptr);
}
