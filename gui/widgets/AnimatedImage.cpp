// The animated picture.
#include "gui/widgets/AnimatedImage.h"

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/resources/ImageManager.h"

// Shows a numbered series of images in turn, driven by a repeating animation. Each time the
// interval ends, the listener calls NextFrame, which counts the frame, runs the callback, steps
// the index and invalidates the window. The next Draw turns that index into an image id and
// stretches the image over the whole window. A fixed image id, when set, takes the place of the
// series.
VOID CAnimatedImageListener::OnAnimationEnd(CAnimation *Animation) { mOwner->NextFrame(); }

CAnimatedImage::CAnimatedImage(CWindow *Parent)
    : CItemControl(Parent), FrameListener(this), FixedImageId(0), Running(0), FrameCallback(nullptr), FrameCount(0),
      FrameIndex(0), TenFrameMode(0) {
  FrameAnimation.Duration = ANIMATED_IMAGE_DEFAULT_INTERVAL_MS;
  FrameAnimation.Repeat = 1;  // Restarts itself at the end of every interval.
  FrameAnimation.Listener = &FrameListener;
}

CAnimatedImage::~CAnimatedImage() {
  // The animation leaves the manager's slot with its destructor; no frame comes after this.
  StopAnimation(&FrameAnimation);
  FrameAnimation.Listener = nullptr;
}

VOID CAnimatedImage::NextFrame() {
  FrameCount++;
  // The callback gets the count with this frame included, and runs before the index moves on.
  if (FrameCallback != nullptr) {
    FrameCallback(FrameCount);
  }
  // The index wraps at the length of the series: 5 is followed by 0 with six frames, 9 by 0 with
  // ten.
  FrameIndex = (FrameIndex + 1) % (TenFrameMode ? 10 : 6);
  if (Window != nullptr) {
    Window->Invalidate();
  }
}

UINT16 CAnimatedImage::CurrentImageId() {
  if (FixedImageId != 0) {
    return FixedImageId;
  }
  UINT32 First = TenFrameMode ? ANIMATED_IMAGE_TEN_FRAME_FIRST_ID : ANIMATED_IMAGE_SIX_FRAME_FIRST_ID;
  // Ids run downwards: six frames use 1844 to 1839 and ten frames 1854 to 1845, so the two series
  // do not overlap.
  return static_cast<UINT16>(First - FrameIndex);
}

VOID CAnimatedImage::Draw(SkCanvas *Canvas) {
  DrawItemControl(Canvas);
  // The frames have no GUID of their own and borrow that of the normal state image.
  if (Canvas == nullptr || Window == nullptr || StateImages[ITEM_VISUAL_NORMAL].Guid == nullptr) {
    return;
  }
  SkBitmap *Image = LoadImageByGuidAndId(GetPlaceholderImage(), StateImages[ITEM_VISUAL_NORMAL].Guid, CurrentImageId());
  if (Image == nullptr) {
    return;
  }
  SkPaint Paint;
  Paint.setAntiAlias(true);
  Canvas->save();
  Canvas->drawBitmapRect(*Image, nullptr,
                         SkRect::MakeWH(static_cast<SkScalar>(Window->GetWidth()), static_cast<SkScalar>(Window->GetHeight())),
                         &Paint);
  Canvas->restore();
}

VOID SetAnimationMode(CAnimatedImage *Image, INT32 Mode) {
  if (Image == nullptr) {
    return;
  }
  switch (Mode) {
    case 0:
      Image->FrameAnimation.Duration = 33;
      Image->TenFrameMode = 0;
      break;
    case 1:
      Image->FrameAnimation.Duration = 33;
      Image->TenFrameMode = 1;
      break;
    case 2:
    case 3:
      Image->FrameAnimation.Duration = 33;
      break;
    case 4:
      Image->FrameAnimation.Duration = 500;
      break;
    case 5:
      Image->FrameAnimation.Duration = 62;
      break;
    default:
      break;
  }
}

VOID RunImageAnimation(CAnimatedImage *Image, BOOLEAN Start) {
  if (Image == nullptr) {
    return;
  }
  // FrameIndex is not reset, so a restarted series goes on from the picture it stopped at.
  Image->FrameCount = 0;
  if (Start) {
    StartAnimation(&Image->FrameAnimation);
    Image->Running = 1;
  } else {
    Image->Running = 0;
    StopAnimation(&Image->FrameAnimation);
  }
  if (Image->Window != nullptr) {
    Image->Window->Invalidate();
  }
}
