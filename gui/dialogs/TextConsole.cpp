// The text console of the on-screen input panel.
#include "gui/dialogs/TextConsole.h"

#include "gui/app/Application.h"
#include "gui/app/Widget.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "screens/layout/LayoutServices.h"

// Puts the firmware's input panel into a GUI window by handing the panel a substitute graphics
// output and pointer device. What the panel draws arrives in TextConsoleBlt, is merged into a full
// image and becomes the background of the console's image window. The panel sees the pointer only
// while it is over the panel's area, and dragging the console's frame ends with the new position
// being sent back to the panel. InstallTextConsole sets up both sides and has to succeed first; a
// null mPanel marks the state before that. The two flags below record who opened the panel and so
// who may hide it.
CTextConsole *gTextConsole = nullptr;
CWindow *gTextConsoleWindow = nullptr;
// 1 after ToggleTextConsole opened the console, 0 after it closed it. While it is 1,
// ShowInputPanel does not claim the panel.
UINT8 gTextConsoleToggled = 0;
// 1 when ShowInputPanel claimed the panel for an edit control. HideInputPanel hides the panel only
// when this is set.
UINT8 gInputPanelShown = 0;

namespace {

constexpr UINT32 kImageBackground = 0xFFEFEFEF;
constexpr UINT32 kFrameBackground = 0xFFF08040;
// Holds until the first UpdateTextConsoleImage with a known panel height, which replaces it by a
// fifth of that height.
constexpr INT32 kInitialTitleHeight = 15;

// Set once by InstallTextConsole and reused afterwards; set back to null when no console window
// could be made, so that the next call starts over.
INPUT_PANEL_PROTOCOL *mPanel = nullptr;
// This and mPanelPointer are passed to the panel by address, so they live in static storage and
// not in the installing function.
EFI_GRAPHICS_OUTPUT_PROTOCOL mPanelGraphics = {};
POINTER_DEVICE_PROTOCOL mPanelPointer = {};
EFI_GRAPHICS_OUTPUT_PROTOCOL *mRealGraphics = nullptr;
POINTER_DEVICE_PROTOCOL *mRealPointer = nullptr;

// Mode queries go to the screen's own output. The real protocol is passed on instead of This,
// because This is the panel's substitute instance.
EFI_STATUS EFIAPI PanelQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                 EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (mRealGraphics == nullptr || mRealGraphics->QueryMode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return mRealGraphics->QueryMode(mRealGraphics, ModeNumber, SizeOfInfo, Info);
}

EFI_STATUS EFIAPI PanelSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  if (mRealGraphics == nullptr || mRealGraphics->SetMode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return mRealGraphics->SetMode(mRealGraphics, ModeNumber);
}

// Prefers the device the running application already uses, so the panel and the GUI follow the
// same pointer. Without one it takes the instance that the boot services locate, and null when
// there is none.
POINTER_DEVICE_PROTOCOL *PlatformPointer(VOID) {
  CApplication *Application = PeekApplication();
  if (Application != nullptr && Application->PointerDevice != nullptr && Application->PointerDevice->Protocol != nullptr) {
    return Application->PointerDevice->Protocol;
  }
  POINTER_DEVICE_PROTOCOL *Found = nullptr;
  if (gBS != nullptr &&
      !EFI_ERROR(gBS->LocateProtocol(&gPointerDeviceProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Found)))) {
    return Found;
  }
  return nullptr;
}

struct PANEL_AREA {
  INT32 X, Y;
  UINT32 Width, Height;
};

// The panel's rectangle in screen coordinates. It stays all zero without a panel, and callers take
// a zero size to mean that there is no image to work on.
PANEL_AREA PanelArea(VOID) {
  PANEL_AREA Area = {0, 0, 0, 0};
  if (mPanel != nullptr) {
    // The panel's position calls take the vertical coordinate before the horizontal one;
    // SetPosition in OnPointerRelease follows the same order.
    if (mPanel->GetPosition != nullptr) {
      (void)mPanel->GetPosition(mPanel, 0, &Area.Y, &Area.X);
    }
    if (mPanel->GetSize != nullptr) {
      (void)mPanel->GetSize(mPanel, &Area.Width, &Area.Height);
    }
  }
  return Area;
}

// During a drag the panel still reports its old position, since it is told the new one only on
// release. OverPanel therefore answers no while this is true.
BOOLEAN ConsoleMoving(VOID) { return gTextConsole != nullptr && gTextConsole->MoveTracker.Dragging != 0; }

// Strictly inside the panel's area, and the console is not being dragged.
BOOLEAN OverPanel(INT32 X, INT32 Y) {
  PANEL_AREA Area = PanelArea();
  // The sums are 64 bits wide because a signed position plus an unsigned size may not fit in 32.
  // The edges are excluded: with X 100 and Width 50, columns 101 to 149 are inside.
  INT64 Right = static_cast<INT64>(Area.X) + Area.Width;
  INT64 Bottom = static_cast<INT64>(Area.Y) + Area.Height;
  return Area.X < X && X < Right && Area.Y < Y && Y < Bottom && !ConsoleMoving();
}

// Placement runs from both size hooks and from each image update, so unchanged values are filtered
// out here and a repeated placement does not call the setters again.
VOID SetIfDifferent(CWindow *Window, INT32 (CWindow::*Get)(), VOID (CWindow::*Set)(INT32), INT32 Value) {
  if ((Window->*Get)() != Value) {
    (Window->*Set)(Value);
  }
}

}  // namespace

//
// The console control.
//

CTextConsole::CTextConsole(CWindow *Parent)
    : CItemControl(Parent), ImageWindow(nullptr), TitleHeight(kInitialTitleHeight), Pressed(0), OverFrame(0) {
  if (InnerWindow != nullptr) {
    ImageWindow = PoolNew<CWindow>(InnerWindow);  // Held by the inner window.
  }
  if (ImageWindow != nullptr) {
    ImageWindow->SetBackgroundColor(kImageBackground);
    ImageWindow->SetFocusable(1);
    ImageWindow->SetPointerTarget(1);
  }
  if (Window != nullptr) {
    Window->SetBackgroundColor(kFrameBackground);
    Window->SetFocusable(1);
    Window->SetPointerTarget(1);
  }
  // Dragging stays off until a press finds the pointer on the frame.
  MoveByDrag = 0;
}

CTextConsole::~CTextConsole() {
  // Only the installed console clears the globals. mPanel is kept, so the next InstallTextConsole
  // makes just a new window for the panel that is already set up.
  if (gTextConsole == this) {
    gTextConsole = nullptr;
    gTextConsoleWindow = nullptr;
  }
}

// Derives the inner and image windows from the outer size: the insets come off on both sides, then
// the title strip on top and 2 pixels at the left, right and bottom. UpdateTextConsoleImage
// computes the outer size the opposite way, so the two sets of margins must be changed together.
VOID CTextConsole::PlaceImageWindow() {
  if (Window == nullptr || InnerWindow == nullptr || ImageWindow == nullptr) {
    return;
  }
  INT32 InnerWidth = Window->GetWidth() - 2 * InnerInsetX;
  INT32 InnerHeight = Window->GetHeight() - 2 * InnerInsetY;
  SetIfDifferent(InnerWindow, &CWindow::GetWidth, &CWindow::SetWidth, InnerWidth);
  SetIfDifferent(InnerWindow, &CWindow::GetHeight, &CWindow::SetHeight, InnerHeight);
  SetIfDifferent(ImageWindow, &CWindow::GetX, &CWindow::SetX, 2);
  SetIfDifferent(ImageWindow, &CWindow::GetY, &CWindow::SetY, TitleHeight);
  SetIfDifferent(ImageWindow, &CWindow::GetWidth, &CWindow::SetWidth, InnerWidth - 4);
  SetIfDifferent(ImageWindow, &CWindow::GetHeight, &CWindow::SetHeight, InnerHeight - TitleHeight - 2);
}

VOID CTextConsole::OnXChanged() { CItemControl::OnXChanged(); }

VOID CTextConsole::OnYChanged() { CItemControl::OnYChanged(); }

VOID CTextConsole::OnWidthChanged() {
  CItemControl::OnWidthChanged();
  PlaceImageWindow();
}

VOID CTextConsole::OnHeightChanged() {
  CItemControl::OnHeightChanged();
  PlaceImageWindow();
}

BOOLEAN CTextConsole::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // A hit on the outer window itself means the frame; the inner and image windows are separate
  // hits.
  OverFrame = Hit == Window ? 1 : 0;
  return CItemControl::OnHover(X, Y, Buttons, Hit);
}

BOOLEAN CTextConsole::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  OverFrame = Hit != Window ? 1 : 0;
  return CItemControl::OnLeave(X, Y, Buttons, Hit);
}

BOOLEAN CTextConsole::OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // A press on the frame moves the window; a press on the image goes to the panel.
  MoveByDrag = OverFrame;
  // MoveByDrag is settled before this call, so the base class handles the press with the value
  // that belongs to it.
  BOOLEAN Handled = CItemControl::OnPointerPress(X, Y, Buttons, Hit);
  Pressed = 1;
  return Handled;
}

BOOLEAN CTextConsole::OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // The base class finishes its own release handling first; the position is corrected and reported
  // to the panel only after that.
  BOOLEAN Handled = CItemControl::OnPointerRelease(X, Y, Buttons, Hit);
  Pressed = 0;
  GUI_SCREEN *Screen = GetScreen();
  if (Window != nullptr && Screen != nullptr && Screen->Width != 0 && Screen->Height != 0) {
    INT32 MaxX = static_cast<INT32>(Screen->Width) - Window->GetWidth();
    INT32 MaxY = static_cast<INT32>(Screen->Height) - Window->GetHeight();
    INT32 NewX = Window->GetX();
    INT32 NewY = Window->GetY();
    // The upper limit is applied before the lower one, so a window larger than the screen ends at
    // 0. With a screen of 800 and a window of 900, MaxX is -100: an X of 50 becomes -100 and then
    // 0.
    NewX = NewX > MaxX ? MaxX : NewX;
    NewY = NewY > MaxY ? MaxY : NewY;
    NewX = NewX < 0 ? 0 : NewX;
    NewY = NewY < 0 ? 0 : NewY;
    Window->SetX(NewX);
    Window->SetY(NewY);
  }
  // Reports where the image now sits on the screen, using the same offsets as PlaceImageWindow. It
  // must follow the clamping, or the panel's area and the visible image would differ.
  if (mPanel != nullptr && mPanel->SetPosition != nullptr && InnerWindow != nullptr) {
    (void)mPanel->SetPosition(mPanel, 0, InnerWindow->GetAbsoluteY() + TitleHeight, InnerWindow->GetAbsoluteX() + 2);
  }
  OverFrame = 0;
  MoveByDrag = 0;
  return Handled;
}

//
// Installing, showing and hiding.
//

EFI_STATUS InstallTextConsole(VOID) {
  // The panel is set up once, while the window is made whenever it is absent. A call with both in
  // place changes nothing and succeeds.
  if (mPanel == nullptr) {
    INPUT_PANEL_PROTOCOL *Panel = nullptr;
    EFI_STATUS Status = gBS != nullptr ? gBS->LocateProtocol(&gInputPanelProtocolGuid, nullptr,
                                                             reinterpret_cast<VOID **>(&Panel))
                                       : EFI_NOT_FOUND;
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Panel == nullptr) {
      return EFI_NOT_FOUND;
    }
    // Set before the panel is given its devices and started, because the callbacks below test it.
    // If the panel draws before the console exists, TextConsoleBlt answers EFI_NOT_FOUND.
    mPanel = Panel;
    GUI_SCREEN *Screen = GetScreen();
    mRealGraphics = Screen != nullptr ? Screen->GraphicsOutput : nullptr;
    mPanelGraphics.QueryMode = PanelQueryMode;
    mPanelGraphics.SetMode = PanelSetMode;
    mPanelGraphics.Blt = TextConsoleBlt;
    // The panel shares the screen's mode data, so it lays itself out for the real resolution.
    mPanelGraphics.Mode = mRealGraphics != nullptr ? mRealGraphics->Mode : nullptr;
    mRealPointer = PlatformPointer();
    mPanelPointer = {};
    if (mRealPointer != nullptr) {
      // The copy keeps the device's other entries. Position and buttons are then replaced by
      // filters that read the device through mRealPointer.
      mPanelPointer = *mRealPointer;
    }
    mPanelPointer.GetPosition = GetPanelPointerPosition;
    mPanelPointer.GetButtonState = GetPanelPointerButtons;
    mPanelPointer.Periodic = nullptr;  // Past the entries the panel is given.
    (void)mPanel->SetPointerDevice(mPanel, &mPanelPointer);
    (void)mPanel->SetGraphicsOutput(mPanel, &mPanelGraphics, 1);
    (void)mPanel->Start(mPanel);
  }
  if (gTextConsole == nullptr) {
    CRootWidget *Root = GetRootWidget();
    CWindow *Parent = Root != nullptr ? Root->GetWindow() : nullptr;
    CTextConsole *Console = Parent != nullptr ? PoolNew<CTextConsole>(Parent) : nullptr;
    if (Console != nullptr) {
      Console->Release();  // The window holds the console.
      gTextConsole = Console;
      gTextConsoleWindow = Console->GetWindow();
      CWindow *Cursor = Root->CursorWidget != nullptr ? Root->CursorWidget->GetWindow() : nullptr;
      if (Cursor != nullptr) {
        Cursor->BringToFront();  // The cursor stays above the console.
      }
    }
  }
  // Without a window the panel has nowhere to draw, so the set-up is undone and mPanel cleared;
  // the next call tries everything again.
  if (gTextConsole == nullptr || gTextConsoleWindow == nullptr) {
    (void)mPanel->Hide(mPanel);
    (void)mPanel->Stop(mPanel);
    (void)mPanel->SetGraphicsOutput(mPanel, nullptr, 0);
    mPanel = nullptr;
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

VOID RefreshTextConsole(VOID) {
  // The panel is shown before its image is fetched, and the whole image is fetched at once so that
  // the window does not depend on the panel drawing again.
  if (gTextConsole == nullptr || gTextConsoleWindow == nullptr || mPanel == nullptr) {
    return;
  }
  (void)mPanel->Show(mPanel);
  gTextConsoleWindow->SetVisible(1);
  UpdateTextConsoleImage(gTextConsole, TRUE, nullptr, 0);
}

BOOLEAN TextConsolePanelShown(VOID) { return mPanel != nullptr && mPanel->Shown != 0; }

EFI_STATUS ToggleTextConsole(VOID) {
  EFI_STATUS Status = InstallTextConsole();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The panel's own state decides, not gTextConsoleToggled, so a panel opened by ShowInputPanel is
  // closed by a toggle as well.
  if (mPanel->Shown) {
    (void)mPanel->Hide(mPanel);
    // The window only goes behind the others here; it is made invisible when the panel calls
    // TextConsoleBlt with a null buffer.
    gTextConsoleWindow->SendToBack();
    gTextConsoleToggled = 0;
  } else {
    RefreshTextConsole();
    gTextConsoleWindow->BringToFront();
    gTextConsoleToggled = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ShowInputPanel(UINT32 Mode) {
  EFI_STATUS Status = InstallTextConsole();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Hexadecimal input needs letters, so it shares the full layout with text. Other values leave
  // the panel's mode as it was.
  if (Mode == 1) {
    (void)mPanel->SetMode(mPanel, INPUT_PANEL_MODE_NUMERIC);
  } else if (Mode == 2 || Mode == 3) {
    (void)mPanel->SetMode(mPanel, INPUT_PANEL_MODE_FULL);
  }
  // A console opened by the toggle is only raised. Leaving gInputPanelShown at 0 keeps it open
  // when the edit control later calls HideInputPanel.
  if (gTextConsoleToggled) {
    gTextConsoleWindow->BringToFront();
    gInputPanelShown = 0;
  } else {
    if (!mPanel->Shown) {
      RefreshTextConsole();
      gTextConsoleWindow->BringToFront();
    }
    gInputPanelShown = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HideInputPanel(VOID) {
  if (gInputPanelShown && mPanel != nullptr) {
    (void)mPanel->Hide(mPanel);
    gInputPanelShown = 0;
    if (gTextConsoleWindow != nullptr) {
      gTextConsoleWindow->SendToBack();
    }
  }
  // The mode is reset even when the panel stays open, so the layout chosen for one edit control
  // does not outlast it.
  if (mPanel != nullptr) {
    (void)mPanel->SetMode(mPanel, INPUT_PANEL_MODE_NONE);
  }
  return EFI_SUCCESS;
}

// More than a query: each call also connects the panel to its pointer device when the pointer is
// over it and disconnects it otherwise.
BOOLEAN IsPointerOverTextConsole(INT32 X, INT32 Y) {
  if (mPanel == nullptr) {
    return FALSE;
  }
  if (mPanel->Shown && OverPanel(X, Y)) {
    (void)mPanel->SetPointerDevice(mPanel, &mPanelPointer);
    return TRUE;
  }
  (void)mPanel->SetPointerDevice(mPanel, nullptr);
  return FALSE;
}

//
// The image.
//

VOID UpdateTextConsoleImage(CTextConsole *Console, BOOLEAN Fetch, const UINT32 *Pixels, UINTN ByteCount) {
  // Fits the window around the panel's area and then gives it an image. With Fetch the image comes
  // from the panel; if that fails, the Pixels passed in are used, and when these are null the old
  // image stays.
  if (Console == nullptr || Console->Window == nullptr) {
    return;
  }
  PANEL_AREA Area = PanelArea();
  // A panel 200 high gets a title of 40. With a height of 0 the former title height is kept.
  if (mPanel != nullptr && Area.Height != 0) {
    Console->TitleHeight = static_cast<INT32>(Area.Height / 5);
  }
  CWindow *Window = Console->Window;
  INT32 Ix = Console->InnerInsetX;
  INT32 Iy = Console->InnerInsetY;
  SetIfDifferent(Window, &CWindow::GetX, &CWindow::SetX, Area.X - Ix - 2);
  SetIfDifferent(Window, &CWindow::GetY, &CWindow::SetY, Area.Y - Iy - Console->TitleHeight);
  // Grows the panel's size by the margins that PlaceImageWindow takes off. For a panel of 400 by
  // 200, insets of 2 and a title of 40, the window is 408 by 246, the inner window 404 by 242 and
  // the image again 400 by 200.
  SetIfDifferent(Window, &CWindow::GetWidth, &CWindow::SetWidth, static_cast<INT32>(Area.Width) + 2 * Ix + 4);
  SetIfDifferent(Window, &CWindow::GetHeight, &CWindow::SetHeight,
                 static_cast<INT32>(Area.Height) + 2 * Iy + Console->TitleHeight + 2);
  Console->PlaceImageWindow();
  UINT32 *Fetched = nullptr;
  UINTN PanelBytes = static_cast<UINTN>(Area.Width) * Area.Height * 4;
  if (Fetch && mPanel != nullptr && PanelBytes != 0) {
    Fetched = static_cast<UINT32 *>(AllocateZeroPool(PanelBytes));
    VOID *Buffer = Fetched;
    if (Fetched != nullptr && mPanel->GetImage != nullptr && !EFI_ERROR(mPanel->GetImage(mPanel, &Buffer))) {
      Pixels = Fetched;
      ByteCount = PanelBytes;
    }
  }
  CWindow *Image = Console->ImageWindow;
  if (Image != nullptr && Pixels != nullptr) {
    Image->SetDrawBackgroundImage(1);
    // The window copies its own size of pixels: only an image that fills it is taken.
    UINTN Needed = static_cast<UINTN>(Image->GetWidth() > 0 ? Image->GetWidth() : 0) *
                   static_cast<UINTN>(Image->GetHeight() > 0 ? Image->GetHeight() : 0) * 4;
    if (Needed != 0 && ByteCount >= Needed) {
      Image->SetBackgroundImageFromPixels(Pixels);
    }
  }
  // Pixels may point into this buffer, so it is freed only after the window has taken its copy.
  FreePoolAndClear(&Fetched);
}

EFI_STATUS EFIAPI TextConsoleBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                                 UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  if (mPanel == nullptr) {
    return EFI_NOT_READY;
  }
  if (gTextConsoleWindow == nullptr || gTextConsole == nullptr || gTextConsole->ImageWindow == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A Delta of 0 means rows of exactly Width pixels; otherwise the rectangle sits at its
  // coordinates in a buffer whose rows are Delta bytes apart.
  UINTN Stride = Delta != 0 ? Delta : Width * 4;
  // Only transfers between a buffer and the screen are carried out; a fill or a screen-to-screen
  // copy returns EFI_SUCCESS without drawing.
  if (Operation == EfiBltVideoToBltBuffer) {
    if (Buffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    auto *Base = reinterpret_cast<UINT8 *>(Buffer);
    // With a Delta of 1600, column 10 of row 2 starts at byte 2 * 1600 + 10 * 4 = 3240.
    if (Delta != 0) {
      Base += DestinationY * Delta + DestinationX * 4;
    }
    ReadTextConsolePixels(reinterpret_cast<UINT32 *>(Base), SourceX, SourceY, Width, Height, Stride);
  } else if (Operation == EfiBltBufferToVideo) {
    // For the console a null buffer is a request to hide the window, not an error. The next
    // drawing makes it visible again.
    if (Buffer == nullptr) {
      gTextConsoleWindow->SetVisible(0);
      return EFI_SUCCESS;
    }
    if (!gTextConsoleWindow->GetVisible()) {
      gTextConsoleWindow->SetVisible(1);
    }
    const auto *Base = reinterpret_cast<const UINT8 *>(Buffer);
    if (Delta != 0) {
      Base += SourceY * Delta + SourceX * 4;
    }
    WriteTextConsolePixels(reinterpret_cast<const UINT32 *>(Base), DestinationX, DestinationY, Width, Height, Stride);
  }
  return EFI_SUCCESS;
}

namespace {

// The first image view down the current page's first-child chain.
LAYOUT_NODE *FirstImageNode(LAYOUT_NODE *Node) {
  for (; Node != nullptr; Node = Node->FirstChild) {
    if (Node->WidgetType == LAYOUT_WIDGET_IMAGE_VIEW) {
      return Node;
    }
  }
  return nullptr;
}

// Copies the rectangle between an image of the panel's size and a buffer, clipped to the image.
VOID CopyRectangle(UINT32 *Image, PANEL_AREA Area, UINT8 *Buffer, UINTN X, UINTN Y, UINTN Width, UINTN Height,
                   UINTN Stride, BOOLEAN IntoImage) {
  // Turns screen coordinates into image coordinates. They are signed because the rectangle may
  // begin left of or above the panel.
  INT64 Left = static_cast<INT64>(X) - Area.X;
  INT64 Top = static_cast<INT64>(Y) - Area.Y;
  for (UINTN Row = 0; Row < Height; Row++) {
    INT64 ImageRow = Top + static_cast<INT64>(Row);
    if (ImageRow < 0 || ImageRow >= static_cast<INT64>(Area.Height)) {
      continue;
    }
    // First and Last bound the columns of the rectangle that fall inside the image. For a panel at
    // X 100 and 400 wide, a rectangle at 90 and 50 wide has Left -10, so its columns 10 to 49 land
    // on image columns 0 to 39. At 480, Left is 380 and Last becomes 20.
    INT64 First = Left < 0 ? -Left : 0;
    INT64 Last = static_cast<INT64>(Width);
    if (Left + Last > static_cast<INT64>(Area.Width)) {
      Last = static_cast<INT64>(Area.Width) - Left;
    }
    if (Last <= First) {
      continue;
    }
    UINT32 *ImageRowStart = Image + static_cast<UINTN>(ImageRow) * Area.Width + static_cast<UINTN>(Left + First);
    // The buffer is indexed by the unclipped row and column, so the pixels that remain keep their
    // places and the clipped part of a buffer being read into stays untouched.
    UINT8 *BufferRowStart = Buffer + Row * Stride + static_cast<UINTN>(First) * 4;
    UINTN Bytes = static_cast<UINTN>(Last - First) * 4;
    if (IntoImage) {
      CopyMem(ImageRowStart, BufferRowStart, Bytes);
    } else {
      CopyMem(BufferRowStart, ImageRowStart, Bytes);
    }
  }
}

// A packed copy of the image window's bitmap when it is the panel's size, else null.
UINT32 *CurrentImage(PANEL_AREA Area) {
  CWindow *Image = gTextConsole != nullptr ? gTextConsole->ImageWindow : nullptr;
  SkBitmap *Bitmap = Image != nullptr ? Image->GetBackgroundImage() : nullptr;
  // A bitmap of another size cannot be addressed with the panel's row length, so it counts as no
  // image.
  if (Bitmap == nullptr || Bitmap->getPixels() == nullptr || Bitmap->width() != static_cast<int>(Area.Width) ||
      Bitmap->height() != static_cast<int>(Area.Height)) {
    return nullptr;
  }
  auto *Copy = static_cast<UINT32 *>(AllocatePool(static_cast<UINTN>(Area.Width) * Area.Height * 4));
  if (Copy == nullptr) {
    return nullptr;
  }
  // Copied row by row because the bitmap's rows may be longer than its width, while CopyRectangle
  // expects them packed. The caller frees the copy.
  for (UINT32 Row = 0; Row < Area.Height; Row++) {
    CopyMem(Copy + static_cast<UINTN>(Row) * Area.Width, Bitmap->getAddr32(0, static_cast<int>(Row)),
            static_cast<UINTN>(Area.Width) * 4);
  }
  return Copy;
}

// Reads the real pointer's position into X, Y and Z: TRUE when it could be read and lies over the panel.
BOOLEAN RealPointerOverPanel(INT32 *X, INT32 *Y, INT32 *Z) {
  if (mRealPointer == nullptr || mRealPointer->GetPosition == nullptr) {
    return FALSE;
  }
  // The position is tested only after a successful read. X, Y and Z may be written even when the
  // answer is FALSE, so callers must check the answer first.
  return !EFI_ERROR(mRealPointer->GetPosition(mRealPointer, X, Y, Z)) && OverPanel(*X, *Y);
}

}  // namespace

VOID WriteTextConsolePixels(const UINT32 *Buffer, UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Stride) {
  PANEL_AREA Area = PanelArea();
  UINTN ImageBytes = static_cast<UINTN>(Area.Width) * Area.Height * 4;
  if (Buffer == nullptr || ImageBytes == 0) {
    return;
  }
  // UpdateTextConsoleImage takes only a packed image. Rows with padding therefore go the longer
  // way through CopyRectangle, even at full size.
  if (Width == Area.Width && Height == Area.Height && Stride == Width * 4) {
    // A rectangle of the panel's size replaces the whole image.
    UpdateTextConsoleImage(gTextConsole, FALSE, Buffer, ImageBytes);
    return;
  }
  // A partial rectangle is merged into a copy of the present image, because the window can only be
  // given a whole one.
  UINT32 *Image = CurrentImage(Area);
  if (Image == nullptr) {
    // Zeroed, so the area outside the first rectangle does not show leftover memory.
    Image = static_cast<UINT32 *>(AllocateZeroPool(ImageBytes));
    if (Image == nullptr) {
      return;
    }
    // The page under the console is drawn again where the console showed nothing yet.
    LAYOUT_NODE *Backdrop = FirstImageNode(gCurrentPageNode);
    if (Backdrop != nullptr) {
      Backdrop->DirtyLevel = 1;
      RefreshLayoutTree(gCurrentPageNode);
    }
  }
  CopyRectangle(Image, Area, reinterpret_cast<UINT8 *>(const_cast<UINT32 *>(Buffer)), X, Y, Width, Height, Stride,
                TRUE);
  UpdateTextConsoleImage(gTextConsole, FALSE, Image, ImageBytes);
  FreePool(Image);
}

VOID ReadTextConsolePixels(UINT32 *Buffer, UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Stride) {
  PANEL_AREA Area = PanelArea();
  if (Buffer == nullptr) {
    return;
  }
  // Reads back what the console last showed, not the screen itself.
  UINT32 *Image = CurrentImage(Area);
  if (Image == nullptr) {
    return;  // Nothing without an image.
  }
  CopyRectangle(Image, Area, reinterpret_cast<UINT8 *>(Buffer), X, Y, Width, Height, Stride, FALSE);
  FreePool(Image);
}

//
// The panel's pointer: it sees the pointer only while the pointer is over it.
//

EFI_STATUS EFIAPI GetPanelPointerPosition(POINTER_DEVICE_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Z) {
  // Three cases are told apart: without a panel the outputs are left alone, with a hidden panel
  // the call is unsupported, and with the pointer elsewhere the outputs are 0 and the status is
  // EFI_NOT_READY.
  if (mPanel == nullptr) {
    return EFI_SUCCESS;
  }
  if (!mPanel->Shown) {
    return EFI_UNSUPPORTED;
  }
  // Locals are used because the caller may pass null for any coordinate, while the test needs X
  // and Y.
  INT32 RealX = 0, RealY = 0, RealZ = 0;
  BOOLEAN Inside = RealPointerOverPanel(&RealX, &RealY, &RealZ);
  if (X != nullptr) *X = Inside ? RealX : 0;
  if (Y != nullptr) *Y = Inside ? RealY : 0;
  if (Z != nullptr) *Z = Inside ? RealZ : 0;
  return Inside ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI GetPanelPointerButtons(POINTER_DEVICE_PROTOCOL *This, UINT32 *State) {
  if (mPanel == nullptr) {
    return EFI_SUCCESS;
  }
  if (!mPanel->Shown) {
    return EFI_UNSUPPORTED;
  }
  INT32 RealX = 0, RealY = 0, RealZ = 0;
  // The position is read again for each button query, so a press outside the panel is reported as
  // no buttons. A TRUE answer also proves mRealPointer is not null, which the second test relies
  // on.
  if (RealPointerOverPanel(&RealX, &RealY, &RealZ) && mRealPointer->GetButtonState != nullptr) {
    return mRealPointer->GetButtonState(mRealPointer, State);
  }
  if (State != nullptr) {
    *State = 0;
  }
  return EFI_NOT_READY;
}

VOID ResetTextConsoleState(VOID) {
  // Only forgets the pointers; nothing is called on the panel. The next InstallTextConsole locates
  // the panel and sets it up anew.
  mPanel = nullptr;
  mPanelGraphics = {};
  mPanelPointer = {};
  mRealGraphics = nullptr;
  mRealPointer = nullptr;
  gTextConsole = nullptr;  // Its window goes with the GUI's reset.
  gTextConsoleWindow = nullptr;
  gTextConsoleToggled = 0;
  gInputPanelShown = 0;
}
