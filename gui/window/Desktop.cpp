// The desktop compositor: the dirty-rectangle list, the paint pass and composition, the copy
// to the frame buffer, the saved screen, offscreen canvases and the backdrop blur.
#include "gui/window/Desktop.h"

#include "gui/gfx/SkMatrix.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

INT64 gSurfacePixelBytes = 0;

namespace {

CDesktop *mDesktop = nullptr;
GUI_SCREEN *mScreen = nullptr;
// Size of the saved frame, which a later mode change must not make the restore misread.
UINT32 mSavedWidth = 0;
UINT32 mSavedHeight = 0;

constexpr INT32 kBoxWindow = 2 * BOX_BLUR_RADIUS + 1;  // 21 pixels.
constexpr INT32 kDivisionTableSize = 256 * kBoxWindow;  // Sums of 21 channel values.

// The blur's working memory, kept between calls (a popup's backdrop is blurred again whenever
// what lies below it changes): the packed plane, the column sums and the edge indexes.
struct BLUR_WORK {
  UINT32 *Plane;
  UINTN PlaneCount;
  UINT32 *Sums;  // Running sums of the columns: red, green and blue, Width each.
  INT32 *Ahead;
  INT32 *Behind;
  INT32 Columns;  // Width the sums were sized for.
  INT32 Longest;  // Length of Ahead and Behind.
  UINT8 Divide[kDivisionTableSize];
  UINT8 DivideReady;
};
BLUR_WORK mBlur = {};

VOID FreeBlurWork(VOID) {
  FreePool(mBlur.Plane);
  FreePool(mBlur.Sums);
  FreePool(mBlur.Ahead);
  FreePool(mBlur.Behind);
  mBlur.Plane = nullptr;
  mBlur.Sums = nullptr;
  mBlur.Ahead = mBlur.Behind = nullptr;
  mBlur.PlaneCount = 0;
  mBlur.Columns = mBlur.Longest = 0;
}

// Makes the working memory fit a Width x Height blur.
BOOLEAN PrepareBlurWork(INT32 Width, INT32 Height) {
  UINTN Count = static_cast<UINTN>(Width) * static_cast<UINTN>(Height);
  INT32 Longest = Width > Height ? Width : Height;
  if (mBlur.Plane == nullptr || mBlur.PlaneCount < Count || mBlur.Columns < Width || mBlur.Longest < Longest) {
    FreeBlurWork();
    mBlur.Plane = static_cast<UINT32 *>(AllocatePool(Count * sizeof(UINT32)));
    mBlur.Sums = static_cast<UINT32 *>(AllocatePool(static_cast<UINTN>(Width) * 3 * sizeof(UINT32)));
    mBlur.Ahead = static_cast<INT32 *>(AllocatePool(static_cast<UINTN>(Longest) * sizeof(INT32)));
    mBlur.Behind = static_cast<INT32 *>(AllocatePool(static_cast<UINTN>(Longest) * sizeof(INT32)));
    if (mBlur.Plane == nullptr || mBlur.Sums == nullptr || mBlur.Ahead == nullptr || mBlur.Behind == nullptr) {
      FreeBlurWork();
      return FALSE;
    }
    mBlur.PlaneCount = Count;
    mBlur.Columns = Width;
    mBlur.Longest = Longest;
  }
  if (!mBlur.DivideReady) {
    for (INT32 Index = 0; Index < kDivisionTableSize; Index++) {
      mBlur.Divide[Index] = static_cast<UINT8>(Index / kBoxWindow);
    }
    mBlur.DivideReady = 1;
  }
  return TRUE;
}

// The first visible window of the subtree, in composition order, that blurs what lies below it.
// Subtrees without one (most of them, and every one while no popup blurs) are not walked.
CWindow *FindBackdropWindow(CWindow *Window) {
  if (!Window->Visible || Window->GetSubtreeBlurCount() == 0) return nullptr;
  if (Window->GetBackdropBlur()) return Window;
  for (CWindow *Child = Window->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    CWindow *Found = FindBackdropWindow(Child);
    if (Found != nullptr) return Found;
  }
  return nullptr;
}

// Whether Window is composed after Backdrop (inside it or above it), so that its changes leave
// what lies below Backdrop as it was.
BOOLEAN IsComposedAfter(CWindow *Window, CWindow *Backdrop) {
  for (CWindow *Walk = Window; Walk != nullptr; Walk = Walk->Parent) {
    if (Walk == Backdrop) return TRUE;
  }
  // Below the lowest common ancestor, compare the order of the two branches.
  for (CWindow *Branch = Backdrop; Branch->Parent != nullptr; Branch = Branch->Parent) {
    CWindow *Common = Branch->Parent;
    for (CWindow *Other = Window; Other != nullptr; Other = Other->Parent) {
      if (Other == Common) return FALSE;  // An ancestor of the backdrop window lies below it.
      if (Other->Parent == Common) {
        for (CWindow *Later = Branch->NextSibling; Later != nullptr; Later = Later->NextSibling) {
          if (Later == Other) return TRUE;
        }
        return FALSE;
      }
    }
  }
  return FALSE;
}

VOID DropBackdrop(CDesktop *Desktop) {
  Desktop->BackdropValid = 0;
  Desktop->BackdropBitmap.reset();
}

}  // namespace

//
// Offscreen canvases.
//
COffscreenCanvas::COffscreenCanvas(INT32 CanvasWidth, INT32 CanvasHeight)
    : SkCanvas(), Bitmap(), Pixels(nullptr), Width(CanvasWidth), Height(CanvasHeight) {
  if (CanvasWidth <= 0 || CanvasHeight <= 0) {
    return;
  }
  UINT64 Bytes = static_cast<UINT64>(CanvasWidth) * static_cast<UINT64>(CanvasHeight) * 4;
  if (!Bitmap.setConfig(SkBitmap::kARGB_8888_Config, CanvasWidth, CanvasHeight)) {
    return;  // Too large for a bitmap.
  }
  Pixels = AllocatePool(static_cast<UINTN>(Bytes));
  if (Pixels == nullptr) {
    Bitmap.reset();
    return;
  }
  gSurfacePixelBytes += static_cast<INT64>(Bytes);
  Bitmap.setPixels(Pixels);
  Bitmap.eraseColor(0);
  if (!setBitmapDevice(Bitmap)) {
    // No drawing surface: the canvas reports itself unusable and gives its pixels back.
    Bitmap.reset();
    FreePool(Pixels);
    Pixels = nullptr;
    gSurfacePixelBytes -= static_cast<INT64>(Bytes);
  }
}

COffscreenCanvas::~COffscreenCanvas() {
  if (Pixels != nullptr) {
    gSurfacePixelBytes -= static_cast<INT64>(Width) * static_cast<INT64>(Height) * 4;
    // The canvas lets go of the pixels before they are freed.
    SkBitmap Empty;
    (VOID) setBitmapDevice(Empty);
    Bitmap.freePixels();
    FreePool(Pixels);
    Pixels = nullptr;
  }
}

//
// The desktop.
//
CDesktop *GetDesktop(VOID) {
  if (mDesktop == nullptr) {
    mDesktop = PoolNew<CDesktop>();
    if (mDesktop != nullptr) {
      mDesktop->PaintSlot = -1;
      mDesktop->ComposeSlot = -1;
    }
  }
  return mDesktop;
}

EFI_STATUS AttachDesktopScreen(CDesktop *Desktop, CWindow *Root) {
  if (Desktop == nullptr || Root == nullptr || Root->Width <= 0 || Root->Height <= 0) {
    return EFI_INVALID_PARAMETER;
  }
  SkBitmap Screen;
  if (!Screen.setConfig(SkBitmap::kARGB_8888_Config, Root->Width, Root->Height) || !Screen.allocPixels()) {
    return EFI_OUT_OF_RESOURCES;
  }
  Screen.setIsOpaque(true);
  Desktop->ScreenBitmap = Screen;
  if (!Desktop->ScreenCanvas.setBitmapDevice(Desktop->ScreenBitmap)) {
    Desktop->ScreenBitmap.reset();
    return EFI_OUT_OF_RESOURCES;
  }
  Desktop->RootWindow = Root;
  Desktop->ScreenRect = Root->GetBounds();
  Desktop->DirtyRects.Count = 0;
  CApplication *Application = GetApplication();
  if (Desktop->PaintSlot < 0) {
    Desktop->PaintSlot = RegisterDeferredAction(Application, Desktop, DEFERRED_ACTION_PAINT, 0);
  }
  if (Desktop->ComposeSlot < 0) {
    Desktop->ComposeSlot = RegisterDeferredAction(Application, Desktop, DEFERRED_ACTION_COMPOSE, 1);
  }
  return EFI_SUCCESS;
}

VOID ScheduleRepaint(CDesktop *Desktop, CWindow *Window) {
  if (Desktop == nullptr || Window == nullptr) return;
  Window->MarkDirty();
  if (!Desktop->PaintPending) {
    Desktop->PaintPending = 1;
    CApplication *Application = GetApplication();
    if (Application != nullptr) Application->PaintPending = 1;
  }
}

// Adds a rectangle that a change of Window (null: of anything) made dirty.
VOID AddWindowDirtyRect(CDesktop *Desktop, SkRect Rect, CWindow *Window) {
  if (Desktop == nullptr || Desktop->RootWindow == nullptr) return;
  if (Desktop->BackdropValid && (Window == nullptr || !IsComposedAfter(Window, Desktop->BackdropWindow))) {
    Desktop->BackdropValid = 0;  // What lies below the blurred backdrop changed.
  }
  const SkRect &Screen = Desktop->ScreenRect;
  if (!Rect.intersect(Screen)) return;  // Off the screen: dropped.
  DIRTY_RECT_LIST &List = Desktop->DirtyRects;
  INT32 First = -1;
  for (INT32 Index = 0; Index < List.Count; Index++) {
    if (SkRect::Intersects(List.Rects[Index], Rect)) {
      First = Index;
      break;
    }
  }
  if (First >= 0) {
    SkRect &Joined = List.Rects[First];
    Joined.join(Rect);
    (VOID) Joined.intersect(Screen);
    for (INT32 Index = First + 1; Index < List.Count; Index++) {
      if (SkRect::Intersects(List.Rects[Index], Joined)) {
        Joined.join(List.Rects[Index]);
        List.Rects[Index] = SkRect::MakeEmpty();
      }
    }
  } else if (List.Count == DIRTY_RECT_MAX) {
    List.Rects[0] = Screen;
    List.Count = 1;
  } else {
    List.Rects[List.Count++] = Rect;
  }
  if (!Desktop->ComposePending) {
    Desktop->ComposePending = 1;
    CApplication *Application = GetApplication();
    if (Application != nullptr) Application->ComposePending = 1;
  }
}

VOID AddDirtyRect(CDesktop *Desktop, SkRect Rect) {
  if (Desktop == nullptr) return;
  // Composing an area again changes nothing below a kept backdrop.
  UINT8 Valid = Desktop->BackdropValid;
  AddWindowDirtyRect(Desktop, Rect, nullptr);
  Desktop->BackdropValid = Valid;
}

VOID InvalidateWindowRect(CDesktop *Desktop, CWindow *Window) {
  if (Desktop == nullptr || Desktop->RootWindow == nullptr || Window == nullptr) return;
  SkRect Rect = Window->GetBounds();
  if (Window->Bordered) {
    Rect.outset(static_cast<SkScalar>(Window->BorderWidth), static_cast<SkScalar>(Window->BorderWidth));
  }
  if (Window->RotationAngle != 0) {
    SkMatrix Rotation;
    Rotation.setRotate(static_cast<SkScalar>(Window->RotationAngle),
                       static_cast<SkScalar>(Window->GetAbsoluteX() + Window->PivotX),
                       static_cast<SkScalar>(Window->GetAbsoluteY() + Window->PivotY));
    SkRect Mapped;
    Rotation.mapRect(&Mapped, Rect);
    Rect = SkRect::MakeLTRB(static_cast<SkScalar>(SkScalarFloorToInt(Mapped.fLeft) - 1),
                            static_cast<SkScalar>(SkScalarFloorToInt(Mapped.fTop) - 1),
                            static_cast<SkScalar>(SkScalarCeilToInt(Mapped.fRight) + 1),
                            static_cast<SkScalar>(SkScalarCeilToInt(Mapped.fBottom) + 1));
  }
  AddWindowDirtyRect(Desktop, Rect, Window);
}

VOID CDesktop::OnAction(INT32 Code, INT32 Argument) {
  if (Code == DEFERRED_ACTION_PAINT) {
    if (RootWindow != nullptr) RootWindow->PaintWindow();
    PaintPending = 0;
  } else if (Code == DEFERRED_ACTION_COMPOSE) {
    if (RootWindow != nullptr && !ScreenBitmap.drawsNothing()) {
      CWindow *Backdrop = FindBackdropWindow(RootWindow);
      if (Backdrop != BackdropWindow) {
        // A blurred backdrop came, went or belongs to another window now: the whole screen
        // changes.
        DropBackdrop(this);
        BackdropWindow = Backdrop;
        if (RootWindow->Visible) {
          DirtyRects.Rects[0] = ScreenRect;
          DirtyRects.Count = 1;
        }
      }
      if (Backdrop != nullptr && !BackdropValid && DirtyRects.Count > 0) {
        // The blur needs a fresh composition of all that lies below it: the whole screen is
        // composed anew, so a repaint never blurs an already blurred frame.
        DirtyRects.Rects[0] = ScreenRect;
        DirtyRects.Count = 1;
        ScreenBitmap.eraseColor(0xFF000000);
      }
    }
    if (RootWindow != nullptr && DirtyRects.Count > 0 && !ScreenBitmap.drawsNothing()) {
      ComposingBelowBackdrop = BackdropWindow != nullptr && BackdropValid;
      RootWindow->ComposeWindow(&ScreenCanvas, DirtyRects.Count, DirtyRects.Rects, ScreenRect, 0, 0);
      if (ComposingBelowBackdrop) {
        // The backdrop window was never reached (it lies outside its ancestors): compose as is.
        ComposingBelowBackdrop = 0;
        RootWindow->ComposeWindow(&ScreenCanvas, DirtyRects.Count, DirtyRects.Rects, ScreenRect, 0, 0);
      }
      (VOID) BlitRectsToScreen(GetScreen(), DirtyRects.Count, DirtyRects.Rects, ScreenBitmap.getPixels());
    }
    DirtyRects.Count = 0;
    ComposePending = 0;
  }
}

VOID ComposeBackdrop(CDesktop *Desktop, CWindow *Window, INT32 Count, const SkRect *Rects) {
  SkBitmap &Screen = Desktop->ScreenBitmap;
  if (Window == Desktop->BackdropWindow && Desktop->BackdropValid &&
      Desktop->BackdropBitmap.width() == Screen.width() && Desktop->BackdropBitmap.height() == Screen.height()) {
    for (INT32 Index = 0; Index < Count; Index++) {
      SkIRect Area;
      Rects[Index].round(&Area);
      if (!Area.intersect(SkIRect::MakeWH(Screen.width(), Screen.height()))) continue;
      for (INT32 Row = Area.fTop; Row < Area.fBottom; Row++) {
        CopyMem(Screen.getAddr32(Area.fLeft, Row), Desktop->BackdropBitmap.getAddr32(Area.fLeft, Row),
                static_cast<UINTN>(Area.width()) * 4);
      }
    }
    Desktop->ComposingBelowBackdrop = 0;
    return;
  }
  (VOID) BoxBlur(&Screen, BOX_BLUR_RADIUS, Screen.width(), Screen.height());
  if (Window != Desktop->BackdropWindow) return;  // A second blurring window is not kept.
  if (Desktop->BackdropBitmap.width() != Screen.width() || Desktop->BackdropBitmap.height() != Screen.height()) {
    Desktop->BackdropBitmap.reset();
    if (!Desktop->BackdropBitmap.setConfig(SkBitmap::kARGB_8888_Config, Screen.width(), Screen.height()) ||
        !Desktop->BackdropBitmap.allocPixels()) {
      Desktop->BackdropBitmap.reset();
      return;  // Without memory for the copy the next pass blurs afresh.
    }
  }
  CopyMem(Desktop->BackdropBitmap.getPixels(), Screen.getPixels(), Screen.getSize());
  Desktop->BackdropValid = 1;
}

VOID ForgetDesktopWindow(CWindow *Window) {
  if (mDesktop == nullptr) return;
  if (mDesktop->BackdropWindow == Window) {
    DropBackdrop(mDesktop);
    mDesktop->BackdropWindow = nullptr;
    AddDirtyRect(mDesktop, mDesktop->ScreenRect);
  } else {
    // The window is unlinked already, so where it lay is not known: the blur is made afresh.
    mDesktop->BackdropValid = 0;
  }
  if (mDesktop->RootWindow == Window) {
    mDesktop->RootWindow = nullptr;
    mDesktop->DirtyRects.Count = 0;
  }
  if (mDesktop->CursorWindow == Window) mDesktop->CursorWindow = nullptr;
  if (mDesktop->TooltipWindow == Window) mDesktop->TooltipWindow = nullptr;
  if (mDesktop->ActivePageWindow == Window) mDesktop->ActivePageWindow = nullptr;
}

//
// The screen.
//
GUI_SCREEN *GetScreen(VOID) {
  if (mScreen == nullptr) {
    mScreen = static_cast<GUI_SCREEN *>(AllocateZeroPool(sizeof(GUI_SCREEN)));
  }
  return mScreen;
}

EFI_STATUS BlitRectsToScreen(GUI_SCREEN *Screen, INT32 Count, const SkRect *Rects, const VOID *Pixels) {
  if (Screen == nullptr || Screen->GraphicsOutput == nullptr || Pixels == nullptr) return EFI_NOT_READY;
  EFI_STATUS Result = EFI_SUCCESS;
  for (INT32 Index = 0; Index < Count; Index++) {
    const SkRect &Rect = Rects[Index];
    INT32 Left = static_cast<INT32>(Rect.fLeft);
    INT32 Top = static_cast<INT32>(Rect.fTop);
    INT32 RectWidth = static_cast<INT32>(Rect.fRight - Rect.fLeft);
    INT32 RectHeight = static_cast<INT32>(Rect.fBottom - Rect.fTop);
    if (RectWidth <= 0 || RectHeight <= 0 || Left < 0 || Top < 0) continue;
    EFI_STATUS Status = Screen->GraphicsOutput->Blt(
        Screen->GraphicsOutput, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<VOID *>(Pixels)),
        EfiBltBufferToVideo, static_cast<UINTN>(Left), static_cast<UINTN>(Top), static_cast<UINTN>(Left),
        static_cast<UINTN>(Top), static_cast<UINTN>(RectWidth), static_cast<UINTN>(RectHeight),
        static_cast<UINTN>(Screen->Width) * 4);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) Result = Status;
  }
  return Result;
}

EFI_STATUS SaveScreen(GUI_SCREEN *Screen) {
  if (Screen == nullptr || Screen->GraphicsOutput == nullptr || Screen->GraphicsOutput->Mode == nullptr ||
      Screen->GraphicsOutput->Mode->Info == nullptr) {
    return EFI_NOT_READY;
  }
  UINT32 FrameWidth = Screen->GraphicsOutput->Mode->Info->HorizontalResolution;
  UINT32 FrameHeight = Screen->GraphicsOutput->Mode->Info->VerticalResolution;
  FreePoolAndClear(&Screen->SavedFrame);
  VOID *Frame = AllocatePool(static_cast<UINTN>(FrameWidth) * FrameHeight * 4);
  if (Frame == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS Status = Screen->GraphicsOutput->Blt(Screen->GraphicsOutput, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Frame),
                                                  EfiBltVideoToBltBuffer, 0, 0, 0, 0, FrameWidth, FrameHeight,
                                                  static_cast<UINTN>(FrameWidth) * 4);
  if (EFI_ERROR(Status)) {
    FreePool(Frame);
    return Status;
  }
  Screen->SavedFrame = Frame;
  mSavedWidth = FrameWidth;
  mSavedHeight = FrameHeight;
  return EFI_SUCCESS;
}

EFI_STATUS RestoreScreen(GUI_SCREEN *Screen) {
  if (Screen == nullptr || Screen->SavedFrame == nullptr) return EFI_NOT_FOUND;
  if (Screen->GraphicsOutput == nullptr) return EFI_NOT_READY;
  return Screen->GraphicsOutput->Blt(Screen->GraphicsOutput,
                                     static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Screen->SavedFrame),
                                     EfiBltBufferToVideo, 0, 0, 0, 0, mSavedWidth, mSavedHeight,
                                     static_cast<UINTN>(mSavedWidth) * 4);
}

//
// The backdrop blur.
//
namespace {

// A pixel's red, green and blue in 16-bit lanes of one word (blue lowest), so that one addition
// keeps all three running sums: a sum of 21 channel values needs 13 bits.
inline UINT64 Spread(UINT32 Pixel) {
  return (Pixel & 0xFFULL) | (static_cast<UINT64>(Pixel & 0xFF00U) << 8) |
         (static_cast<UINT64>(Pixel & 0xFF0000U) << 16);
}

// A sum of 21 channel values (at most 5375) divided by 21: the multiplier is 2^20 / 21 rounded
// up, whose error stays below 1/21 of a unit over that range, so the quotient is exact.
inline UINT32 DivideByWindow(UINT32 Sum) { return (Sum * 49933U) >> 20; }

// The means of three lane sums, packed back as 0x00RRGGBB.
inline UINT32 Means(UINT64 Sums, const UINT8 *Divide) {
  return static_cast<UINT32>(Divide[(Sums >> 32) & 0xFFFF]) << 16 |
         static_cast<UINT32>(Divide[(Sums >> 16) & 0xFFFF]) << 8 | Divide[Sums & 0xFFFF];
}

}  // namespace

EFI_STATUS BoxBlur(const SkBitmap *Bitmap, INT32 Radius, INT32 Width, INT32 Height) {
  if (Bitmap == nullptr || Bitmap->getPixels() == nullptr || Width <= 0 || Height <= 0 || Width > Bitmap->width() ||
      Height > Bitmap->height()) {
    return EFI_INVALID_PARAMETER;
  }
  // The horizontal pass keeps its means packed as 0x00RRGGBB in one plane; the vertical pass
  // then walks the plane row by row with one running sum per column, so both passes read memory
  // in order. Every running sum holds the three channels in lanes of one word.
  if (!PrepareBlurWork(Width, Height)) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 *Plane = mBlur.Plane;
  INT32 *Ahead = mBlur.Ahead;
  INT32 *Behind = mBlur.Behind;
  const UINT8 *Divide = mBlur.Divide;

  // Horizontal pass: the box moves right, taking in the pixel at x + 11 and letting go of the
  // one at x - 10, both clamped to the row.
  for (INT32 X = 0; X < Width; X++) {
    Ahead[X] = X + BOX_BLUR_RADIUS + 1 < Width ? X + BOX_BLUR_RADIUS + 1 : Width - 1;
    Behind[X] = X - BOX_BLUR_RADIUS > 0 ? X - BOX_BLUR_RADIUS : 0;
  }
  for (INT32 Y = 0; Y < Height; Y++) {
    const UINT32 *Row = Bitmap->getAddr32(0, Y);
    UINT64 Sum = 0;
    for (INT32 Offset = -BOX_BLUR_RADIUS; Offset <= BOX_BLUR_RADIUS; Offset++) {
      Sum += Spread(Row[Offset < 0 ? 0 : (Offset > Width - 1 ? Width - 1 : Offset)]);
    }
    UINT32 *Out = Plane + static_cast<UINTN>(Y) * static_cast<UINTN>(Width);
    for (INT32 X = 0; X < Width; X++) {
      Out[X] = Means(Sum, Divide);
      // The pixel let go of is inside the box, so no lane ever goes below 0.
      Sum = Sum + Spread(Row[Ahead[X]]) - Spread(Row[Behind[X]]);
    }
  }
  // Vertical pass: the same box moving down, over the plane, into the pixels (now opaque). The
  // sums of each channel are kept apart and divided by multiplication, so the compiler can do
  // many columns at once.
  for (INT32 Y = 0; Y < Height; Y++) {
    Ahead[Y] = Y + BOX_BLUR_RADIUS + 1 < Height ? Y + BOX_BLUR_RADIUS + 1 : Height - 1;
    Behind[Y] = Y - BOX_BLUR_RADIUS > 0 ? Y - BOX_BLUR_RADIUS : 0;
  }
  UINT32 *__restrict SumRed = mBlur.Sums;
  UINT32 *__restrict SumGreen = SumRed + Width;
  UINT32 *__restrict SumBlue = SumGreen + Width;
  SetMem(SumRed, static_cast<UINTN>(Width) * 3 * sizeof(UINT32), 0);
  for (INT32 Offset = -BOX_BLUR_RADIUS; Offset <= BOX_BLUR_RADIUS; Offset++) {
    INT32 Y = Offset < 0 ? 0 : (Offset > Height - 1 ? Height - 1 : Offset);
    const UINT32 *Row = Plane + static_cast<UINTN>(Y) * static_cast<UINTN>(Width);
    for (INT32 X = 0; X < Width; X++) {
      SumRed[X] += (Row[X] >> 16) & 0xFF;
      SumGreen[X] += (Row[X] >> 8) & 0xFF;
      SumBlue[X] += Row[X] & 0xFF;
    }
  }
  for (INT32 Y = 0; Y < Height; Y++) {
    UINT32 *__restrict Out = Bitmap->getAddr32(0, Y);
    const UINT32 *__restrict In = Plane + static_cast<UINTN>(Ahead[Y]) * static_cast<UINTN>(Width);
    const UINT32 *__restrict Gone = Plane + static_cast<UINTN>(Behind[Y]) * static_cast<UINTN>(Width);
    for (INT32 X = 0; X < Width; X++) {
      Out[X] = 0xFF000000U | DivideByWindow(SumRed[X]) << 16 | DivideByWindow(SumGreen[X]) << 8 |
               DivideByWindow(SumBlue[X]);
      SumRed[X] += ((In[X] >> 16) & 0xFF) - ((Gone[X] >> 16) & 0xFF);
      SumGreen[X] += ((In[X] >> 8) & 0xFF) - ((Gone[X] >> 8) & 0xFF);
      SumBlue[X] += (In[X] & 0xFF) - (Gone[X] & 0xFF);
    }
  }
  return EFI_SUCCESS;
}

VOID ResetGuiDesktopState(VOID) {
  if (mDesktop != nullptr) {
    CDesktop *Desktop = mDesktop;
    mDesktop = nullptr;
    UnregisterDeferredActions(PeekApplication(), Desktop);
    Desktop->~CDesktop();
    FreePool(Desktop);
  }
  if (mScreen != nullptr) {
    FreePoolAndClear(&mScreen->SavedFrame);
    FreePoolAndClear(&mScreen);
  }
  mSavedWidth = 0;
  mSavedHeight = 0;
  gSurfacePixelBytes = 0;
  FreeBlurWork();
}
