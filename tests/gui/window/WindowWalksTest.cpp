// The bookkeeping behind the window tree's walks: screen positions worked out lazily after moves,
// the surface and blur counts of each subtree, and children along an axis (a list's rows), which
// the move, the paint pass and the composition visit only where they meet the screen or the
// clip. A list along an axis must look and behave exactly as the same list without the axis.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/gui/window/WindowTestSupport.h"

namespace {

using guitest::FillWidget;
using guitest::MakeFilled;
using guitest::MakeWindow;
using guitest::TestDesktop;

// Moves a subtree under another parent.
void Reparent(CWindow *Window, CWindow *NewParent) {
  // RemoveChild drops the parent's reference, which may be the last one. This extra reference
  // keeps the window alive until the new parent holds its own.
  Window->AddRef();
  Window->GetParent()->RemoveChild(Window);
  NewParent->AppendChild(Window);
  Window->Release();
}

//
// Screen positions.
//
struct PositionTree {
  // The leaf lies in inner and inner in outer, while other stands beside outer under the root,
  // ready to take inner over.
  CWindow *outer, *inner, *leaf, *other;
};

// The expected place holds after this change on top of all the earlier ones, since the cases share
// one tree and nothing is undone between them.
struct PositionCase {
  const char *name;
  std::function<void(PositionTree &)> change;
  INT32 leafX, leafY;
};

// Each expected place is the sum of the offsets up the chain. As built, that is 10 + 5 + 1 = 16
// across and 20 + 6 + 2 = 28 down.
TEST(WindowWalks, AGrandchildReportsItsScreenPlaceAfterEveryKindOfMove) {
  const PositionCase Cases[] = {
      {"Built", [](PositionTree &) {}, 16, 28},
      {"GrandparentMovesRight", [](PositionTree &T) { T.outer->SetX(50); }, 56, 28},
      {"GrandparentMovesUpPastZero", [](PositionTree &T) { T.outer->SetY(-30); }, 56, -22},
      {"ParentMovesTwiceThenGrandparent",
       [](PositionTree &T) {
         // Three moves without a read between them must all show in the next answer: 7 + 1 + 1 = 9
         // across and -30 + 2 + 2 = -26 down.
         T.inner->SetX(1);
         T.inner->SetY(2);
         T.outer->SetX(7);
       },
       9, -26},
      {"ParentAlignedByAResizeOfTheGrandparent",
       [](PositionTree &T) {
         // The resize has to place inner again: its right edge meets the new width, so its offset
         // becomes 120 - 20 = 100. Inner keeps that 100 when it later moves under the narrower
         // window, hence 200 + 100 + 1 in the next case.
         T.inner->SetHorizontalAlign(WINDOW_ALIGN_END);
         T.outer->SetWidth(120);
       },
       7 + 120 - 20 + 1, -26},
      {"ParentMovesUnderAnotherWindow", [](PositionTree &T) { Reparent(T.inner, T.other); }, 200 + 100 + 1, 5 + 2 + 2},
      {"NewGrandparentMoves", [](PositionTree &T) { T.other->SetY(40); }, 301, 44},
      {"ParentTakesTheOldGrandparentAsReference",
       [](PositionTree &T) { T.inner->SetPositionReference(T.outer); },
       7 + 100 + 1, -30 + 2 + 2},
      {"ThatReferenceMoves", [](PositionTree &T) { T.outer->SetX(-5); }, -5 + 100 + 1, -26},
      {"LeafMovesItself", [](PositionTree &T) { T.leaf->SetX(-1); }, -5 + 100 - 1, -26},
  };
  TestDesktop Screen(400, 300);
  PositionTree T;
  T.outer = MakeWindow(Screen.root, 10, 20, 100, 60);
  T.inner = MakeWindow(T.outer, 5, 6, 20, 10);
  T.leaf = MakeWindow(T.inner, 1, 2, 5, 5);
  T.other = MakeWindow(Screen.root, 200, 5, 50, 50);
  for (const PositionCase &Case : Cases) {
    // The reads below follow every change, so each case starts from positions that were already
    // worked out once. A move that fails to mark them as out of date shows up as the previous
    // case's place.
    Case.change(T);
    EXPECT_EQ(T.leaf->GetAbsoluteX(), Case.leafX) << Case.name;
    EXPECT_EQ(T.leaf->GetAbsoluteY(), Case.leafY) << Case.name;
    SkRect Bounds = T.leaf->GetBounds();
    EXPECT_EQ(Bounds.fLeft, static_cast<SkScalar>(Case.leafX)) << Case.name;
    EXPECT_EQ(Bounds.fTop, static_cast<SkScalar>(Case.leafY)) << Case.name;
    EXPECT_TRUE(T.leaf->HitTest(Case.leafX, Case.leafY)) << Case.name;
    // The left edge belongs to the window and the pixel before it does not, so a place that is off
    // by one fails one of the two hit tests.
    EXPECT_FALSE(T.leaf->HitTest(Case.leafX - 1, Case.leafY)) << Case.name;
    EXPECT_EQ(T.outer->CompareX(T.leaf), Case.leafX - T.outer->GetAbsoluteX()) << Case.name;
  }
  // References that loop back on themselves answer (with a stale place) instead of hanging.
  T.outer->SetPositionReference(T.leaf);
  (VOID) T.leaf->GetAbsoluteX();
  (VOID) T.outer->GetAbsoluteY();
}

//
// Surface and blur counts.
//
UINT32 RecountSurfaces(CWindow *Window) {
  // A window adds one however many of the two bitmaps it holds. The walk reads the bitmaps
  // themselves and never the kept counts, so it can serve as the reference for them.
  UINT32 Count = (Window->GetSurface() != nullptr || Window->SubtreeBitmap != nullptr) ? 1 : 0;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    Count += RecountSurfaces(Child);
  }
  return Count;
}

UINT32 RecountBlurs(CWindow *Window) {
  // The blur value is a yes or no here: a window set to 2 still adds one.
  UINT32 Count = Window->GetBackdropBlur() != 0 ? 1 : 0;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    Count += RecountBlurs(Child);
  }
  return Count;
}

// Every window of the subtree counts what a walk of its own subtree finds.
void ExpectCountsOfSubtree(CWindow *Window, const std::string &Step) {
  // Checking every level, not just the root, catches a change that was passed to some ancestors
  // and not to others, or two errors that cancel out higher up.
  EXPECT_EQ(Window->GetSubtreeSurfaceCount(), RecountSurfaces(Window)) << Step << ", window " << Window->GetId();
  EXPECT_EQ(Window->GetSubtreeBlurCount(), RecountBlurs(Window)) << Step << ", window " << Window->GetId();
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    ExpectCountsOfSubtree(Child, Step);
  }
}

// At the start a holds a1 and a2, b holds b1, and detached holds d1 without having a parent
// itself.
struct CountTree {
  TestDesktop *screen;
  CWindow *a, *a1, *a2, *b, *b1, *detached, *d1;
};

// The counts are those of the root after this change and all the earlier ones, so a case cannot be
// moved or dropped without working out the later numbers again.
struct CountCase {
  const char *name;
  std::function<void(CountTree &)> change;
  UINT32 rootSurfaces, rootBlurs;
};

// The first frame gives surfaces to a, a1, a2, b and b1, which makes 5; the root has no content
// and adds none. Releasing a's surface later takes the count from 5 to 2, because a1 and a2 lose
// theirs with it.
TEST(WindowWalks, SurfaceAndBlurCountsFollowInsertsRemovesReparentsAndReleases) {
  const CountCase Cases[] = {
      {"Built, nothing painted", [](CountTree &) {}, 0, 0},
      {"Painted and composed", [](CountTree &T) { T.screen->Frame(); }, 5, 0},
      {"A resize frees a surface", [](CountTree &T) { T.a1->SetWidth(30); }, 4, 0},
      {"Painted again", [](CountTree &T) { T.screen->Frame(); }, 5, 0},
      {"A painted subtree moves under the cached group",
       [](CountTree &T) {
         // The windows of a keep their surfaces across the move, and the frame then composes them
         // inside b's cached bitmap. Five windows still hold something, wherever they hang.
         Reparent(T.a, T.b);
         T.screen->Frame();
       },
       5, 0},
      {"A detached subtree with surfaces joins",
       [](CountTree &T) {
         (VOID) T.detached->LockSurfacePixels();
         (VOID) T.d1->LockSurfacePixels();
         // Locking the pixels gave both windows a surface without a paint pass. The pair is
         // counted in its own tree first, and joining must add it to the root in one go: 5 + 2 =
         // 7.
         EXPECT_EQ(T.detached->GetSubtreeSurfaceCount(), 2u);
         T.screen->root->AppendChild(T.detached);
         T.detached->Release();  // The root's alone now.
       },
       7, 0},
      {"A blurring window deep in the tree", [](CountTree &T) { T.b1->SetBackdropBlur(1); }, 7, 1},
      {"Set twice, counted once", [](CountTree &T) { T.b1->SetBackdropBlur(2); }, 7, 1},
      {"A second one", [](CountTree &T) { T.d1->SetBackdropBlur(1); }, 7, 2},
      {"Hidden: released by the paint pass",
       [](CountTree &T) {
         // Hiding costs the two windows their surfaces, 7 - 2 = 5, but the blur count stays at 2
         // because it ignores visibility.
         T.detached->SetVisible(0);
         T.screen->Frame();
       },
       5, 2},
      {"Released by hand", [](CountTree &T) { T.a->ReleaseSurface(); }, 2, 2},
      {"The blurring window leaves with its parent",
       [](CountTree &T) {
         // The root holds the last reference by now, so the removal destroys both windows.
         // Clearing the pointers keeps the check after each case from touching them.
         T.screen->root->RemoveChild(T.detached);
         T.detached = T.d1 = nullptr;
       },
       2, 1},
      {"Cleared", [](CountTree &T) { T.b1->SetBackdropBlur(0); }, 2, 0},
      {"Destroyed while linked",
       [](CountTree &T) {
         T.a->Invalidate();  // The released windows are dirty: a paint pass paints them again.
         T.screen->Frame();
         T.a2->Release();  // Its parent's reference, dropped behind the parent's back.
         T.a2 = nullptr;
       },
       5 - 1, 0},
      {"The group goes", [](CountTree &T) { T.screen->root->RemoveChild(T.b); }, 0, 0},
  };
  TestDesktop Screen(200, 100);
  CountTree T;
  T.screen = &Screen;
  T.a = MakeFilled(Screen.root, 0, 0, 100, 50, 0xFF102030);
  T.a1 = MakeFilled(T.a, 5, 5, 20, 20, 0xFF405060);
  T.a2 = MakeFilled(T.a, 30, 5, 20, 20, 0xFF708090);
  T.b = MakeFilled(Screen.root, 100, 0, 100, 50, 0xFFA0B0C0);
  T.b->SetCacheSubtree(1);  // Its surface and its subtree bitmap count as one window.
  T.b1 = MakeFilled(T.b, 10, 10, 20, 20, 0xFFD0E0F0);
  T.detached = MakeWindow(nullptr, 0, 60, 50, 20);
  T.d1 = MakeWindow(T.detached, 5, 5, 10, 10);
  int Id = 1;
  // The ids run from 1 for a to 7 for d1 in the order of this list, so a failure message tells
  // which window miscounts.
  for (CWindow *Each : {T.a, T.a1, T.a2, T.b, T.b1, T.detached, T.d1}) Each->SetId(Id++);
  for (const CountCase &Case : Cases) {
    Case.change(T);
    EXPECT_EQ(Screen.root->GetSubtreeSurfaceCount(), Case.rootSurfaces) << Case.name;
    EXPECT_EQ(Screen.root->GetSubtreeBlurCount(), Case.rootBlurs) << Case.name;
    ExpectCountsOfSubtree(Screen.root, Case.name);
    // Until detached joins the root, the walk from the root does not reach it, so its tree is
    // checked on its own.
    if (T.detached != nullptr && T.detached->GetParent() == nullptr) ExpectCountsOfSubtree(T.detached, Case.name);
  }
}

//
// A list along an axis against the same list without it.
//
constexpr INT32 kRows = 120;
constexpr INT32 kRowHeight = 10;
constexpr INT32 kViewX = 20;
constexpr INT32 kViewY = 40;
// The view shows 200 / 10 = 20 rows of the 120, or parts of 21 when the scroll offset is not a
// multiple of the row height.
constexpr INT32 kViewHeight = 200;

// The factors 37, 91 and 53 are odd, so no channel repeats within 256 rows and each row can be
// told from its neighbours by colour. Row 0 gives 0xFF0B0700 and row 1 gives 0xFF306235.
SkColor RowColour(int Index) {
  return 0xFF000000 | static_cast<SkColor>((Index * 37 + 11) % 256) << 16 |
         static_cast<SkColor>((Index * 91 + 7) % 256) << 8 | static_cast<SkColor>((Index * 53) % 256);
}

// Rows and marks share their index, and a removed row keeps its empty slot, so the index stays the
// row's number.
struct ListScene {
  TestDesktop *screen;
  CWindow *view;
  CWindow *list;
  std::vector<CWindow *> rows;  // Null once removed.
  std::vector<CWindow *> marks;  // Each row's small child.
};

struct ListStep {
  const char *name;
  int frames;  // The change is made and a frame run this many times.
  std::function<void(ListScene &)> change;
};

// What a frame leaves behind, to be the same with and without the axis.
struct FrameState {
  uint64_t pixels;            // FNV-1a of the frame buffer.
  std::vector<int> rowState;  // Per row and mark: surface, dirty, draws.
  INT64 surfaceBytes;
  bool backdropValid;
};

// Only the three colour bytes enter the hash, a whole pixel at a time; the top byte is masked off
// as in the golden comparison.
uint64_t HashPixels(const std::vector<uint32_t> &Pixels) {
  uint64_t Hash = 14695981039346656037ULL;
  for (uint32_t Pixel : Pixels) {
    Hash = (Hash ^ (Pixel & 0xFFFFFF)) * 1099511628211ULL;
  }
  return Hash;
}

// The cast holds only for windows made by MakeFilled. The view and the list are plain windows and
// must not be passed here.
int Draws(CWindow *Window) { return static_cast<FillWidget *>(Window->GetWidget())->draws; }

// The steps run in order on one scene, and each starts where the last one stopped. The first
// scrolls by 40 * 7 = 280, for example.
const ListStep kListSteps[] = {
    {"ScrollDownInSmallSteps", 40, [](ListScene &S) { S.list->SetY(S.list->GetY() - 7); }},
    {"JumpFarDown", 1, [](ListScene &S) { S.list->SetY(-900); }},
    {"JumpBackToTheTop", 1, [](ListScene &S) { S.list->SetY(0); }},
    {"AnOffscreenRowChangesThenScrollsIn",
     1,
     [](ListScene &S) {
       // With the list at 0, row 60 lies at 600, far below the view. Its new colour needs the
       // Invalidate to be painted, and the scroll then puts the row 600 - 560 = 40 below the
       // view's top.
       static_cast<FillWidget *>(S.rows[60]->GetWidget())->fill = 0xFFFF00FF;
       S.rows[60]->Invalidate();
       S.list->SetY(-560);
     }},
    {"ARowOnTheScreenChanges",
     1,
     [](ListScene &S) {
       // Row 63 is already in view, at 630 - 560 = 70, so here the repaint comes without any move.
       static_cast<FillWidget *>(S.rows[63]->GetWidget())->fill = 0xFF00FF00;
       S.rows[63]->Invalidate();
     }},
    {"ARowIsHidden", 1, [](ListScene &S) { S.rows[62]->SetVisible(0); }},
    {"ScrollWithAHiddenRow", 5, [](ListScene &S) { S.list->SetY(S.list->GetY() + 3); }},
    {"ARowLeavesTheOrder", 1, [](ListScene &S) { S.rows[64]->SetY(5000); }},
    {"ScrollOutOfOrder", 5, [](ListScene &S) { S.list->SetY(S.list->GetY() - 4); }},
    {"TheOrderComesBack", 1, [](ListScene &S) { S.rows[64]->SetY(64 * kRowHeight); }},
    {"TheFirstRowOnTheScreenGoes",
     1,
     [](ListScene &S) {
       // The list stands at -565 here, so row 56 is the first whose bottom edge, at 45, passes the
       // view's top at 40. The search depends on the list's position, so changing an earlier
       // scroll step changes which row goes.
       for (size_t Index = 0; Index < S.rows.size(); Index++) {
         CWindow *Row = S.rows[Index];
         if (Row != nullptr && Row->GetAbsoluteY() + kRowHeight > kViewY) {
           S.list->RemoveChild(Row);
           S.rows[Index] = nullptr;
           S.marks[Index] = nullptr;
           return;
         }
       }
     }},
    {"ScrollAfterTheRemoval", 3, [](ListScene &S) { S.list->SetY(S.list->GetY() - 9); }},
    {"ARowIsAddedAtTheEnd",
     1,
     [](ListScene &S) {
       // The new row starts at 120 * 10 = 1200, and the list grows by one row to contain it.
       // Scrolling to -1050 shows it 150 below the view's top.
       S.rows.push_back(MakeFilled(S.list, 0, kRows * kRowHeight, 160, kRowHeight, 0xFF0000FF));
       S.marks.push_back(MakeFilled(S.rows.back(), 100, 2, 20, 6, 0xFFFFFFFF));
       S.list->SetHeight(S.list->GetHeight() + kRowHeight);
       S.list->SetY(-(kRows * kRowHeight) + 150);
     }},
    {"ARowFarOffTheScreenBlursItsBackdrop",
     1,
     [](ListScene &S) {
       // Row 3 lies about a thousand pixels above the view, so nothing of it is on the screen, yet
       // its blur must affect both runs alike.
       S.rows[3]->SetBackdropBlur(1);
       S.list->SetY(S.list->GetY() + 1);
     }},
    {"ScrollWhileItBlurs", 3, [](ListScene &S) { S.list->SetY(S.list->GetY() + 11); }},
    {"ItStopsBlurring",
     1,
     [](ListScene &S) {
       S.rows[3]->SetBackdropBlur(0);
       S.list->SetY(S.list->GetY() + 1);
     }},
    {"TheListMovesHalfOffTheScreenSideways", 1, [](ListScene &S) { S.list->SetX(-120); }},
    {"AndWhollyOff", 1, [](ListScene &S) { S.list->SetX(-200); }},
    {"AndBack", 1, [](ListScene &S) { S.list->SetX(0); }},
    {"TheViewIsHidden",
     2,
     [](ListScene &S) {
       // The list keeps moving while nothing of it is drawn, so the frame that shows the view
       // again must use places that changed in the meantime.
       S.view->SetVisible(0);
       S.list->SetY(S.list->GetY() - 5);
     }},
    {"AndShownAgain", 1, [](ListScene &S) { S.view->SetVisible(1); }},
    {"ScrollUpInSteps", 30, [](ListScene &S) { S.list->SetY(S.list->GetY() + 13); }},
    {"ThePageMovesTheWholeList", 4, [](ListScene &S) { S.view->SetY(S.view->GetY() - 25); }},
};

// Every row that lies wholly inside the view shows its own colour where it lies.
void ExpectRowsWhereTheyLie(ListScene &S, const std::string &Step) {
  const std::vector<uint32_t> &Pixels = S.screen->screen.device.pixels();
  INT32 ScreenWidth = S.screen->root->GetWidth();
  INT32 ViewTop = S.view->GetY();
  for (size_t Index = 0; Index < S.rows.size(); Index++) {
    CWindow *Row = S.rows[Index];
    if (Row == nullptr || !Row->GetVisible()) continue;
    // The place is summed from the plain offsets, independent of the position the row keeps for
    // itself. That position is checked even for rows outside the view.
    INT32 Top = ViewTop + S.list->GetY() + Row->GetY();
    INT32 Left = kViewX + S.list->GetX() + Row->GetX();
    ASSERT_EQ(Row->GetAbsoluteY(), Top) << Step << ", row " << Index;
    ASSERT_EQ(S.marks[Index]->GetAbsoluteY(), Top + 2) << Step << ", row " << Index;
    if (!S.view->GetVisible()) continue;
    // Rows cut by the view's edges are left out, and so are those above the screen, which the last
    // step causes by moving the view's top from 40 to -60.
    if (Top < ViewTop || Top + kRowHeight > ViewTop + kViewHeight || Top < 0) continue;
    if (Left < kViewX) continue;
    // The sample lies halfway down the row and left of the mark, which starts at 100. For a row at
    // top 110 and left 20 the index is 115 * 200 + 70 = 23070.
    uint32_t Pixel = Pixels[static_cast<size_t>(Top + kRowHeight / 2) * ScreenWidth + Left + 50];
    EXPECT_EQ(Pixel & 0xFFFFFF, static_cast<FillWidget *>(Row->GetWidget())->fill & 0xFFFFFF)
        << Step << ", row " << Index << " at " << Top;
    uint32_t Mark = Pixels[static_cast<size_t>(Top + 4) * ScreenWidth + Left + 110];
    EXPECT_EQ(Mark & 0xFFFFFF, 0xFFFFFFu) << Step << ", mark of row " << Index;
  }
}

// Plays all the steps on a fresh scene and records one state per frame. The axis is the only thing
// that differs between two runs, so their states can be compared frame by frame.
std::vector<FrameState> RunListScenario(UINT8 Axis) {
  std::vector<FrameState> States;
  {
    TestDesktop Screen(200, 300);
    ListScene S;
    S.screen = &Screen;
    S.view = MakeWindow(Screen.root, kViewX, kViewY, 160, kViewHeight);
    // Without the clip the list, 1200 high, would also draw above and below the view.
    S.view->SetClipToBounds(1);
    S.list = MakeWindow(S.view, 0, 0, 160, kRows * kRowHeight);
    S.list->SetChildAxis(Axis);
    for (int Index = 0; Index < kRows; Index++) {
      S.rows.push_back(MakeFilled(S.list, 0, Index * kRowHeight, 160, kRowHeight, RowColour(Index)));
      S.marks.push_back(MakeFilled(S.rows.back(), 100, 2, 20, 6, 0xFFFFFFFF));
    }
    Screen.Frame();
    for (const ListStep &Step : kListSteps) {
      for (int Frame = 0; Frame < Step.frames; Frame++) {
        Step.change(S);
        Screen.Frame();
        std::string Name = std::string(Step.name) + " frame " + std::to_string(Frame) +
                           (Axis != WINDOW_AXIS_NONE ? " (axis)" : " (no axis)");
        // The colour check is skipped while row 3 blurs, but the frame's hash is still recorded.
        // Row 3 is used without a null check, so no step may remove it.
        if (S.rows[3]->GetBackdropBlur() == 0) ExpectRowsWhereTheyLie(S, Name);
        ExpectCountsOfSubtree(Screen.root, Name);
        FrameState State;
        State.pixels = HashPixels(Screen.screen.device.pixels());
        for (size_t Index = 0; Index < S.rows.size(); Index++) {
          // Each window adds three values, so 120 rows with their marks give 720. A removed row
          // shortens the vector by 6, which matches only if both runs removed the same number of
          // rows.
          for (CWindow *Each : {S.rows[Index], S.marks[Index]}) {
            if (Each == nullptr) continue;
            State.rowState.push_back(Each->GetSurface() != nullptr);
            State.rowState.push_back(Each->IsDirty());
            State.rowState.push_back(Draws(Each));
          }
        }
        State.surfaceBytes = gSurfacePixelBytes;
        State.backdropValid = Screen.desktop->BackdropValid != 0;
        States.push_back(State);
      }
    }
  }
  // The block above has ended, so the root window is released before the desktop state is reset
  // for the next run.
  ResetGuiDesktopState();
  return States;
}

// The last bound allows 160 * 320 * 4 * 2 = 409600 bytes. The 120 rows alone would take 120 * 160
// * 10 * 4 = 768000, so keeping every row's surface fails it.
TEST(WindowWalks, AListAlongAnAxisLooksAndBehavesAsWithoutIt) {
  std::vector<FrameState> Plain = RunListScenario(WINDOW_AXIS_NONE);
  std::vector<FrameState> Along = RunListScenario(WINDOW_AXIS_VERTICAL);
  ASSERT_EQ(Plain.size(), Along.size());
  // Runs on across the steps, because the states lie in one flat vector without step borders.
  size_t Frame = 0;
  for (const ListStep &Step : kListSteps) {
    for (int Index = 0; Index < Step.frames; Index++, Frame++) {
      EXPECT_EQ(Plain[Frame].pixels, Along[Frame].pixels) << Step.name << " frame " << Index << ": pixels";
      EXPECT_EQ(Plain[Frame].rowState, Along[Frame].rowState) << Step.name << " frame " << Index;
      EXPECT_EQ(Plain[Frame].surfaceBytes, Along[Frame].surfaceBytes) << Step.name << " frame " << Index;
      EXPECT_EQ(Plain[Frame].backdropValid, Along[Frame].backdropValid) << Step.name << " frame " << Index;
    }
  }
  // The rows that left the screen gave their surfaces back: only those on it hold one.
  EXPECT_LT(Along.back().surfaceBytes, static_cast<INT64>(160) * 320 * 4 * 2);
}

}  // namespace
