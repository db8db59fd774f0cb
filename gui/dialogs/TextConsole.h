// The text console: the GUI's host for the platform's on-screen input panel. The panel draws
// through a graphics output whose Blt paints into a floating framed window (CTextConsole), and
// sees the pointer only while the pointer is over it.
#pragma once

#include "gui/controls/Control.h"
#include "platform/Protocol/InputPanel.h"

class CTextConsole : public CItemControl {
 public:
  explicit CTextConsole(CWindow *Parent);
  ~CTextConsole() override;

  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnXChanged() override;
  VOID OnYChanged() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  CWindow *GetContentWindow() override { return ImageWindow; }

  /** Keeps the image window below the title, 2 pixels in from the sides and the bottom. **/
  VOID PlaceImageWindow();

  CWindow *ImageWindow;  // Child of the inner window; shows the panel's image.
  INT32 TitleHeight;     // The panel height / 5 once the panel reported a height.
  UINT8 Pressed;         // 1 between a press and its release.
  UINT8 OverFrame;       // 1 while the pointer is over the frame rather than the image.
};

// The console and its window; null until the panel is first used.
extern CTextConsole *gTextConsole;
extern CWindow *gTextConsoleWindow;
// Shown by ToggleTextConsole; shown by ShowInputPanel.
extern UINT8 gTextConsoleToggled;
extern UINT8 gInputPanelShown;

/** Locates and starts the panel and makes the console, once. **/
EFI_STATUS InstallTextConsole(VOID);
/** The top bar's toggle of the panel. **/
EFI_STATUS ToggleTextConsole(VOID);
/** Opens the panel for an edit box: mode 1 decimal digits, 2 hexadecimal digits, 3 text. **/
EFI_STATUS ShowInputPanel(UINT32 Mode);
/** Closes a panel that ShowInputPanel opened (a toggled panel stays). **/
EFI_STATUS HideInputPanel(VOID);
/** Whether the pointer at (X, Y) is over the shown panel; gives the panel the pointer then. **/
BOOLEAN IsPointerOverTextConsole(INT32 X, INT32 Y);
VOID RefreshTextConsole(VOID);
/** Whether the panel is displayed. **/
BOOLEAN TextConsolePanelShown(VOID);
/** Places the console around the panel and shows the panel's image (fetched, or Pixels). **/
VOID UpdateTextConsoleImage(CTextConsole *Console, BOOLEAN Fetch, const UINT32 *Pixels, UINTN ByteCount);
EFI_STATUS EFIAPI TextConsoleBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                                 UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);
/** Copies a rectangle of the console's image (screen coordinates) out of or into Buffer, whose
    rows are Stride bytes apart. **/
VOID ReadTextConsolePixels(UINT32 *Buffer, UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Stride);
VOID WriteTextConsolePixels(const UINT32 *Buffer, UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Stride);
EFI_STATUS EFIAPI GetPanelPointerPosition(POINTER_DEVICE_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Z);
EFI_STATUS EFIAPI GetPanelPointerButtons(POINTER_DEVICE_PROTOCOL *This, UINT32 *State);

VOID ResetTextConsoleState(VOID);
