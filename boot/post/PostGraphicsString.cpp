// The drawing behind the post manager's string service (slot 3), which the post screen uses as
// well: a text in its pixel colours at a placement, 19 pixels high, on the graphics post screen.
#include "boot/post/PostScreen.h"
#include "engine/HiiStrings.h"
#include "engine/text/PostMessages.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

EFI_STATUS DrawGraphicsString(const CHAR16 *Text, INTN X, INTN Y, UINTN Placement, UINT32 Foreground,
                              UINT32 Background) {
  if (gST->ConOut == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN ScreenWidth = 0, ScreenHeight = 0;
  LocateGraphicsOutput();
  if ((gHiiFont == nullptr && EFI_ERROR(LocateHiiProtocols())) || gGraphicsOutput == nullptr ||
      EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight)) || gGraphicsPostActive == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Text == nullptr || Text[0] == 0) {
    return EFI_SUCCESS;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
  UINTN Width = 0, Height = 0, RowLength = 0;
  EFI_STATUS Status = DrawStringToBitmap(Text, Foreground, Background, &Width, &Height, &Bitmap, &RowLength);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Drawn 19 pixels high, but never more rows than the bitmap has.
  BltImageAtPosition(Bitmap, Placement, Width, Height < 19 ? Height : 19, X, Y, RowLength);
  FreePool(Bitmap);
  return EFI_SUCCESS;
}
