// Layout managers: placement tables of the list, tree and first-fit layouts, the item array's
// growth and its removals, and the relinking of children in item order.
#include "gui/layout/LayoutManager.h"

#include <string>

#include "engine/seams/ScreensSeam.h"

#include "tests/gui/layout/LayoutTestSupport.h"

using layouttest::AddChild;
using layouttest::Children;
using layouttest::Root;

namespace {

// One child of a placement case. The start position matters for hidden and hand-placed children,
// because the layouts leave them there and the expected placements repeat it.
struct ChildSpec {
  INT32 width, height;
  bool visible;
  bool quiet;  // Placed by hand.
  INT32 x, y;  // Start position.
};

struct Placement {
  INT32 x, y;
};

// Creates the children in table order without announcing them, so no observer sees them one by
// one; the later AttachLayoutManager call places them all. Visibility and the hand-placed flag
// must therefore be set before attaching.
std::vector<CWindow *> Build(CWindow *Parent, const std::vector<ChildSpec> &Specs) {
  std::vector<CWindow *> Result;
  for (const ChildSpec &Spec : Specs) {
    CWindow *Child = AddChild(Parent, Spec.width, Spec.height, FALSE);
    Child->Visible = Spec.visible ? 1 : 0;
    Child->QuietRefit = Spec.quiet ? 1 : 0;
    Child->SetX(Spec.x);
    Child->SetY(Spec.y);
    Result.push_back(Child);
  }
  return Result;
}

void ExpectPlacements(const std::vector<CWindow *> &Windows, const std::vector<Placement> &Expected) {
  // A failed ASSERT leaves only this helper, which is enough to keep the loop from reading past
  // the shorter vector; the calling test goes on.
  ASSERT_EQ(Windows.size(), Expected.size());
  for (size_t Index = 0; Index < Windows.size(); Index++) {
    EXPECT_EQ(Windows[Index]->X, Expected[Index].x) << "child " << Index;
    EXPECT_EQ(Windows[Index]->Y, Expected[Index].y) << "child " << Index;
  }
}

}  // namespace

// Each visible child that is not hand-placed starts where the previous such child ended, plus the
// spacing. Vertical: 5, then 5 + 10 + 3 = 18. Horizontal: 2, then 2 + 10 + 4 = 16, then 16 + 20 +
// 4 = 40. With spacing -2 the second child starts at 0 + 10 - 2 = 8. The other axis keeps its
// start value.
TEST(ListLayout, PlacementTable) {
  struct Case {
    const char *name;
    INT32 orientation, start, spacing;
    std::vector<ChildSpec> children;
    std::vector<Placement> expected;
  };
  const std::vector<Case> Cases = {
      {"vertical skips hidden and hand-placed children without gaps",
       1,
       5,
       3,
       {{50, 10, true, false, 7, 0}, {50, 20, false, false, 7, 99}, {50, 30, true, true, 60, 70}, {50, 15, true, false, 7, 0}},
       {{7, 5}, {7, 99}, {60, 70}, {7, 18}}},
      {"horizontal keeps y",
       0,
       2,
       4,
       {{10, 5, true, false, 0, 9}, {20, 5, true, false, 0, 8}, {30, 5, true, false, 0, 7}},
       {{2, 9}, {16, 8}, {40, 7}}},
      {"negative spacing overlaps", 1, 0, -2, {{5, 10, true, false, 0, 0}, {5, 10, true, false, 0, 0}}, {{0, 0}, {0, 8}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    Root R;
    std::vector<CWindow *> Windows = Build(R.window, C.children);
    auto *Layout = PoolNew<CListLayout>();
    // The settings come before the attach, since attaching runs the layout that is checked below.
    Layout->SetOrientation(C.orientation);
    Layout->SetStartOffset(C.start);
    Layout->SetSpacing(C.spacing);
    AttachLayoutManager(R.window, Layout, nullptr);
    EXPECT_EQ(Layout->ReferenceCount, 1);  // The window's own reference only.
    ExpectPlacements(Windows, C.expected);
  }
}

TEST(ListLayout, AttributesScaleByTheLayoutFactors) {
  Root R;
  // The factor is a global shared with the other tests, so it is put back as soon as the attach
  // has read it.
  float SavedX = gLayoutScaleX;
  gLayoutScaleX = 2.0f;
  CWindow *A = AddChild(R.window, 10, 10, FALSE);
  CWindow *B = AddChild(R.window, 10, 10, FALSE);
  auto *Layout = PoolNew<CListLayout>();
  INT32 Values[8] = {-1, 0, 0, 0, 0, 0, 3, 5};  // Start offset 3, spacing 5.
  AttachLayoutManager(R.window, Layout, Values);
  gLayoutScaleX = SavedX;
  EXPECT_EQ(A->X, 6);
  // Start offset 3 * 2 = 6, then A's width 10, which is not scaled, then spacing 5 * 2 = 10.
  EXPECT_EQ(B->X, 6 + 10 + 10);
}

// Here the layout is attached first and the children are announced, so each one enters the item
// array and is placed as it arrives.
TEST(ListLayout, ChildrenAddedAndRemovedAreLaidOutAndLeaveTheItemArray) {
  Root R;
  auto *Layout = PoolNew<CListLayout>();
  Layout->SetOrientation(1);
  AttachLayoutManager(R.window, Layout, nullptr);
  CWindow *A = AddChild(R.window, 10, 10);
  CWindow *B = AddChild(R.window, 10, 20);
  CWindow *C = AddChild(R.window, 10, 30);
  EXPECT_EQ(C->Y, 30);
  ASSERT_EQ(Layout->Array.Count, 3);
  B->AddRef();  // Kept alive past its removal, so a stale entry would be relinked.
  R.window->RemoveChild(B);
  EXPECT_EQ(Layout->Array.Count, 2);
  EXPECT_EQ(Layout->Array.Items[0], A);
  EXPECT_EQ(Layout->Array.Items[1], C);
  // The entries after the removed one move down and the freed slot becomes the null terminator
  // again.
  EXPECT_EQ(Layout->Array.Items[2], nullptr);
  EXPECT_EQ(C->Y, 10);
  // Relinking after the removal names only the children that are left.
  Layout->Array.Items[0] = C;
  Layout->Array.Items[1] = A;
  // Rebuilds the sibling links from the array and lays out again: C comes first at 0, and A
  // follows at C's height, 30.
  Layout->ApplyItemOrder(R.window);
  EXPECT_EQ(Children(R.window), (std::vector<CWindow *>{C, A}));
  EXPECT_EQ(C->PreviousSibling, nullptr);
  EXPECT_EQ(A->NextSibling, nullptr);
  EXPECT_EQ(R.window->LastChild, A);
  EXPECT_EQ(C->Y, 0);
  EXPECT_EQ(A->Y, 30);
  // Drops the extra reference taken above, so B may be gone after this line.
  B->Release();
}

// A was added before the attach and not announced. Relinking must leave it as both first and last
// child instead of emptying the window's child list.
TEST(ListLayout, ApplyItemOrderWithAnEmptyArrayChangesNothing) {
  Root R;
  CWindow *A = AddChild(R.window, 10, 10, FALSE);
  auto *Layout = PoolNew<CListLayout>();
  AttachLayoutManager(R.window, Layout, nullptr);
  Layout->ApplyItemOrder(R.window);
  EXPECT_EQ(R.window->FirstChild, A);
  EXPECT_EQ(R.window->LastChild, A);
}

TEST(ItemArray, The201stItemGrowsTheArrayTo400AndKeepsTheTerminator) {
  LAYOUT_ITEM_ARRAY Array{};
  ASSERT_TRUE(InitItemArray(&Array));
  // Made-up addresses that serve only as distinct values; the array stores and compares them and
  // must not dereference them.
  CWindow *Fake = reinterpret_cast<CWindow *>(0x1000);
  for (int Index = 0; Index < 200; Index++) ASSERT_TRUE(AppendToItemArray(&Array, Fake + Index));
  EXPECT_EQ(Array.Capacity, 200u);
  // Index 200 lies one past the capacity: the storage holds an extra slot so that a full array
  // still ends in null.
  EXPECT_EQ(Array.Items[200], nullptr);
  // The append that finds the array full doubles it from 200 to 400 and must carry over the old
  // entries, checked at both ends below.
  ASSERT_TRUE(AppendToItemArray(&Array, Fake + 200));
  EXPECT_EQ(Array.Capacity, 400u);
  EXPECT_EQ(Array.Count, 201);
  EXPECT_EQ(Array.Items[0], Fake);
  EXPECT_EQ(Array.Items[199], Fake + 199);
  EXPECT_EQ(Array.Items[200], Fake + 200);
  EXPECT_EQ(Array.Items[201], nullptr);
  EXPECT_EQ(Array.Items[400], nullptr);
  RemoveFromItemArray(&Array, Fake + 5);
  EXPECT_EQ(Array.Count, 200);
  EXPECT_EQ(Array.Items[5], Fake + 6);
  EXPECT_EQ(Array.Items[200], nullptr);
  // The array stands alone here, with no layout to free its storage.
  FreeItemArray(&Array);
}

// Visible children sit 20 right of the left margin: 4 + 20 = 24. Downwards they start at the top
// margin 6, then 6 + 10 + 2 = 18. The extent runs from the first child's top to the last one's
// bottom plus the top margin twice: 23 - 6 + 12 = 29.
TEST(TreeLayout, PlacementTableAndContentExtent) {
  struct Case {
    const char *name;
    INT32 left, top, spacingY;
    std::vector<ChildSpec> children;
    std::vector<Placement> expected;
    INT32 extent;
  };
  const std::vector<Case> Cases = {
      {"indents visible children and skips hidden ones",
       4,
       6,
       2,
       {{80, 10, true, false, 0, 0}, {80, 20, false, false, 1, 1}, {80, 5, true, false, 0, 0}},
       {{24, 6}, {1, 1}, {24, 18}},
       (18 + 5) - 6 + 12},
      {"one child of no height has no extent", 0, 0, 0, {{10, 0, true, false, 0, 0}}, {{20, 0}}, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    Root R;
    std::vector<CWindow *> Windows = Build(R.window, C.children);
    auto *Layout = PoolNew<CTreeLayout>();
    Layout->SetMarginLeft(C.left);
    Layout->SetMarginTop(C.top);
    Layout->SetSpacingY(C.spacingY);
    // -1 stands until the first layout has run, which keeps it apart from a real extent of 0.
    EXPECT_EQ(Layout->ContentExtent, -1);
    AttachLayoutManager(R.window, Layout, nullptr);
    ExpectPlacements(Windows, C.expected);
    EXPECT_EQ(Layout->ContentExtent, C.extent);
  }
}

TEST(TreeLayout, CountsAddedAndRemovedChildren) {
  Root R;
  auto *Layout = PoolNew<CTreeLayout>();
  AttachLayoutManager(R.window, Layout, nullptr);
  CWindow *A = AddChild(R.window, 10, 10);
  AddChild(R.window, 10, 10);
  EXPECT_EQ(Layout->AddedCount, 2);
  R.window->RemoveChild(A);
  EXPECT_EQ(Layout->AddedCount, 1);
  EXPECT_EQ(Layout->Array.Count, 1);
  // The first child is now the second one added, moved up into the place of the removed one.
  EXPECT_EQ(R.window->FirstChild->Y, 0);
}

// In the first case the obstacle covers x 5 to 35, so the next child goes to 35 + 2 = 37 and ends
// at 77. Another 40 would pass the width of 100, so it wraps to x 5, y 15 + 3 = 18, and the last
// follows at 5 + 40 + 2 = 47. In mode 3 the last child is placed first, at the bottom.
TEST(FirstFitLayout, PlacementTable) {
  struct Case {
    const char *name;
    INT32 width, height, mode;
    std::vector<ChildSpec> children;
    std::vector<Placement> expected;
    INT32 extent;
  };
  const std::vector<Case> Cases = {
      {"top-left: around a hand-placed obstacle, wrapping below the first hit",
       100,
       60,
       0,
       {{30, 10, true, true, 5, 5}, {40, 10, true, false, 0, 0}, {40, 10, true, false, 0, 0}, {40, 10, true, false, 0, 0}},
       {{5, 5}, {37, 5}, {5, 18}, {47, 18}},
       (18 + 10) - 5 + 10},
      {"touching edges are no hit",
       100,
       60,
       0,
       {{5, 5, true, true, 0, 0}, {10, 10, true, false, 0, 0}},
       {{0, 0}, {5, 0}},
       10 - 0 + 0},
      {"bottom-right: from the last child, leftwards",
       100,
       50,
       3,
       {{30, 10, true, false, 0, 0}, {30, 10, true, false, 0, 0}},
       {{15, 40}, {60, 40}},
       10 + 10},
      {"bottom-right: wraps to the left margin below the obstacle",
       60,
       50,
       3,
       {{30, 10, true, false, 0, 0}, {30, 10, true, false, 0, 0}},
       {{5, 53}, {20, 40}},
       (53 + 10) - 40 + 10},
      {"extent stops at the first hidden child",
       100,
       60,
       0,
       {{10, 10, true, false, 0, 0}, {10, 10, false, true, 0, 40}, {10, 10, true, false, 0, 0}},
       {{5, 5}, {0, 40}, {17, 5}},
       10 + 10},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    // The root's size is part of the case, as its width decides where a row wraps and its height
    // where mode 3 starts.
    Root R(C.width, C.height);
    std::vector<CWindow *> Windows = Build(R.window, C.children);
    auto *Layout = PoolNew<CFirstFitLayout>();
    Layout->Mode = C.mode;
    // Entries 2 and 3 are the margins, 4 and 5 the horizontal and vertical gaps.
    INT32 Values[8] = {-1, 0, 5, 5, 2, 3, 0, 0};
    // The case is picked by the start of its name, so renaming it would bring back the margins and
    // gaps and break its expected placements.
    if (std::string(C.name).rfind("touching", 0) == 0) {
      Values[2] = Values[3] = 0;
      Values[4] = Values[5] = 0;
    }
    AttachLayoutManager(R.window, Layout, Values);
    ExpectPlacements(Windows, C.expected);
    EXPECT_EQ(Layout->ContentExtent, C.extent);
  }
}

TEST(FirstFitLayout, AChildAddedLaterAvoidsThoseBeforeIt) {
  Root R(100, 100);
  auto *Layout = PoolNew<CFirstFitLayout>();
  AttachLayoutManager(R.window, Layout, nullptr);
  CWindow *A = AddChild(R.window, 60, 10);
  CWindow *B = AddChild(R.window, 60, 10);
  EXPECT_EQ(A->X, 0);
  // Two widths of 60 do not fit into 100, so B wraps below A, at A's height of 10.
  EXPECT_EQ(B->Y, 10);
  EXPECT_EQ(B->X, 0);
  EXPECT_EQ(Layout->Array.Count, 2);
  R.window->RemoveChild(A);
  EXPECT_EQ(Layout->Array.Count, 1);
  // Removing A runs the layout again, and B takes the free place at the top.
  EXPECT_EQ(B->Y, 0);
}
