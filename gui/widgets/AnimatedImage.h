// The animated picture: a numbered series of images shown frame by frame by a self-restarting
// animation, or one fixed image; the setup screens choose the frame rate and start and stop it.
#pragma once

#include "gui/app/Animation.h"
#include "gui/controls/Control.h"

#define ANIMATED_IMAGE_DEFAULT_INTERVAL_MS 50
#define ANIMATED_IMAGE_SIX_FRAME_FIRST_ID 1844
#define ANIMATED_IMAGE_TEN_FRAME_FIRST_ID 1854

class CAnimatedImage;

/** Called with the frame count after every frame. **/
typedef VOID (*ANIMATED_IMAGE_FRAME_CALLBACK)(UINT64 FrameCount);

// Told by the frame animation when each interval ends.
class CAnimatedImageListener final : public CAnimationListener {
 public:
  explicit CAnimatedImageListener(CAnimatedImage *Owner) : mOwner(Owner) {}
  VOID OnAnimationEnd(CAnimation *Animation) override;

 private:
  CAnimatedImage *mOwner;
};

class CAnimatedImage : public CItemControl {
 public:
  explicit CAnimatedImage(CWindow *Parent);
  ~CAnimatedImage() override;

  VOID Draw(SkCanvas *Canvas) override;
  VOID SetItemState(ITEM_STATE State) override { CItemControl::SetItemState(State); }
  CWindow *GetContentWindow() override { return Window; }

  /** One frame has passed: count it, tell the callback, step the index and repaint. **/
  VOID NextFrame();
  /** The id of the image the control shows now. **/
  UINT16 CurrentImageId();

  CAnimation FrameAnimation;
  CAnimatedImageListener FrameListener;
  UINT16 FixedImageId;
  UINT8 Running;
  ANIMATED_IMAGE_FRAME_CALLBACK FrameCallback;
  UINT64 FrameCount;
  UINT32 FrameIndex;
  UINT32 TenFrameMode;
};

/**
  Frame interval by mode: 0 33 ms with six frames; 1 33 ms with ten frames; 2 and 3 33 ms; 4 500 ms;
  5 62 ms (2 to 5 keep the frame count). Any other mode changes nothing.
**/
VOID SetAnimationMode(CAnimatedImage *Image, INT32 Mode);

/** Resets the frame count; Start non-zero starts the frames, zero stops them; then repaints. **/
VOID RunImageAnimation(CAnimatedImage *Image, BOOLEAN Start);
