// The post-time screen services of the post-manager table (slots 1 to 17), answered by the
// engine's text back ends, and the table itself.
#include "boot/post/PostManager.h"

#include "boot/passwords/Passwords.h"
#include "boot/post/ConsoleNotify.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostHotKeys.h"
#include "boot/post/PostUiProvider.h"
#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextPopups.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/GraphicsOutput.h"

namespace {

// Answers the post manager's screen calls, from messages and boxes to the progress bar and cursor,
// and holds the function table published as a protocol. The box, menu and progress calls first
// look for a platform UI provider and fall back to the engine's own version when there is none or
// its entry is null. The calls share the text grid size, the message cursor and attribute,
// gPostStatus and gPostProgressBar. InstallPostManagerProtocol publishes the table;
// ResetPostManagerState withdraws it and restores the starting values.
BOOLEAN NoConsole() { return gST == nullptr || gST->ConOut == nullptr; }

// Fills a rectangle on the graphics post screen and does nothing when that screen is off. Rgb is
// 0xRRGGBB while the pixel stores blue first, so 0xC08040 becomes blue 0x40, green 0x80 and red
// 0xC0.
VOID FillScreenRect(UINT32 Rgb, UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height) {
  if (gGraphicsPostActive == 0 || gGraphicsOutput == nullptr) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = {static_cast<UINT8>(Rgb), static_cast<UINT8>(Rgb >> 8),
                                         static_cast<UINT8>(Rgb >> 16), 0};
  (void)gGraphicsOutput->Blt(gGraphicsOutput, &Pixel, EfiBltVideoFill, 0, 0, X, Y, Width, Height, 0);
}

// Position advances even while drawing is off, so a bar enabled later shows the true progress.
// Nothing is painted once Position passes Width, nor for a bar under 2 pixels either way, where
// Height - 2 or Width - 2 would wrap.
VOID StepProgressBarDraw() {
  POST_PROGRESS_BAR &Bar = gPostProgressBar;
  Bar.Position += Bar.StepWidth;
  if (Bar.DrawingEnabled == 0 || Bar.Position > Bar.Width || Bar.Height < 2 || Bar.Width < 2) {
    return;
  }
  // Order matters: the background erases the old bar, the filled part goes over it, and the
  // 2-pixel frame comes last so that it stays visible.
  FillScreenRect(Bar.Background, Bar.X, Bar.Y, Bar.Width, Bar.Height);
  FillScreenRect(Bar.Bar, Bar.X, Bar.Y, Bar.Position, Bar.Height);
  FillScreenRect(Bar.Frame, Bar.X, Bar.Y, Bar.Width, 2);
  FillScreenRect(Bar.Frame, Bar.X, Bar.Y + Bar.Height - 2, Bar.Width, 2);
  FillScreenRect(Bar.Frame, Bar.X, Bar.Y, 2, Bar.Height);
  FillScreenRect(Bar.Frame, Bar.X + Bar.Width - 2, Bar.Y, 2, Bar.Height);
}

// The whole graphics screen as read from video, or null (no graphics output, no memory).
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *ReadWholeScreen(UINTN *Width, UINTN *Height) {
  LocateGraphicsOutput();
  if (gGraphicsOutput == nullptr || EFI_ERROR(GetScreenResolution(Width, Height)) || *Width == 0 || *Height == 0) {
    return nullptr;
  }
  auto *Block = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocatePool(*Width * *Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Block != nullptr &&
      EFI_ERROR(gGraphicsOutput->Blt(gGraphicsOutput, Block, EfiBltVideoToBltBuffer, 0, 0, 0, 0, *Width, *Height, 0))) {
    FreePoolAndClear(&Block);  // A copy that could not be read would put garbage back.
  }
  return Block;
}

// The provider when one is present and ready, else null.
POST_UI_PROVIDER_PROTOCOL *Provider() { return EFI_ERROR(LocatePostUiProvider()) ? nullptr : gPostUiProvider; }

EFI_STATUS EFIAPI DisplayPostMessage(CHAR16 *Text) {
  if (gPostServicesOpen == 0) return EFI_UNSUPPORTED;
  if (NoConsole()) return EFI_NOT_READY;
  return WritePostMessage(Text, TRUE);
}

// Differs from DisplayPostMessage in passing FALSE to WritePostMessage; 1 is the one Action
// accepted.
EFI_STATUS EFIAPI DisplayPostMessageEx(CHAR16 *Text, UINTN Action) {
  if (gPostServicesOpen == 0) return EFI_UNSUPPORTED;
  if (NoConsole()) return EFI_NOT_READY;
  if (Action != 1) return EFI_UNSUPPORTED;
  return WritePostMessage(Text, FALSE);
}

// Refuses with EFI_UNSUPPORTED unless the HII protocols, a graphics output with a readable
// resolution and the graphics post screen are all there; an empty text counts as success only
// after those checks.
EFI_STATUS EFIAPI DrawGraphicsString(CHAR16 *Text, UINTN X, UINTN Y, UINTN Placement, UINT32 Foreground,
                                     UINT32 Background) {
  if (NoConsole()) return EFI_NOT_READY;
  UINTN Width = 0, Height = 0;
  if (EFI_ERROR(LocateHiiProtocols()) || gGraphicsOutput == nullptr || EFI_ERROR(GetScreenResolution(&Width, &Height)) ||
      gGraphicsPostActive == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Text == nullptr || Text[0] == 0) return EFI_SUCCESS;
  // The :: picks the drawing routine of PostScreen.h; without it the name would find this
  // function. The casts let a wrapped UINTN come through as a negative coordinate.
  return ::DrawGraphicsString(static_cast<const CHAR16 *>(Text), static_cast<INTN>(X), static_cast<INTN>(Y), Placement,
                              Foreground, Background);
}

EFI_STATUS EFIAPI DisplayMessageBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Selection) {
  if (NoConsole()) return EFI_NOT_READY;
  if (POST_UI_PROVIDER_PROTOCOL *P = Provider(); P != nullptr && P->MessageBox != nullptr) {
    return P->MessageBox(Title, Message, Type, Selection);
  }
  // Over the text post screen the box is drawn into the picture: the screen's pixels come back
  // after it.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = nullptr;
  UINTN Width = 0, Height = 0;
  if (gPostStatus == POST_STATUS_TEXT_SCREEN) {
    // If this read fails, the box still appears but the pixels are not put back.
    Saved = ReadWholeScreen(&Width, &Height);
  }
  EFI_STATUS Status = ShowTextMessageBox(Title, Message, Type, Selection);
  if (Saved != nullptr) {
    if (gGraphicsOutput != nullptr) {
      (void)gGraphicsOutput->Blt(gGraphicsOutput, Saved, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
    }
    FreePool(Saved);
  }
  return Status;
}

EFI_STATUS EFIAPI SwitchToPostScreen(VOID) {
  if (gPostServicesOpen == 0 || gGraphicsPostActive == 0 || gGraphicsOutput == nullptr) return EFI_UNSUPPORTED;
  // Cleared first, so FillScreenRect and DrawGraphicsString stop drawing, and a second call
  // returns EFI_UNSUPPORTED until InitPostScreen sets the mode again.
  gGraphicsPostActive = 0;
  ClearGraphicsScreen();
  InvalidateBootLogoTable();
  // Marks the whole grid, rows 0 to gMaxRows - 1, before the flush; the test keeps the last row
  // from wrapping when gMaxRows is 0.
  MarkScreenRowsDirty(0, gMaxRows != 0 ? gMaxRows - 1 : 0);
  FlushScreenBuffer();
  SwitchToTextPostScreen();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPostCursorPosition(UINTN Column, UINTN Row) {
  if (Column >= gMaxColumns || Row >= gMaxRows) return EFI_UNSUPPORTED;
  gPostMessageColumn = Column;
  gPostMessageRow = Row;
  return EFI_SUCCESS;
}

// Clamps to the last cell instead of failing, since the grid can shrink after the position was
// set: column 99 reads back as 79 on an 80-column grid.
EFI_STATUS EFIAPI GetPostCursorPosition(UINTN *Column, UINTN *Row) {
  if (Column == nullptr || Row == nullptr) return EFI_INVALID_PARAMETER;
  UINTN LastColumn = gMaxColumns != 0 ? gMaxColumns - 1 : 0;
  UINTN LastRow = gMaxRows != 0 ? gMaxRows - 1 : 0;
  *Column = gPostMessageColumn < LastColumn ? gPostMessageColumn : LastColumn;
  *Row = gPostMessageRow < LastRow ? gPostMessageRow : LastRow;
  return EFI_SUCCESS;
}

// Hands the bar to the provider if it offers this function, else sets up the local one. The local
// path returns the lookup's status, which is success only when a provider is present but lacks the
// function.
EFI_STATUS EFIAPI InitProgressBar(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Steps) {
  EFI_STATUS Lookup = LocatePostUiProvider();
  if (!EFI_ERROR(Lookup) && gPostUiProvider->InitProgressBar != nullptr) {
    return gPostUiProvider->InitProgressBar(X, Y, Width, Height, Steps);
  }
  POST_PROGRESS_BAR &Bar = gPostProgressBar;
  Bar = {};
  Bar.X = X;
  Bar.Y = Y;
  // Width is cut to a whole number of steps so that the last step ends exactly at the edge: 300
  // pixels in 7 steps give a step of 42 and a bar of 294. With 0 steps both are 0 and
  // StepProgressBarDraw paints nothing.
  Bar.StepWidth = Steps != 0 ? Width / Steps : 0;
  Bar.Width = Bar.StepWidth * (Steps != 0 ? Steps : 0);
  Bar.Height = Height;
  Bar.Background = 0x000000;
  Bar.Frame = 0xC0C0C0;
  Bar.Bar = 0xC0C0C0;
  // With Active set, steps are counted from now on, but nothing is painted until DrawingEnabled
  // becomes nonzero.
  Bar.DrawingEnabled = 0;
  Bar.Active = 1;
  return Lookup;
}

EFI_STATUS EFIAPI StepProgressBar(VOID) {
  EFI_STATUS Lookup = LocatePostUiProvider();
  if (!EFI_ERROR(Lookup) && gPostUiProvider->StepProgressBar != nullptr) {
    return gPostUiProvider->StepProgressBar();
  }
  if (gPostProgressBar.Active == 0) return EFI_UNSUPPORTED;
  StepProgressBarDraw();
  return Lookup;
}

EFI_STATUS EFIAPI DisplayInfoBox(CHAR16 *Title, CHAR16 *Message, UINTN Timeout, EFI_EVENT *Event) {
  if (NoConsole()) return EFI_NOT_READY;
  if (POST_UI_PROVIDER_PROTOCOL *P = Provider(); P != nullptr && P->InfoBox != nullptr) {
    return P->InfoBox(Title, Message, Timeout, Event);
  }
  return ShowTextInfoBox(Title, Message, Timeout, Event);
}

EFI_STATUS EFIAPI SetPostMessageAttribute(UINT8 Attribute) {
  gPostMessageAttribute = Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisplayPostMenu(VOID *HiiHandle, UINT16 TitleId, UINT16 LegendId, VOID *Items, UINT16 ItemCount,
                                  UINT16 *Selection) {
  // Menus need the key-waiting phase: at a lower status the call is refused even if a provider is
  // present.
  if (NoConsole() || gPostStatus < POST_STATUS_WAITING_FOR_KEYS) return EFI_NOT_READY;
  if (POST_UI_PROVIDER_PROTOCOL *P = Provider(); P != nullptr && P->PostMenu != nullptr) {
    return P->PostMenu(HiiHandle, TitleId, LegendId, Items, ItemCount, Selection);
  }
  return ShowTextPostMenu(static_cast<EFI_HII_HANDLE>(HiiHandle), TitleId, LegendId, static_cast<POST_MENU_ITEM *>(Items),
                          ItemCount, Selection);
}

EFI_STATUS EFIAPI DisplayMessageBoxEx(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT16 Type, UINT8 OptionMode,
                                      UINT16 *Options, UINT16 OptionCount, VOID *Keys, UINT16 KeyCount,
                                      UINT8 *Selection, VOID *Key) {
  if (NoConsole()) return EFI_NOT_READY;
  if (POST_UI_PROVIDER_PROTOCOL *P = Provider(); P != nullptr && P->MessageBoxEx != nullptr) {
    return P->MessageBoxEx(Title, Message, Legend, Type, OptionMode, Options, OptionCount, Keys, KeyCount, Selection,
                           Key);
  }
  return ShowTextMessageBoxEx(Title, Message, Legend, Type, OptionMode, Options, OptionCount,
                              static_cast<const MESSAGE_BOX_KEY *>(Keys), KeyCount, Selection,
                              static_cast<MESSAGE_BOX_KEY *>(Key));
}

EFI_STATUS EFIAPI DisplayProgressBox(UINT8 State, CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINTN Progress,
                                     VOID **Box, VOID *Key) {
  if (NoConsole()) return EFI_NOT_READY;
  if (POST_UI_PROVIDER_PROTOCOL *P = Provider(); P != nullptr && P->ProgressBox != nullptr) {
    return P->ProgressBox(State, Title, Message, Legend, Progress, Box, Key);
  }
  return ShowTextProgressBox(State, Title, Message, Legend, Progress, Box, static_cast<MESSAGE_BOX_KEY *>(Key));
}

EFI_STATUS EFIAPI GetPostMessageAttribute(UINT8 *Attribute) {
  if (Attribute != nullptr) *Attribute = gPostMessageAttribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisplayTextEntryBox(VOID *HiiHandle, UINT16 TitleId, VOID *Fields, UINT16 FieldCount,
                                      VOID *Validate) {
  if (NoConsole()) return EFI_NOT_READY;
  if (POST_UI_PROVIDER_PROTOCOL *P = Provider(); P != nullptr && P->TextEntryBox != nullptr) {
    return P->TextEntryBox(HiiHandle, TitleId, Fields, FieldCount, Validate);
  }
  return ShowTextEntryBox(static_cast<EFI_HII_HANDLE>(HiiHandle), TitleId, static_cast<TEXT_ENTRY_ITEM *>(Fields),
                          FieldCount, reinterpret_cast<TEXT_ENTRY_VALIDATE>(Validate));
}

// The order is the protocol's slot order, 0 to 17, and callers rely on it. SwitchToPostScreen and
// StepProgressBar have the same signature, so the compiler would not notice the two being swapped.
const POST_MANAGER_PROTOCOL kPostManagerSlots = {
    PostManagerHandshake, DisplayPostMessage,  DisplayPostMessageEx,  DrawGraphicsString,  DisplayMessageBox,
    SwitchToPostScreen,   SetPostCursorPosition, GetPostCursorPosition, InitProgressBar,   StepProgressBar,
    GetPostStatus,        DisplayInfoBox,      SetPostMessageAttribute, DisplayPostMenu,   DisplayMessageBoxEx,
    DisplayProgressBox,   GetPostMessageAttribute, DisplayTextEntryBox,
};

EFI_HANDLE sInstalledOn = nullptr;

}  // namespace

// A writable copy; ResetPostManagerState refills it from kPostManagerSlots, which undoes any
// replaced slot.
POST_MANAGER_PROTOCOL gPostManagerProtocol = kPostManagerSlots;

// The provider answers only when gProviderOwnsPostStatus is 1 and it offers the function;
// otherwise gPostStatus is returned.
UINT32 EFIAPI GetPostStatus(VOID) {
  if (gProviderOwnsPostStatus == 1 && gPostUiProvider != nullptr && gPostUiProvider->GetPostStatus != nullptr) {
    return gPostUiProvider->GetPostStatus();
  }
  return static_cast<UINT32>(gPostStatus);
}

// With *Handle null the firmware creates a handle and writes it back, so sInstalledOn is taken
// after the call, and only on success.
EFI_STATUS InstallPostManagerProtocol(EFI_HANDLE *Handle) {
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(Handle, &gPostManagerProtocolGuid, EFI_NATIVE_INTERFACE, &gPostManagerProtocol);
  if (!EFI_ERROR(Status)) sInstalledOn = *Handle;
  return Status;
}

// The protocol is withdrawn while sInstalledOn still names its handle; then the table and flags
// get their starting values, with the post services open and the graphics screen off.
VOID ResetPostManagerState(VOID) {
  ResetPostHotKeysState();
  ResetPostUiProviderState();
  ResetConsoleNotifyState();
  if (sInstalledOn != nullptr && gBS != nullptr) {
    (void)gBS->UninstallProtocolInterface(sInstalledOn, &gPostManagerProtocolGuid, &gPostManagerProtocol);
  }
  sInstalledOn = nullptr;
  gPostManagerProtocol = kPostManagerSlots;
  gHandshakeDepth = 0;
  gPostServicesOpen = 1;
  gBootFlowForcesSetup = 0;
  gProviderOwnsPostStatus = 0;
  gGraphicsPostActive = 0;
  gBootKeyTimer = nullptr;
  ZeroMem(gPostFlags, sizeof(gPostFlags));
  gPostProgressBar = {};
  gPostStatus = 0;
  gPostManagerCallCount = 0;
  gEnterSetupRequested = 0;
  gBootFlowState = 0;
  gPostKeyTimer = nullptr;
}
