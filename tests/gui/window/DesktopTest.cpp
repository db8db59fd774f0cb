// The compositor: the dirty-rectangle list, composition into the screen and its copy to the
// frame buffer (golden frames through the board's graphics output), offscreen canvases, the
// saved screen and the backdrop blur.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gui/app/Application.h"
#include "tests/gui/window/WindowTestSupport.h"

namespace {

using guitest::MakeFilled;
using guitest::TestDesktop;

// The arguments are edges, not a size: R(20, 20, 30, 30) is a 10 x 10 square.
SkRect R(SkScalar L, SkScalar T, SkScalar Right, SkScalar B) { return SkRect::MakeLTRB(L, T, Right, B); }

// Copies the first Count entries in list order. An entry emptied by joining is still counted, so
// it shows up here as a zero rectangle and the expected lists have to name it.
std::vector<SkRect> DirtyList(CDesktop *Desktop) {
  return std::vector<SkRect>(Desktop->DirtyRects.Rects, Desktop->DirtyRects.Rects + Desktop->DirtyRects.Count);
}

// The rectangles in added go in one by one, in this order, and list is the complete list
// afterwards. The comparison depends on order and includes empty entries.
struct DirtyCase {
  const char *name;
  std::vector<SkRect> added;
  std::vector<SkRect> list;
};

// In JoiningLeavesAnEmptyEntry the third rectangle meets the first and gives (0, 0, 25, 10). That
// union now reaches the second, at 20 to 30, so it grows to (0, 0, 30, 10) and the second slot
// stays behind empty. ClippedToTheScreen cuts against the 100 x 80 desktop used below: (90, 60,
// 200, 200) becomes (90, 60, 100, 80).
const DirtyCase kDirtyCases[] = {
    {"Disjoint", {R(0, 0, 10, 10), R(20, 20, 30, 30)}, {R(0, 0, 10, 10), R(20, 20, 30, 30)}},
    {"OverlapIsUnion", {R(0, 0, 10, 10), R(5, 5, 15, 15)}, {R(0, 0, 15, 15)}},
    {"ThirdJoinsTheUnion", {R(0, 0, 10, 10), R(5, 5, 15, 15), R(14, 14, 20, 20)}, {R(0, 0, 20, 20)}},
    {"JoiningLeavesAnEmptyEntry",
     {R(0, 0, 10, 10), R(20, 0, 30, 10), R(5, 0, 25, 5)},
     {R(0, 0, 30, 10), R(0, 0, 0, 0)}},
    {"ClippedToTheScreen", {R(-10, -10, 10, 10), R(90, 60, 200, 200)}, {R(0, 0, 10, 10), R(90, 60, 100, 80)}},
    {"OffScreenIsDropped", {R(-30, 0, -5, 10), R(100, 0, 120, 10), R(0, 80, 10, 90)}, {}},
    {"TouchingEdgesDoNotJoin", {R(0, 0, 10, 10), R(10, 0, 20, 10)}, {R(0, 0, 10, 10), R(10, 0, 20, 10)}},
};

TEST(DirtyRects, ListTable) {
  for (const DirtyCase &Case : kDirtyCases) {
    TestDesktop Screen(100, 80);
    CDesktop *Desktop = Screen.desktop;
    // A new desktop may already have areas waiting to be drawn. Dropping them leaves in the list
    // just what this case adds.
    Desktop->DirtyRects.Count = 0;
    for (const SkRect &Rect : Case.added) AddDirtyRect(Desktop, Rect);
    EXPECT_EQ(DirtyList(Desktop), Case.list) << Case.name;
    // The desktop state is shared by the whole process, so it is reset before the next case builds
    // its own Screen.
    ResetGuiDesktopState();
  }
}

TEST(DirtyRects, FortyFirstDisjointRectangleBecomesTheWholeScreen) {
  TestDesktop Screen(400, 100);
  CDesktop *Desktop = Screen.desktop;
  Desktop->DirtyRects.Count = 0;
  // The rectangles are 5 wide and start 10 apart, so the gaps keep them from joining, and the last
  // one, 390 to 395, still lies within the 400 wide screen. The list is then exactly full.
  for (int Index = 0; Index < DIRTY_RECT_MAX; Index++) {
    AddDirtyRect(Desktop, R(Index * 10, 0, Index * 10 + 5, 5));
  }
  EXPECT_EQ(Desktop->DirtyRects.Count, DIRTY_RECT_MAX);
  // This one lies far below the row at y 0 to 5, so it can't join an entry and needs a slot of its
  // own. With none left, the list collapses to a single rectangle, the whole screen.
  AddDirtyRect(Desktop, R(3, 50, 4, 51));
  EXPECT_EQ(DirtyList(Desktop), std::vector<SkRect>{R(0, 0, 400, 100)});
  // A joined-away entry still counts toward the 40.
  Desktop->DirtyRects.Count = 0;
  // Three additions, as in the joining case of the table, leave two entries: the union (0, 0, 30,
  // 10) and an empty one.
  AddDirtyRect(Desktop, R(0, 0, 10, 10));
  AddDirtyRect(Desktop, R(20, 0, 30, 10));
  AddDirtyRect(Desktop, R(5, 0, 25, 5));
  // 38 more at y 40 to 45, clear of the union, bring the count to 40. Were the empty entry not
  // counted, the total would be 39.
  for (int Index = 0; Index < DIRTY_RECT_MAX - 2; Index++) {
    AddDirtyRect(Desktop, R(Index * 10, 40, Index * 10 + 5, 45));
  }
  EXPECT_EQ(Desktop->DirtyRects.Count, DIRTY_RECT_MAX);
}

TEST(DirtyRects, WindowAreasWithBorderAndRotation) {
  TestDesktop Screen(200, 200);
  CDesktop *Desktop = Screen.desktop;
  // Position and size, unlike R: 40 x 20 at (50, 60) covers the edges 50, 60, 90, 80.
  CWindow *Window = MakeFilled(Screen.root, 50, 60, 40, 20, 0xFF00FF00);
  Desktop->DirtyRects.Count = 0;
  InvalidateWindowRect(Desktop, Window);
  EXPECT_EQ(DirtyList(Desktop), std::vector<SkRect>{R(50, 60, 90, 80)});
  Desktop->DirtyRects.Count = 0;
  Window->Bordered = 1;
  // The border lies outside the window's own area, so the dirty rectangle grows by 3 on every
  // side: 50 - 3 = 47 and 90 + 3 = 93. Were it left out, a moved or hidden window would leave its
  // old border on the screen.
  Window->BorderWidth = 3;
  InvalidateWindowRect(Desktop, Window);
  EXPECT_EQ(DirtyList(Desktop), std::vector<SkRect>{R(47, 57, 93, 83)});
  Desktop->DirtyRects.Count = 0;
  Window->Bordered = 0;
  Window->RotationAngle = 45;
  // The pivot is relative to the window: 50 + 20 and 60 + 10 give the centre (70, 70). The half
  // extent is 30 / 1.414, about 21.2, so the turned window spans 48.8 to 91.2. Rounded outwards
  // that is 48 to 92, and the expected 47 to 93 has one more pixel on each side.
  Window->PivotX = 20;
  Window->PivotY = 10;
  InvalidateWindowRect(Desktop, Window);
  // 40 x 20 turned 45 degrees about its centre (70, 70): half extents (40 + 20) / 2 / sqrt 2.
  EXPECT_EQ(DirtyList(Desktop), std::vector<SkRect>{R(47, 47, 93, 93)});
  Window->RotationAngle = 0;
}

// The recorded calls are the copies to the frame buffer, one for each dirty rectangle that isn't
// empty. Their number and place show how much was copied, while PixelAt shows what arrived there.
TEST(Compose, OnlyDirtyRectanglesReachTheFrameBuffer) {
  TestDesktop Screen(120, 90);
  MakeFilled(Screen.root, 0, 0, 120, 90, 0xFF202020);
  CWindow *Button = MakeFilled(Screen.root, 10, 10, 30, 20, 0xFFFF0000);
  CWindow *Other = MakeFilled(Screen.root, 70, 50, 30, 20, 0xFF0000FF);
  Screen.Frame();
  ASSERT_EQ(Screen.screen.calls.size(), 1u);  // The first frame: one rectangle, the screen.
  EXPECT_EQ(Screen.screen.calls[0].width, 120u);
  EXPECT_EQ(Screen.desktop->DirtyRects.Count, 0);
  // The mask drops the top byte, so the comparison is of the colour alone. The point (80, 60) lies
  // inside Other, which covers 70 to 100 by 50 to 70.
  EXPECT_EQ((Screen.screen.device.PixelAt(80, 60) & 0xFFFFFFu), 0x0000FFu);

  Screen.screen.calls.clear();
  // Assigning fill is a plain store that tells the compositor nothing. The Invalidate calls below
  // are what get the new colours painted.
  static_cast<guitest::FillWidget *>(Button->GetWidget())->fill = 0xFF00FF00;
  static_cast<guitest::FillWidget *>(Other->GetWidget())->fill = 0xFFFFFF00;
  Button->Invalidate();
  Other->Invalidate();
  Screen.Frame();
  // The two areas don't overlap, so they stay separate entries and are copied in the order in
  // which they were invalidated.
  ASSERT_EQ(Screen.screen.calls.size(), 2u);
  EXPECT_EQ(Screen.screen.calls[0].x, 10u);
  EXPECT_EQ(Screen.screen.calls[0].y, 10u);
  EXPECT_EQ(Screen.screen.calls[0].width, 30u);
  EXPECT_EQ(Screen.screen.calls[0].height, 20u);
  EXPECT_EQ(Screen.screen.calls[1].x, 70u);
  EXPECT_EQ((Screen.screen.device.PixelAt(15, 15) & 0xFFFFFFu), 0x00FF00u);
  EXPECT_EQ((Screen.screen.device.PixelAt(80, 60) & 0xFFFFFFu), 0xFFFF00u);

  // A turn with nothing changed copies nothing; empty entries are skipped.
  Screen.screen.calls.clear();
  Screen.Frame();
  EXPECT_TRUE(Screen.screen.calls.empty());
  // The list is written by hand here, without AddDirtyRect, so ComposePending has to be set by
  // hand as well for the next turn to compose. The second entry runs from 1 to 3, hence the width
  // of 2 expected below.
  Screen.desktop->DirtyRects.Count = 2;
  Screen.desktop->DirtyRects.Rects[0] = R(0, 0, 0, 0);
  Screen.desktop->DirtyRects.Rects[1] = R(1, 1, 3, 2);
  GetApplication()->ComposePending = 1;
  Screen.Frame();
  ASSERT_EQ(Screen.screen.calls.size(), 1u);
  EXPECT_EQ(Screen.screen.calls[0].width, 2u);

  // Hiding a window gives its area back to what lies below.
  Screen.screen.calls.clear();
  Other->SetVisible(0);
  Screen.Frame();
  EXPECT_EQ((Screen.screen.device.PixelAt(80, 60) & 0xFFFFFFu), 0x202020u);
}

// The golden tree: a backdrop, a half-transparent panel, a window rotated about its centre and
// a clipping container whose child reaches outside it.
void BuildGoldenTree(CWindow *Root) {
  MakeFilled(Root, 0, 0, 96, 64, 0xFF303848);
  CWindow *Panel = MakeFilled(Root, 8, 8, 40, 24, 0xFFFFFFFF, 0xFFFF0000);
  Panel->SetAlpha(128);
  CWindow *Turned = MakeFilled(Root, 56, 8, 24, 12, 0xFF00C000);
  // Half of 24 and half of 12, so the window turns about its own centre and not about its top left
  // corner.
  Turned->SetPivotX(12);
  Turned->SetPivotY(6);
  Turned->SetRotationAngle(30);
  CWindow *Clip = MakeFilled(Root, 12, 38, 40, 20, 0xFF2040FF);
  // Inner starts at 30 in a container 40 wide and is 30 wide itself, so its right 20 columns fall
  // outside and must be cut off.
  Clip->SetClipToBounds(1);
  CWindow *Inner = MakeFilled(Clip, 30, 6, 30, 10, 0xFFFFC000);  // Reaches past the clip.
  Inner->SetAlpha(200);
  Clip->SetAlpha(255);
}

TEST(Compose, GoldenTreeWithAlphaRotationAndClipping) {
  TestDesktop Screen(96, 64);
  BuildGoldenTree(Screen.root);
  Screen.Frame();
  guitest::ExpectGoldenFrame(Screen.screen.device, "compose_tree");
  // The same frame again after a repaint of everything.
  Screen.root->ReleaseSurface();
  Screen.root->Invalidate();
  // Dirties the full screen, so that every pixel is composed again and none is simply left over
  // from the first frame. Both passes have to match the same golden image.
  AddDirtyRect(Screen.desktop, Screen.desktop->ScreenRect);
  Screen.Frame();
  guitest::ExpectGoldenFrame(Screen.screen.device, "compose_tree");
}

TEST(Compose, CachedSubtreeComposesTheSameFrame) {
  TestDesktop Plain(96, 64);
  BuildGoldenTree(Plain.root);
  Plain.Frame();
  // A copy, since the frame must outlive the reset of the desktop below.
  std::vector<uint32_t> Expected = Plain.screen.device.pixels();
  // Plain stays in scope until the test ends, while the second desktop needs the shared state now.
  // Its tree is therefore released early and the pointer cleared, so that it no longer names a
  // freed window.
  Plain.root->Release();
  Plain.root = nullptr;
  ResetGuiDesktopState();

  TestDesktop Cached(96, 64);
  BuildGoldenTree(Cached.root);
  // Cache the clipping container (the fourth child: backdrop, panel, turned, clip).
  CWindow *Clip = Cached.root->FirstChild->NextSibling->NextSibling->NextSibling;
  Clip->SetCacheSubtree(1);
  Cached.Frame();
  // Shows that the cache was really filled. Without this check the pixels could match merely
  // because caching never took place.
  EXPECT_EQ(Clip->SubtreeCacheValid, 1);
  EXPECT_EQ(Cached.screen.device.pixels(), Expected);
}

TEST(Compose, ACachedGroupThatGrowsShowsWhatItNowHolds) {
  TestDesktop Screen(40, 20);
  auto *Group = PoolNew<CWindow>(Screen.root);
  Group->SetWidth(20);
  Group->SetHeight(20);
  Group->SetCacheSubtree(1);
  // The child spans 25 to 35, past the group's width of 20. The cached bitmap has the size of the
  // group, so the child is missing from it although the group doesn't clip.
  MakeFilled(Group, 25, 5, 10, 10, 0xFFFFFFFF);  // Outside the group until it grows.
  Screen.Frame();
  EXPECT_EQ((Screen.screen.device.PixelAt(30, 10) & 0xFFFFFFu), 0u);
  // Growing must discard the old bitmap. A kept one, 20 wide, would still hold nothing at x = 30.
  Group->SetWidth(40);
  Screen.Frame();
  EXPECT_EQ((Screen.screen.device.PixelAt(30, 10) & 0xFFFFFFu), 0xFFFFFFu);
  EXPECT_EQ(Group->SubtreeBitmap->width(), 40);
}

TEST(Compose, WindowWithoutContentGetsNoSurface) {
  TestDesktop Screen(40, 40);
  auto *Group = PoolNew<CWindow>(Screen.root);
  Group->SetWidth(40);
  Group->SetHeight(40);
  CWindow *Child = MakeFilled(Group, 5, 5, 10, 10, 0xFFFFFFFF);
  // Asks for a repaint of the group itself, so a missing surface can't be put down to the group
  // never having been due for painting.
  Group->Invalidate();
  Screen.Frame();
  EXPECT_EQ(Group->GetSurface(), nullptr);
  EXPECT_NE(Child->GetSurface(), nullptr);
  EXPECT_EQ((Screen.screen.device.PixelAt(6, 6) & 0xFFFFFFu), 0xFFFFFFu);
  // 400 bytes, the child's surface alone. One for the group would add 40 * 40 * 4 = 6400.
  EXPECT_EQ(gSurfacePixelBytes, 10 * 10 * 4);
}

TEST(Compose, BackdropBlurIsNeverBlurredTwice) {
  TestDesktop Screen(64, 48);
  // A sharp checkerboard backdrop, and a popup band with a blurred backdrop.
  CWindow *Backdrop = PoolNew<CWindow>(Screen.root);
  Backdrop->SetWidth(64);
  Backdrop->SetHeight(48);
  std::vector<UINT32> Checker(64 * 48);
  // Squares of 4 pixels: (0, 0) is black, (4, 0) white, and (4, 4) black again because 1 + 1 is
  // even. The checks below rely on these three points.
  for (int Y = 0; Y < 48; Y++)
    for (int X = 0; X < 64; X++) Checker[Y * 64 + X] = ((X / 4 + Y / 4) % 2) ? 0xFFFFFFFF : 0xFF000000;
  Backdrop->SetBackgroundImageFromPixels(Checker.data());
  Backdrop->SetDrawBackgroundImage(1);
  CWindow *Band = MakeFilled(Screen.root, 0, 16, 64, 16, 0x40FF0000);
  // The blur covers what lies below the band on the whole screen, not just behind the band. The
  // pixel (4, 4) tested below is well above the band's rows 16 to 31.
  Band->SetBackdropBlur(1);
  Screen.Frame();
  std::vector<uint32_t> First = Screen.screen.device.pixels();
  // A sharp pixel outside the band was blurred once: not pure black or white.
  EXPECT_NE(First[4 * 64 + 4] & 0xFFFFFF, 0u);
  // If a repaint took the blurred screen as its input, the image would get softer every time.
  // Comparing with the first frame catches that on the first round.
  for (int Repaint = 0; Repaint < 3; Repaint++) {
    Band->Invalidate();
    Screen.Frame();
    EXPECT_EQ(Screen.screen.device.pixels(), First) << "repaint " << Repaint;
  }
  // A change above the backdrop (inside the band) composes its own rectangle only, over the
  // kept blur.
  CWindow *Caret = MakeFilled(Band, 10, 4, 2, 8, 0xFFFFFFFF);
  // Draws the new caret once, so that the calls recorded after the clear belong to its change of
  // colour alone.
  Screen.Frame();
  Screen.screen.calls.clear();
  static_cast<guitest::FillWidget *>(Caret->GetWidget())->fill = 0xFF00FF00;
  Caret->Invalidate();
  Screen.Frame();
  ASSERT_EQ(Screen.screen.calls.size(), 1u);
  EXPECT_EQ(Screen.screen.calls[0].width, 2u);
  // The caret is at (10, 4) in a band that starts at y = 16, so its top left pixel on the screen
  // is (10, 20).
  EXPECT_EQ((Screen.screen.device.PixelAt(10, 20) & 0xFFFFFFu), 0x00FF00u);
  Caret->SetVisible(0);
  Screen.Frame();
  EXPECT_EQ(Screen.screen.device.pixels(), First);
  // A change below it blurs a fresh composition: the whole screen again.
  Screen.screen.calls.clear();
  // The backdrop's content is unchanged, so the fresh blur must give the same pixels again. What
  // differs is the copied area, now the full width of 64.
  Backdrop->Invalidate();
  Screen.Frame();
  ASSERT_EQ(Screen.screen.calls.size(), 1u);
  EXPECT_EQ(Screen.screen.calls[0].width, 64u);
  EXPECT_EQ(Screen.screen.device.pixels(), First);
  // Without the band the backdrop comes back sharp, all of it.
  Band->SetVisible(0);
  Screen.Frame();
  EXPECT_EQ((Screen.screen.device.PixelAt(4, 0) & 0xFFFFFFu), 0xFFFFFFu);
  EXPECT_EQ((Screen.screen.device.PixelAt(0, 0) & 0xFFFFFFu), 0x000000u);
}

// The plain box blur: each output pixel the mean of the 21 x 21 box, edges clamped, per pass.
std::vector<uint32_t> ReferenceBlur(const std::vector<uint32_t> &In, int W, int H) {
  // Three values per pixel, red, green and blue. Alpha is not kept, since the output is opaque
  // whatever the input was.
  std::vector<int> Mid(static_cast<size_t>(W) * H * 3);
  // Clamps an index to the nearest edge: -3 becomes 0 and N becomes N - 1. Edge pixels thus count
  // several times and the divisor stays 21 everywhere.
  auto At = [](int V, int N) { return V < 0 ? 0 : (V >= N ? N - 1 : V); };
  for (int Y = 0; Y < H; Y++)
    for (int X = 0; X < W; X++)
      for (int C = 0; C < 3; C++) {
        int Sum = 0;
        for (int D = -10; D <= 10; D++) Sum += (In[Y * W + At(X + D, W)] >> (16 - 8 * C)) & 0xFF;
        // The division truncates here and again in the second pass, which can give less than one
        // division by 441 would. BoxBlur is compared exactly, so it has to round down at the same
        // two points.
        Mid[(Y * W + X) * 3 + C] = Sum / 21;
      }
  std::vector<uint32_t> Out(In.size());
  for (int Y = 0; Y < H; Y++)
    for (int X = 0; X < W; X++) {
      uint32_t Pixel = 0xFF000000;
      for (int C = 0; C < 3; C++) {
        int Sum = 0;
        for (int D = -10; D <= 10; D++) Sum += Mid[(At(Y + D, H) * W + X) * 3 + C];
        Pixel |= static_cast<uint32_t>(Sum / 21) << (16 - 8 * C);
      }
      Out[Y * W + X] = Pixel;
    }
  return Out;
}

TEST(BoxBlur, MatchesThePlainReferenceOnRandomImages) {
  std::mt19937 Random(23);
  // Besides images larger than the 21 pixel box there are some smaller than it in one or both
  // directions, where clamping acts on both sides at once, and one of exactly its size.
  const int Sizes[][2] = {{1, 1}, {5, 3}, {21, 21}, {40, 7}, {64, 48}, {3, 90}};
  for (const auto &Size : Sizes) {
    int W = Size[0], H = Size[1];
    SkBitmap Bitmap;
    ASSERT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, W, H));
    ASSERT_TRUE(Bitmap.allocPixels());
    std::vector<uint32_t> In(static_cast<size_t>(W) * H);
    for (int Y = 0; Y < H; Y++)
      for (int X = 0; X < W; X++) *Bitmap.getAddr32(X, Y) = In[Y * W + X] = Random();
    // The blur works in place, which is why the input was also written to In. The reference has
    // the radius 10 built in, so the two agree only while BOX_BLUR_RADIUS is 10.
    ASSERT_EQ(BoxBlur(&Bitmap, BOX_BLUR_RADIUS, W, H), EFI_SUCCESS);
    std::vector<uint32_t> Expected = ReferenceBlur(In, W, H);
    for (int Y = 0; Y < H; Y++)
      for (int X = 0; X < W; X++)
        ASSERT_EQ(*Bitmap.getAddr32(X, Y), Expected[Y * W + X]) << W << "x" << H << " at " << X << "," << Y;
  }
}

TEST(BoxBlur, UniformColourOnlyBecomesOpaqueAndBadInputIsRefused) {
  SkBitmap Bitmap;
  ASSERT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, 30, 20));
  ASSERT_TRUE(Bitmap.allocPixels());
  Bitmap.eraseColor(0x80336699);
  // Read back instead of assumed, because Skia stores the colour premultiplied by its alpha of
  // 0x80.
  uint32_t Before = *Bitmap.getAddr32(0, 0);
  ASSERT_EQ(BoxBlur(&Bitmap, 3, 30, 20), EFI_SUCCESS);
  for (int Y = 0; Y < 20; Y++)
    for (int X = 0; X < 30; X++) ASSERT_EQ(*Bitmap.getAddr32(X, Y), Before | 0xFF000000u);
  // The bitmap is 30 wide, so a width of 31 would run past the end of its rows.
  EXPECT_EQ(BoxBlur(&Bitmap, 10, 31, 20), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BoxBlur(&Bitmap, 10, 0, 20), EFI_INVALID_PARAMETER);
  SkBitmap Empty;
  EXPECT_EQ(BoxBlur(&Empty, 10, 1, 1), EFI_INVALID_PARAMETER);
}

TEST(OffscreenCanvas, CountsItsPixelsAndReportsAFailedAllocation) {
  EXPECT_EQ(gSurfacePixelBytes, 0);
  auto *Canvas = PoolNew<COffscreenCanvas>(200, 200);
  ASSERT_TRUE(Canvas->IsReady());
  EXPECT_EQ(gSurfacePixelBytes, 160000);
  EXPECT_EQ(Canvas->Bitmap.getColor(5, 5), 0u);  // Starts transparent.
  SkPaint Paint;
  Paint.setColor(0xFF112233);
  Canvas->drawPaint(Paint);
  EXPECT_EQ(*Canvas->Bitmap.getAddr32(199, 199), 0xFF112233u);
  PoolDelete(&Canvas);
  EXPECT_EQ(gSurfacePixelBytes, 0);
  // The last two sizes multiply to multiples of 2^32, so a 32-bit product would come out as 0 and
  // look harmless. They have to be refused all the same.
  const INT32 Bad[][2] = {{0, 10}, {-5, 10}, {0x40000000, 0x40000000}, {-0x10000, 0x10000}};
  for (const auto &Size : Bad) {
    // A failed allocation still yields an object. IsReady tells the failure, and the object must
    // be deleted like a good one.
    auto *Failed = PoolNew<COffscreenCanvas>(Size[0], Size[1]);
    EXPECT_FALSE(Failed->IsReady());
    EXPECT_EQ(gSurfacePixelBytes, 0);
    Failed->drawPaint(Paint);  // Draws nothing and does not fault.
    PoolDelete(&Failed);
  }
}

TEST(Screen, SaveAndRestoreTheWholeFrame) {
  TestDesktop Screen(32, 16);
  GUI_SCREEN *Record = GetScreen();
  EXPECT_EQ(RestoreScreen(Record), EFI_NOT_FOUND);
  uint32_t *Frame = Screen.screen.device.frame();
  // Gives every pixel a different value, so a row that is shifted or left out by the save or
  // restore shows up in the comparison.
  for (int Index = 0; Index < 32 * 16; Index++) Frame[Index] = 0x010203u * Index;
  std::vector<uint32_t> Before = Screen.screen.device.pixels();
  ASSERT_EQ(SaveScreen(Record), EFI_SUCCESS);
  MakeFilled(Screen.root, 0, 0, 32, 16, 0xFFABCDEF);
  Screen.Frame();
  EXPECT_EQ((Screen.screen.device.PixelAt(3, 3) & 0xFFFFFFu), 0xABCDEFu);
  ASSERT_EQ(RestoreScreen(Record), EFI_SUCCESS);
  EXPECT_EQ(Screen.screen.device.pixels(), Before);
  ASSERT_EQ(RestoreScreen(Record), EFI_SUCCESS);  // The save is kept.
  ASSERT_EQ(SaveScreen(Record), EFI_SUCCESS);     // A second save replaces the first.
  GUI_SCREEN None = {};
  EXPECT_EQ(SaveScreen(&None), EFI_NOT_READY);
}

}  // namespace

namespace {

// Device must stay the first member: the poll function gets a pointer to it and casts that back to
// the whole script.
struct ScriptedPointer {
  GUI_POINTER_DEVICE Device;
  std::vector<GUI_POINTER_REPORT> Reports;
};

// Hands out one report per call, oldest first, and EFI_NOT_READY once the script is used up.
EFI_STATUS EFIAPI PollScripted(GUI_POINTER_DEVICE *Device, GUI_POINTER_REPORT *Report) {
  auto *Script = reinterpret_cast<ScriptedPointer *>(Device);
  if (Script->Reports.empty()) return EFI_NOT_READY;
  *Report = Script->Reports.front();
  Script->Reports.erase(Script->Reports.begin());
  return EFI_SUCCESS;
}

// Records the kind and order of the events and ignores positions and buttons. The position is
// checked through the application and the cursor window instead.
class PointerTrace : public CPointerListener {
 public:
  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) override { events.push_back("move"); }
  VOID OnPrimaryPress(INT32 X, INT32 Y, UINT32 Buttons) override { events.push_back("press"); }
  VOID OnPrimaryRelease(INT32 X, INT32 Y, UINT32 Buttons) override { events.push_back("release"); }
  VOID OnSecondaryPress(INT32 X, INT32 Y, UINT32 Buttons) override { events.push_back("secondary press"); }
  VOID OnSecondaryRelease(INT32 X, INT32 Y, UINT32 Buttons) override { events.push_back("secondary release"); }
  std::vector<std::string> events;
};

TEST(Pointer, ReportsBecomeButtonChangesAndMoveTheCursor) {
  TestDesktop Screen(100, 100);
  CWindow *Cursor = MakeFilled(Screen.root, 50, 50, 4, 4, 0xFFFFFFFF);
  Screen.desktop->CursorWindow = Cursor;
  CApplication *App = GetApplication();
  ScriptedPointer Script = {};
  Script.Device.Poll = PollScripted;
  // The first two values are the position, the third is the primary button and the fourth the
  // secondary. The fourth report swaps the buttons in one step, and the listener hears the
  // secondary press before the primary release.
  Script.Reports = {{10, 20, 0, 0, 0, 0, 0}, {11, 21, 1, 0, 0, 0, 0}, {12, 22, 1, 0, 0, 0, 0},
                    {12, 22, 0, 1, 0, 0, 0}, {30, 40, 0, 0, 0, 0, 0}};
  App->PointerDevice = &Script.Device;
  PointerTrace Trace;
  App->PointerListeners[2] = &Trace;
  // Six turns for five reports: the last finds nothing to read and must add no event.
  for (int Turn = 0; Turn < 6; Turn++) PollPointer(App);
  EXPECT_EQ(Trace.events, (std::vector<std::string>{"move", "press", "move", "secondary press", "release",
                                                    "secondary release", "move"}));
  EXPECT_EQ(App->PointerX, 30);
  EXPECT_EQ(Cursor->GetAbsoluteX(), 30);
  EXPECT_EQ(Cursor->GetAbsoluteY(), 40);
  // Script and Trace are locals while the application lives on, so both pointers are cleared
  // before they would dangle.
  App->PointerDevice = nullptr;
  App->PointerListeners[2] = nullptr;
}

}  // namespace
