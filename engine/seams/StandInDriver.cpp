// The stand-in driver entry: driver code that reaches the platform only through the system table
// and protocols found by GUID, so that it runs on the emulated board and in the PE32+ image.
#include "engine/seams/StandInDriver.h"

#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleTextOut.h"

const UINT32 kStandInBars[8] = {0x00FFFFFF, 0x00FFFF00, 0x0000FFFF, 0x0000FF00,
                                0x00FF00FF, 0x00FF0000, 0x000000FF, 0x00000000};

namespace {

EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(UINT32 rgb) {
  return {static_cast<UINT8>(rgb), static_cast<UINT8>(rgb >> 8), static_cast<UINT8>(rgb >> 16), 0};
}

EFI_STATUS Fill(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, UINT32 Rgb, UINTN X, UINTN Y, UINTN Width, UINTN Height) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Color = Pixel(Rgb);
  return Gop->Blt(Gop, &Color, EfiBltVideoFill, 0, 0, X, Y, Width, Height, 0);
}

EFI_STATUS DrawPicture(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop) {
  UINTN Width = Gop->Mode->Info->HorizontalResolution;
  UINTN Height = Gop->Mode->Info->VerticalResolution;
  EFI_STATUS Status = Fill(Gop, kStandInBackground, 0, 0, Width, Height);
  if (EFI_ERROR(Status) || Width < 64 || Height < 64) {
    return Status;
  }
  // A panel of half the screen in the middle, framed 4 pixels wide, with eight bars inside.
  UINTN PanelWidth = Width / 2;
  UINTN PanelHeight = Height / 2;
  UINTN Left = (Width - PanelWidth) / 2;
  UINTN Top = (Height - PanelHeight) / 2;
  Status = Fill(Gop, kStandInFrame, Left, Top, PanelWidth, PanelHeight);
  if (!EFI_ERROR(Status)) {
    Status = Fill(Gop, kStandInPanel, Left + 4, Top + 4, PanelWidth - 8, PanelHeight - 8);
  }
  UINTN BarWidth = (PanelWidth - 16) / 8;
  for (UINTN Bar = 0; Bar < 8 && !EFI_ERROR(Status); Bar++) {
    Status = Fill(Gop, kStandInBars[Bar], Left + 8 + Bar * BarWidth, Top + PanelHeight / 4, BarWidth, PanelHeight / 2);
  }
  return Status;
}

// The first steps of the engine's entry on the driver's own image: its string package goes into
// the HII database, and its compiled setup data is found in its firmware file and indexed. The
// stand-in reports what they found on the console.
EFI_STATUS ReportEngineData(EFI_HANDLE ImageHandle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut) {
  CHAR16 Line[128];
  EFI_STATUS Strings = InstallDriverStrings(ImageHandle);
  EFI_STATUS Protocols = LocateHiiProtocols();
  EFI_STATUS Found = FindSetupData(ImageHandle);
  EFI_STATUS Indexed = EFI_ERROR(Found) ? Found : IndexSetupData();
  UINT32 Pages = 0;
  if (!EFI_ERROR(Indexed) && gCompiledPageTable != nullptr && gCompiledPageTableSize >= sizeof(UINT32)) {
    CopyMem(&Pages, gCompiledPageTable, sizeof(Pages));
  }
  (void)FormatString(Line, ARRAY_SIZE(Line), u"Driver strings: %r; HII: %r; setup data: %r, %u page(s).\r\n",
                     Strings, Protocols, Indexed, Pages);
  EFI_STATUS Status = ConOut->OutputString(ConOut, Line);
  // The languages the driver's package carries, each named in its own language.
  static const CHAR16 *const Languages[] = {u"en-US", u"fr-FR", u"de-DE", u"es-ES", u"ru-RU",
                                            u"ja-JP", u"ko-KR", u"zh-Hans", u"zh-Hant"};
  UINTN Used = FormatString(Line, ARRAY_SIZE(Line), u"Languages:");
  for (const CHAR16 *Language : Languages) {
    CHAR16 *Name = GetHiiString(gHiiHandle, 1, Language);
    if (Name != nullptr) {
      Used += FormatString(Line + Used, ARRAY_SIZE(Line) - Used, u" %s", Name);
      FreePoolAndClear(&Name);
    }
  }
  (void)FormatString(Line + Used, ARRAY_SIZE(Line) - Used, u"\r\n");
  if (!EFI_ERROR(Status)) {
    Status = ConOut->OutputString(ConOut, Line);
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI StandInDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = InitializeUefiGlobals(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  if (ConOut == nullptr) {
    return EFI_NOT_READY;
  }
  (void)ConOut->SetAttribute(ConOut, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));  // Every attribute below 0x80 is valid.
  (void)ConOut->ClearScreen(ConOut);                                       // Cannot fail on a working console.
  static const CHAR16 *const Lines[] = {
      u"\x2554\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550"
      u"\x2550\x2550\x2550\x2550\x2550\x2550\x2557\r\n",
      u"\x2551 Stand-in setup driver \x2551\r\n",
      u"\x255A\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550\x2550"
      u"\x2550\x2550\x2550\x2550\x2550\x2550\x255D\r\n",
  };
  for (const CHAR16 *Line : Lines) {
    Status = ConOut->OutputString(ConOut, const_cast<CHAR16 *>(Line));
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  (void)ConOut->SetAttribute(ConOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));

  // The driver's own firmware file: the GUID after the header of its loaded image's file path.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  CHAR16 Line[96];
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded->FilePath != nullptr && Loaded->FilePath->Type == MEDIA_DEVICE_PATH &&
      Loaded->FilePath->SubType == MEDIA_PIWG_FW_FILE_DP &&
      (Loaded->FilePath->Length[0] | (Loaded->FilePath->Length[1] << 8)) == sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    EFI_GUID File;
    CopyMem(&File, reinterpret_cast<UINT8 *>(Loaded->FilePath) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(File));
    (void)FormatString(Line, ARRAY_SIZE(Line), u"Loaded from firmware file %g.\r\n", &File);
  } else {
    (void)FormatString(Line, ARRAY_SIZE(Line), u"Loaded from no firmware file.\r\n");
  }
  Status = ConOut->OutputString(ConOut, Line);
  if (!EFI_ERROR(Status)) {
    Status = ReportEngineData(ImageHandle, ConOut);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop)))) {
    return ConOut->OutputString(ConOut, const_cast<CHAR16 *>(u"No graphics output.\r\n"));
  }
  EFI_CONSOLE_CONTROL_PROTOCOL *ConsoleControl = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr,
                                     reinterpret_cast<VOID **>(&ConsoleControl)))) {
    (void)ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenGraphics);  // Text stays readable if refused.
  }
  Status = DrawPicture(Gop);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ConOut->OutputString(ConOut, const_cast<CHAR16 *>(u"Test picture drawn.\r\n"));
}
