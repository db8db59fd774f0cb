// Scrolling a vertical list container on the emulated board's 1024x768 screen: the cost of one
// frame (the list window moved by a few pixels as the scroll animation moves it, then the paint
// pass and the composition of the next loop turn) with 100, 10,000 and 100,000 rows, in one run,
// and the ratios of the larger lists to the 100-row one. The list container does the same work
// per frame whatever its row count, and so should the window tree: only the rows on the screen
// are visited by the move, the paint pass and the composition.
#include <benchmark/benchmark.h>

#include "bench/BenchScreen.h"
#include "gui/controls/Control.h"
#include "gui/layout/VerticalListContainer.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace {

constexpr INT32 kWidth = 1024;
constexpr INT32 kHeight = 768;
constexpr INT32 kRowHeight = 28;  // Rows lie back to back, as the list layout places them.
constexpr INT32 kStep = 7;  // Pixels the list moves in one frame.
// How far the list scrolls before it turns back: within the 100-row list's 2,800 pixels less
// its 600-pixel view, so that every list fills the view in every frame and only the row count
// differs.
constexpr INT32 kScrollRange = 2100;

struct Screen : BenchScreen {
  explicit Screen(int Rows) : BenchScreen(kWidth, kHeight) {
    CWindow *Backdrop = PoolNew<CWindow>(root);
    Backdrop->SetWidth(kWidth);
    Backdrop->SetHeight(kHeight);
    Backdrop->SetBackgroundColor(0xFF203040);
    Backdrop->SetHasContent(1);
    Backdrop->SetOpaque(1);
    list = PoolNew<CVerticalListContainer>(root);
    list->Release();
    list->Window->SetX(100);
    list->Window->SetY(84);
    list->Window->SetWidth(824);
    list->Window->SetHeight(600);
    // The list layout places every row again whenever one is added, and the list window refits
    // to its rows after each move: building 100,000 rows that way takes hours. So the layout is
    // set aside while the rows are made and placed where it would place them, the list window
    // refits once, and the layout then places them all once (to the same places).
    CWindow *Content = list->GetContentWindow();
    CWindowObserver *Layout = Content->Observer;
    Content->Observer = nullptr;
    Content->SetFitHeight(0);
    for (int Index = 0; Index < Rows; Index++) {
      auto *Row = PoolNew<CItemControl>(Content);
      Row->Release();
      Row->Window->SetWidth(824);
      Row->Window->SetHeight(kRowHeight);
      Row->Window->SetY(Index * kRowHeight);
      Row->Window->SetBackgroundColor(Index % 2 == 0 ? 0xC0FFFFFF : 0xC0E0E0FF);
    }
    Content->Observer = Layout;
    Content->SetFitHeight(1);
    Content->FitToChildren();
    Turn();
  }
  // One frame of a scroll: down through the first rows and back, as an animation tick moves it.
  void Frame() {
    CWindow *List = list->ListWindow;
    INT32 Y = List->GetY() + direction * kStep;
    if (Y < -kScrollRange || Y > 0) {
      direction = -direction;
      Y = List->GetY() + direction * kStep;
    }
    List->SetX(0);
    List->SetY(Y);
    Turn();
  }
  CVerticalListContainer *list;
  INT32 direction = -1;
};

// The mean frame of the quickest of a few runs of frames: the machine is shared, and a run that
// another process slowed down says nothing of the list.
double FrameCost(int Rows) {
  Screen S(Rows);
  for (int Warm = 0; Warm < 50; Warm++) S.Frame();  // Every row on the way has its surface.
  double Best = 0;
  for (int Run = 0; Run < 5; Run++) {
    double Each = MicrosecondsEach(200, [&] { S.Frame(); });
    if (Run == 0 || Each < Best) Best = Each;
  }
  return Best;
}

void BM_ListScroll(benchmark::State &State) {
  double Small = 0, Large = 0, Huge = 0;
  for (auto _ : State) {
    Small = FrameCost(100);
    Large = FrameCost(10000);
    Huge = FrameCost(100000);
  }
  State.counters["frame_us_100_rows"] = Small;
  State.counters["frame_us_10000_rows"] = Large;
  State.counters["frame_us_100000_rows"] = Huge;
  State.counters["ratio_10000_to_100"] = Large / Small;
  State.counters["ratio_100000_to_100"] = Huge / Small;
}
BENCHMARK(BM_ListScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
