// The desktop compositor: windows paint into their own offscreen canvases, the desktop composes
// the dirty rectangles of the tree into one screen bitmap and copies only those to the frame
// buffer through the graphics output protocol.
#pragma once

#include "gui/app/Application.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkRect.h"
#include "platform/Protocol/GraphicsOutput.h"

class CWindow;

#define DIRTY_RECT_MAX 40
#define BOX_BLUR_RADIUS 10

struct DIRTY_RECT_LIST {
  INT32 Count;                    // 0 to 40; joined-away entries stay as (0, 0, 0, 0).
  SkRect Rects[DIRTY_RECT_MAX];   // Screen pixels (left, top, right, bottom).
};

// One instance; the handler of deferred actions 1 (paint pass) and 2 (composition).
class CDesktop final : public CDeferredActionHandler {
 public:
  VOID OnAction(INT32 Code, INT32 Argument) override;

  UINT8 ComposePending;
  UINT8 PaintPending;
  INT32 PaintSlot;
  INT32 ComposeSlot;
  CWindow *RootWindow;        // The top window of the screen.
  CWindow *CursorWindow;      // The pointer cursor's window.
  CWindow *TooltipWindow;     // The shared tooltip's window.
  CWindow *ActivePageWindow;  // The page last shown; gets the keys when nothing has focus.
  SkBitmap ScreenBitmap;      // ARGB_8888, screen width x height.
  SkCanvas ScreenCanvas;
  DIRTY_RECT_LIST DirtyRects;
  SkRect ScreenRect;          // (0, 0, width, height): the root window's bounds.
  // The blurred backdrop of the popup that blurs what lies below it: the blur of a fresh
  // composition of everything under that window, kept while nothing under it changes, so a
  // repaint above it neither blurs twice nor composes and blurs the whole screen again.
  CWindow *BackdropWindow;
  SkBitmap BackdropBitmap;
  UINT8 BackdropValid;
  // Set during a composition over a kept backdrop until the backdrop window is reached: what
  // lies below it is covered by the kept blur and is not composed.
  UINT8 ComposingBelowBackdrop;
};

/**
  Gives a window with BackdropBlur its backdrop in the screen bitmap, inside the given screen
  rectangles: the kept blur when it is valid, else the blur of the screen as composed so far
  (which the desktop makes a full-screen pass for).
**/
VOID ComposeBackdrop(CDesktop *Desktop, CWindow *Window, INT32 Count, const SkRect *Rects);

// A window's surface: a canvas over its own pixel memory.
class COffscreenCanvas : public SkCanvas {
 public:
  // A transparent Width x Height canvas. When the pixels cannot be had (no memory, a size that
  // is not positive or too large) the canvas has no device, draws nothing, and IsReady says so.
  COffscreenCanvas(INT32 Width, INT32 Height);
  ~COffscreenCanvas() override;

  BOOLEAN IsReady() const { return Pixels != nullptr; }

  SkBitmap Bitmap;
  VOID *Pixels;
  INT32 Width;
  INT32 Height;
};

// Running total of the pixel memory of all live offscreen canvases.
extern INT64 gSurfacePixelBytes;

// The screen record: the graphics output protocol and the saved frame buffer.
struct GUI_SCREEN {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput;
  UINT32 Width;
  UINT32 Height;
  VOID *SavedFrame;  // Width x height BGRX pixels, or null.
};

/** The desktop, created on first use with an empty dirty list; null only without memory. **/
CDesktop *GetDesktop(VOID);

/**
  Gives the desktop its screen: the root window, the screen bitmap and canvas at the root's
  size, the screen rectangle, and its two deferred-action registrations (as the session code
  sets it up).

  @retval EFI_SUCCESS            The desktop is ready.
  @retval EFI_INVALID_PARAMETER  Root is null or its size is not positive.
  @retval EFI_OUT_OF_RESOURCES   The screen bitmap could not be allocated.
**/
EFI_STATUS AttachDesktopScreen(CDesktop *Desktop, CWindow *Root);

/** Marks the window dirty and requests one paint pass at the next turn. **/
VOID ScheduleRepaint(CDesktop *Desktop, CWindow *Window);

/** Adds the window's screen area to the dirty list and requests one composition. **/
VOID InvalidateWindowRect(CDesktop *Desktop, CWindow *Window);

/**
  Adds a screen rectangle to the dirty list (clipped to the screen; joins overlapping ones), to
  be composed again from the windows as they are.
**/
VOID AddDirtyRect(CDesktop *Desktop, SkRect Rect);

/** The screen record. **/
GUI_SCREEN *GetScreen(VOID);

/**
  Copies rectangles of a screen-sized pixel buffer to the same places of the frame buffer.
  Empty rectangles copy nothing.

  @retval EFI_SUCCESS  Every rectangle was copied.
  @return The first failing Blt's status (the other rectangles are still copied), or
          EFI_NOT_READY without a graphics output.
**/
EFI_STATUS BlitRectsToScreen(GUI_SCREEN *Screen, INT32 Count, const SkRect *Rects, const VOID *Pixels);

/**
  Saves the whole frame buffer (replacing an earlier save).

  @retval EFI_SUCCESS           The frame is saved.
  @retval EFI_NOT_READY         There is no graphics output.
  @retval EFI_OUT_OF_RESOURCES  No memory for the frame; nothing is saved.
  @return The status of a failing Blt (nothing is saved).
**/
EFI_STATUS SaveScreen(GUI_SCREEN *Screen);

/**
  Puts the saved frame back; the save is kept.

  @retval EFI_SUCCESS    The frame was restored.
  @retval EFI_NOT_FOUND  Nothing is saved.
  @return The status of a failing Blt.
**/
EFI_STATUS RestoreScreen(GUI_SCREEN *Screen);

/**
  Blurs the top-left Width x Height pixels of a bitmap in place with a 21-pixel box (radius 10;
  Radius is not consulted), horizontally then vertically, clamping at the edges; the result is
  opaque.

  @retval EFI_SUCCESS            The pixels are blurred.
  @retval EFI_INVALID_PARAMETER  The bitmap has no pixels, a side is not positive or larger
                                 than the bitmap's.
  @retval EFI_OUT_OF_RESOURCES   No working memory; the pixels are unchanged.
**/
EFI_STATUS BoxBlur(const SkBitmap *Bitmap, INT32 Radius, INT32 Width, INT32 Height);

/** Clears the desktop's references to a window that is going away. **/
VOID ForgetDesktopWindow(CWindow *Window);

/** Frees the desktop and the screen record (tests and board resets). **/
VOID ResetGuiDesktopState(VOID);
